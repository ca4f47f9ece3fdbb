// Help for pupils: how to answer.
#pragma once

#include "toolkit.h"

class QPushButton;
class QSvgWidget;

class Form4 final : public Toolkit::Window {
    Q_OBJECT
public:
    Form4();

    QSvgWidget* Image1;
    Toolkit::Label* Label1;
    QPushButton* Command1;

private:
    void Form_Load();
    void Command1_Click();
};
