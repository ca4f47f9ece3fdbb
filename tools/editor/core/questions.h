// Questions brought in from, or sent out to, other formats.
#pragma once

#include "test.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <vector>

namespace editor {

// A question left out, and why: `line` in the file read (1-based), or
// `question` of the test written.
struct Refusal {
    int line = 0;
    int question = 0;
    QString reason;  // Russian, for the teacher
};

struct Imported {
    std::vector<velumar::Question> questions;
    QList<Refusal> refused;
    QStringList notes;  // what else the teacher should know: a sheet not read
};

struct Exported {
    QByteArray bytes;
    QList<Refusal> refused;
};

// A question made of the given pieces, right answer 1..4.
velumar::Question MakeQuestion(const QString& text, const std::array<QString, 4>& answers,
                               int right);

// Why a question cannot go into a test file as it is, or empty: a text with
// a line break or another invisible character.
QString WhyNotATestQuestion(const velumar::Question& q);

// Why a question cannot go out to a format that needs a text, four answers
// and one right answer, or empty.
QString WhyNotExportable(const velumar::Question& q);

// Text files from elsewhere: UTF-8 (with or without its mark) or Windows-1251.
QString DecodeText(const QByteArray& bytes);

// The lines of a text, whatever its line ends.
QStringList SplitTextLines(const QString& text);

}  // namespace editor
