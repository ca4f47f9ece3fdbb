// The call-a-friend hint: offers to name the right answer of the question on
// screen while the pupil's hints last.
#pragma once

#include "toolkit/window.h"

class QPushButton;

namespace velumar {

namespace toolkit {
class Label;
}

class HintDialog final : public toolkit::Window {
    Q_OBJECT
public:
    // Offers a hint when `hintsLeft` is above 0, else says there are none.
    explicit HintDialog(int hintsLeft);

    // The hint the pupil asked for: the right-answer line as the file has it.
    void ShowHint(const QString& rightAnswerLine);
    // The pupil's answer to the offer.
    bool wantsHint() const { return wantsHint_; }

signals:
    // "Да": the road answers with ShowHint.
    void hintTaken();

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ShowExit();
    void onYes();
    void onNo();

    bool wantsHint_ = false;
    toolkit::Label* message_;
    QPushButton* yes_;
    QPushButton* exit_;
    QPushButton* no_;
};

}  // namespace velumar
