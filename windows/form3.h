// The About window.
#pragma once

#include "toolkit.h"

class QPushButton;
class QSvgWidget;

class Form3 final : public Toolkit::Window {
    Q_OBJECT
public:
    Form3();

    QSvgWidget* Image1;
    Toolkit::Label* Label1;
    Toolkit::Label* Label2;
    // Parented to this window, so Qt deletes the button with it; it needs no delete of its own.
    QPushButton* Command1;
    Toolkit::Label* Label3;

private:
    void Form_Load();
    void Command1_Click();
};
