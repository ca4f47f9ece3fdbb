/*
 * Shows the list of test files in the working folder and hands the chosen name to Forms. A double
 * click and Enter both end in PickSelected, which is the one place that calls PickTest. The
 * constructor builds the widgets and connects them, then Form_Load fills in the folder and the
 * help text.
 */
#include "form1.h"

#include "forms.h"

#include <QDir>
#include <QGroupBox>

using namespace Toolkit;

namespace {
const QString kHelp =
    QStringLiteral("Выбор теста - двойной 'клик' или стрелки вверх/вниз и 'Enter'");
}

Form1::Form1(Forms& forms)
    : Window({.caption = QStringLiteral("Велумар 2.0"),
              .border = Border::FixedSingle,
              .boxes = Boxes::None,
              .inTaskbar = false,
              .placement = Placement::CenterScreen,
              .clientTwips = QSize(7410, 2865),
              .pupilMayClose = false}),
      forms_(forms)
{
    setObjectName(QStringLiteral("Form1"));

    Label1 = MakeLabel(this, QStringLiteral("Label1"), Twips(1080, 120, 2775, 375),
                       QStringLiteral("Выберите тест"),
                       {.font = Font(12, true, true), .align = Qt::AlignHCenter});

    File1 = new FileList(this);
    File1->setObjectName(QStringLiteral("File1"));
    File1->setGeometry(Twips(120, 480, 4815, 1290));
    File1->setFont(Font(12, true));
    SetBackground(File1, QColor(SystemColor::Menu));
    SetTextColor(File1, QColor(SystemColor::ActiveTitle));

    Frame1 = new Toolkit::Frame(QStringLiteral("Помощь"), this);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(Twips(5040, 120, 2055, 1935));
    Frame1->setFont(Font(9.75, true));
    SetTextColor(Frame1, QColor(0x800080));

    // The parent is Frame1, so these coordinates count from the frame's corner, not the window's.
    Label2 = MakeLabel(Frame1, QStringLiteral("Label2"), Twips(120, 240, 1575, 1455), QString(),
                       {.font = Font(9.75), .color = QColor(0x400040), .align = Qt::AlignHCenter});

    connect(File1, &FileList::DblClick, this, &Form1::File1_DblClick);
    connect(File1, &FileList::KeyPress, this, &Form1::File1_KeyPress);

    // This must follow the creation of File1 and Label2, because Form_Load uses both pointers.
    Form_Load();
    // With the focus on the list, the arrow keys and Enter work without a click first.
    File1->setFocus();
}

void Form1::Form_Load()
{
    // The folder is read once, here; a later change of the process's working folder does not reach
    // Dir1.
    Dir1 = QDir::currentPath();
    Drive1 = QDir::rootPath();
    File1->SetPath(Dir1);
    Label2->setText(kHelp);
}

void Form1::File1_DblClick()
{
    PickSelected();
}

void Form1::File1_KeyPress(int keyAscii)
{
    // 13 is the carriage return code, which Enter gives.
    if (keyAscii == 13)
        PickSelected();
}

void Form1::PickSelected()
{
    const QString name = File1->FileName();
    if (name.isEmpty())
        return;  // nothing selected: nothing to load
    forms_.PickTest(name);
}
