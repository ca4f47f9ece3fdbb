/*
 * Shows the teacher a fixed memo on test size, time, hints and grading, with a button that closes
 * the window. The constructor creates the label and button, and Form_Load then sets the text.
 */
#include "form7.h"

#include <QPushButton>

using namespace Toolkit;

Form7::Form7()
    : Window({.caption = QStringLiteral("Учителю "),
              .border = Border::FixedTool,
              .boxes = Boxes::CloseOnly,
              .inTaskbar = false,
              .placement = Placement::System,
              .clientTwips = QSize(3780, 2175)})
{
    setObjectName(QStringLiteral("Form7"));
    Label1 = MakeLabel(this, QStringLiteral("Label1"), Twips(120, 120, 3495, 1575), QString(),
                       {.align = Qt::AlignHCenter});
    Label1->SetShrinkToFit(6.75);  // the memo is long for its box in the wider free faces
    Command1 = new QPushButton(QStringLiteral("Ок"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    // The button ends at 1920 + 255 = 2175, exactly the client height, so a taller one needs a
    // larger clientTwips.
    Command1->setGeometry(Twips(1080, 1920, 1695, 255));
    connect(Command1, &QPushButton::clicked, this, &Form7::Command1_Click);
    Form_Load();
}

void Form7::Form_Load()
{
    // These figures are plain text, not values taken from the test code, so a change to the rules
    // must be repeated here.
    Label1->setText(QStringLiteral(
        "В тесте должно быть не менее 30 и не более 100 вопросов. На ответ отводится 30 минут. "
        "15% вопросов имеют подсказки. При подсчете может оцениваться только половина "
        "вопросов, если учащиеся не успели за 30 минут ответить на все. Использованные "
        "подсказки и общее время не влият на итоговую оценку."));
}

void Form7::Command1_Click()
{
    close();
}
