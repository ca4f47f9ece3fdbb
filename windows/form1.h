// The test chooser: the start-up window listing the tests of the working folder.
#pragma once

#include "toolkit.h"

class Forms;
class QGroupBox;

class Form1 final : public Toolkit::Window {
    Q_OBJECT
public:
    explicit Form1(Forms& forms);

    Toolkit::Label* Label1;
    Toolkit::FileList* File1;
    QGroupBox* Frame1;
    Toolkit::Label* Label2;
    // The hidden drive and folder lists only ever supply the working folder,
    // so they are kept as their values.
    QString Drive1;
    QString Dir1;

private:
    void Form_Load();
    void File1_DblClick();
    void File1_KeyPress(int keyAscii);
    void PickSelected();

    Forms& forms_;
};
