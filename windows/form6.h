// The call-a-friend hint: names the right answer of the question on screen
// while the pupil's hints last.
#pragma once

#include "toolkit.h"

class QPushButton;

class Form6 final : public Toolkit::Window {
    Q_OBJECT
public:
    Form6();

    Toolkit::Label* Label1;
    QPushButton* Command1;
    QPushButton* Command3;
    QPushButton* Command2;

    // The pupil's answer to the offer.
    bool WantsHint = false;

private:
    void Form_Load();
    void Command1_Click();
    void Command2_Click();
    void Command3_Click();
    void ApplyHintChoice();
};
