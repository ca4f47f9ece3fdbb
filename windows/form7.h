// The memo for the teacher.
#pragma once

#include "toolkit.h"

class QPushButton;

class Form7 final : public Toolkit::Window {
    Q_OBJECT
public:
    Form7();

    Toolkit::Label* Label1;
    QPushButton* Command1;

private:
    void Form_Load();
    void Command1_Click();
};
