/*
 * Builds the window that tells a pupil how to choose an answer: an animation on the left, the
 * instruction on the right and a close button below. The constructor places everything once, in
 * twips.
 */
#include "helpwindow.h"

#include "assets.h"
#include "toolkit/label.h"
#include "toolkit/look.h"
#include "toolkit/palette.h"
#include "toolkit/twips.h"

#include <QPushButton>

namespace velumar {

using namespace toolkit;

HelpWindow::HelpWindow()
    : Window({.caption = QStringLiteral("Помощь"),
              .border = Border::Sizable,
              .boxes = Boxes::None,
              .inTaskbar = true,
              .placement = Placement::CenterScreen,
              .clientTwips = QSize(6195, 4365),
              .movable = false})
{
    setObjectName(QStringLiteral("HelpWindow"));
    // The picture spans 0 to 2880 and the text starts at 2880, so widening one means moving the
    // other.
    MakePicture(this, QStringLiteral("animation"), Twips(0, 480, 2880, 2865),
                QString::fromLatin1(assets::kHelpAnimation))
        ->setAccessibleName(QStringLiteral("Рисунок: как выбрать ответ"));
    MakeLabel(
        this, QStringLiteral("howTo"), Twips(2880, 240, 3015, 3015),
        QStringLiteral("Чтобы выбрать ответ подведите указатель мыши к зеленому полю с "
                       "текстом ответа и нажмите на любую кнопку мыши"),
        {.font = Font(12, true), .color = QColor(palette::DarkPurple), .align = Qt::AlignHCenter});
    // AddCloseButton returns the button, which lets its font be set here to match the
    // instruction's.
    AddCloseButton(QStringLiteral("Понятно"), Twips(3600, 3240, 1695, 615))
        ->setFont(Font(12, true));
}

}  // namespace velumar
