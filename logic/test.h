// A test as the teacher wrote it: its questions in file order.
#pragma once

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

namespace velumar {

struct Question {
    QString text;
    std::array<QString, 4> answers;
    QString rightAnswerLine;  // the sixth line, as written; the hint shows it
    int rightAnswer = 0;      // the number it starts with (1..4 when usable)
};

struct Test {
    QString name;            // the file name, as the list shows it
    QByteArray fingerprint;  // lowercase hex SHA-256 of the file's bytes
    std::vector<Question> questions;
};

}  // namespace velumar
