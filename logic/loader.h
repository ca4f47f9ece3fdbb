// Reading a test file into the question bank.
#pragma once

#include "teststate.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

namespace Модуль1 {

struct LoadError {
    enum class Kind {
        None, CannotOpen, NoQuestions, IncompleteBlock, TooManyQuestions,
        FileTooLarge, LineTooLong, WrongEncoding
    };
    Kind kind = Kind::None;
    int line = 0;          // 1-based line the fault is on, 0 when none applies
    int question = 0;      // question the fault concerns, 0 when none applies
    int linesPresent = 0;  // lines of an incomplete question found in the file
    QString message;       // Russian text for the pupil or the teacher

    explicit operator bool() const { return kind != Kind::None; }
};

enum class TextEncoding { Utf8, Windows1251 };

// Reads the file named TestFileName from the working folder into the bank;
// the name is a bare file name, never a path.
// Expects QuestionCount to be 0; on failure the bank is left empty.
LoadError LoadTest(TestState& s);

// Same, from a path of the caller's choosing (the teacher's checker).
LoadError LoadTestFile(TestState& s, const QString& path, TextEncoding* usedEncoding = nullptr);

// The reading itself, on any open device. `displayName` names the file in messages.
// Reads no more than a test file may hold, whatever the device serves.
LoadError ReadTest(TestState& s, QIODevice& in, const QString& displayName,
                   TextEncoding* usedEncoding = nullptr);

// The tests a folder offers, as the pupil's list shows them: its files whose
// names have no dot (so not "Itog.mp3", nor a test saved as .txt), sorted.
QStringList TestNamesIn(const QString& folder);

// The number a right-answer line starts with: blanks before it ignored,
// whole part taken, 0 when the line does not start with a number.
int RightAnswerNumber(const QString& line);

}  // namespace Модуль1
