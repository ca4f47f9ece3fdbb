/*
 * Shows pupils how to pick an answer: a picture on the left, the instruction on the right and a
 * button that closes the window. The constructor creates the widgets and Form_Load then fills the
 * label, so the label has to exist before that call.
 */
#include "form4.h"

#include "assets.h"

#include <QPushButton>
#include <QSvgWidget>

using namespace Toolkit;

Form4::Form4()
    : Window({.caption = QStringLiteral("Помощь"),
              .border = Border::Sizable,
              .boxes = Boxes::None,
              .inTaskbar = true,
              .placement = Placement::CenterScreen,
              .clientTwips = QSize(6195, 4365)})
{
    setObjectName(QStringLiteral("Form4"));
    Image1 = MakePicture(this, QStringLiteral("Image1"), Twips(0, 480, 2880, 2865),
                         QString::fromLatin1(Assets::kHelpAnimation));
    // The text column begins at 2880, where the picture ends, and runs to 2880 + 3015 = 5895 of
    // the 6195 available.
    Label1 = MakeLabel(this, QStringLiteral("Label1"), Twips(2880, 240, 3015, 3015), QString(),
                       {.font = Font(12, true), .color = QColor(0x400040), .align = Qt::AlignHCenter});
    Command1 = new QPushButton(QStringLiteral("Понятно"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(Twips(3600, 3240, 1695, 615));
    Command1->setFont(Font(12, true));
    connect(Command1, &QPushButton::clicked, this, &Form4::Command1_Click);
    Form_Load();
}

void Form4::Form_Load()
{
    Label1->setText(QStringLiteral(
        "Чтобы выбрать ответ подведите указатель мыши к зеленому полю с текстом ответа и "
        "нажмите на любую кнопку мыши"));
}

void Form4::Command1_Click()
{
    close();
}
