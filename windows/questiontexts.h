// Where the test window shows a question and its four answers, in what font,
// and whether a text shows whole there: the test window is laid out from
// these, and the teacher's programs warn from them about a text too long.
// Everything here measures with fonts: a QGuiApplication must exist.
#pragma once

#include "toolkit/textfit.h"

#include <QFont>
#include <QRect>
#include <QString>

namespace velumar {

// The smallest size a long question or answer shrinks to.
inline constexpr double kSmallestQuestionText = 8;

struct TextPlace {
    QRect rect;  // in the test window's layout, at 100 %
    QFont font;  // the size a text has when it fits
    toolkit::TextBox Box() const;
};

TextPlace QuestionPlace();
// `index` 0 to 3.
TextPlace AnswerPlace(int index);

struct WholeText {
    bool whole = true;
    int wholeChars = 0;  // how many characters from the start show whole at the smallest size
};

// How the question's text (`answer` < 0) or answer `answer` (0 to 3) shows in
// the test window: whole, at some size down to the smallest, or cut short.
WholeText FitInTestWindow(const QString& text, int answer);

}  // namespace velumar
