// The real modal boxes: the input box, the OK-only message box and the yes-or-no question.
#pragma once

#include "dialogs.h"

namespace velumar::toolkit {

class ModalDialogs final : public Dialogs {
public:
    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    void MessageBox(const QString& text, const QString& title) override;
    bool Question(const QString& text, const QString& title) override;
};

}  // namespace velumar::toolkit
