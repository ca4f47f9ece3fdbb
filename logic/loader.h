// Reading a test file into the question bank.
#pragma once

#include "test.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

class QIODevice;

namespace velumar {

struct LoadError {
    enum class Kind {
        None,
        CannotOpen,
        NoQuestions,
        IncompleteBlock,
        TooManyQuestions,
        FileTooLarge,
        LineTooLong,
        WrongEncoding
    };
    Kind kind = Kind::None;
    int line = 0;          // 1-based line the fault is on, 0 when none applies
    int question = 0;      // question the fault concerns, 0 when none applies
    int linesPresent = 0;  // lines of an incomplete question found in the file
    QString message;       // Russian text for the pupil or the teacher

    explicit operator bool() const { return kind != Kind::None; }
};

enum class TextEncoding { Utf8, Windows1251 };

// Reads the test file at `path` into `test` (its name is the file name). On
// failure `test` is left as it was.
LoadError LoadTestFile(const QString& path, Test* test, TextEncoding* usedEncoding = nullptr);

// The same for a test picked from the list of `folder` (the working folder
// when empty): `name` must be a bare file name, never a path.
LoadError LoadTestByName(const QString& folder, const QString& name, Test* test);

// The reading itself, on any open device. `displayName` names the file in
// messages and becomes the test's name. Reads no more than a test file may
// hold, whatever the device serves.
LoadError ReadTest(QIODevice& in, const QString& displayName, Test* test,
                   TextEncoding* usedEncoding = nullptr);

// The number a right-answer line starts with: blanks before it ignored,
// whole part taken, 0 when the line does not start with a number.
int RightAnswerNumber(const QString& line);

}  // namespace velumar
