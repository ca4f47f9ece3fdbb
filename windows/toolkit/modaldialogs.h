// The real modal boxes: the input box and the OK-only message box.
#pragma once

#include "dialogs.h"

namespace velumar::toolkit {

class ModalDialogs final : public Dialogs {
public:
    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    void MessageBox(const QString& text, const QString& title) override;
};

}  // namespace velumar::toolkit
