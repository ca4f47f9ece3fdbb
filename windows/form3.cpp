#include "form3.h"

#include "assets.h"

#include <QPushButton>
#include <QSvgWidget>

using namespace Toolkit;

Form3::Form3()
    : Window({.caption = QStringLiteral("О программе \"Велумар\""),
              .border = Border::FixedTool,
              .boxes = Boxes::None,
              .inTaskbar = false,
              .placement = Placement::CenterScreen,
              .clientTwips = QSize(4785, 3000)})
{
    setObjectName(QStringLiteral("Form3"));
    Image1 = MakePicture(this, QStringLiteral("Image1"), Twips(0, 0, 1845, 1770),
                         QString::fromLatin1(Assets::kEmblem));
    Label1 = MakeLabel(this, QStringLiteral("Label1"), Twips(2040, 360, 2535, 1095), QString(),
                       {.font = Font(9.75), .color = QColor(0x800080), .align = Qt::AlignHCenter});
    Label2 = MakeLabel(this, QStringLiteral("Label2"), Twips(120, 1800, 4575, 375), QString(),
                       {.align = Qt::AlignHCenter});
    Command1 = new QPushButton(QStringLiteral("Закрыть"), this);
    Command1->setObjectName(QStringLiteral("Command1"));
    Command1->setGeometry(Twips(1920, 2400, 1215, 375));
    // The version label ends at 1215, well left of the button that starts at 1920, so the two can
    // share the bottom strip.
    Label3 = MakeLabel(this, QStringLiteral("Label3"), Twips(0, 2640, 1215, 255), QString(),
                       {.align = Qt::AlignHCenter});
    connect(Command1, &QPushButton::clicked, this, &Form3::Command1_Click);
    // Goes last because it writes through the label pointers, which hold no valid address until
    // the lines above have set them.
    Form_Load();
}

void Form3::Form_Load()
{
    Label1->setText(
        QStringLiteral("Велумар - программа для проведения тестов по различным предметам"));
    Label2->setText(QStringLiteral("© Разработчики программы «Велумар», 2026"));
    Label3->setText(QStringLiteral("Версия 2.0"));
}

void Form3::Command1_Click()
{
    close();
}
