// Modal boxes. Tests put their own answers in place of the real boxes.
#pragma once

#include <QString>

namespace velumar::toolkit {

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The text typed, or the empty text when cancelled.
    virtual QString InputBox(const QString& prompt, const QString& title,
                             const QString& defaultText) = 0;
    // OK button only, no icon.
    virtual void MessageBox(const QString& text, const QString& title) = 0;
    // Да and Нет, no icon; Нет is the default and what Esc gives. True for Да.
    virtual bool Question(const QString& text, const QString& title) = 0;
};

}  // namespace velumar::toolkit
