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
        WrongEncoding,
        MixedEncoding,  // lines in UTF-8 and lines in another encoding
        NotText         // control bytes no text file holds: not a test at all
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

// Which encoding the lines of a test file are read in: UTF-8 when the file
// starts with a byte-order mark (already taken off lines[0]) or when every
// line is valid UTF-8, Windows-1251 when no line with letters beyond ASCII
// is. A file with lines of both is refused, naming the first line that
// differs from the rest: such a file was pasted together, and reading it
// either way garbles some of it.
LoadError EncodingOfLines(const QList<QByteArray>& lines, bool byteOrderMark,
                          const QString& displayName, TextEncoding* encoding);

// The number a right-answer line starts with: blanks before it ignored,
// whole part taken, 0 when the line does not start with a number.
int RightAnswerNumber(const QString& line);

}  // namespace velumar
