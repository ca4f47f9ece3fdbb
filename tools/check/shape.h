// Where a test file first loses its six-line rhythm: a missing or an extra
// line in the middle shifts every later question, and the loader only sees
// the torn end.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

namespace check {

struct ShapeFault {
    int question = 0;    // the first question out of shape
    int firstLine = 0;   // its first line in the file, 1-based
    int shift = 0;       // lines missing (negative) or extra (positive)
    int numberLine = 0;  // where its right-answer number stands instead, 0 when it has none
    QString text;        // Russian, for the teacher
};

// `lines` are the file's lines as text. Nothing is found when every block has
// its right-answer number in place, when a block merely has a wrong number
// there (the question itself tells that), or when the only fault is a torn end.
std::optional<ShapeFault> FindShapeFault(const QStringList& lines);

}  // namespace check
