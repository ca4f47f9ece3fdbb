/*
 * Builds a fixed-size window centred on the screen, with an emblem, a line on the program's
 * purpose, the authors, the version and a close button. The constructor does all the work: each
 * child gets its own rectangle in twips, and no layout moves it later.
 */
#include "aboutwindow.h"

#include "version.h"

#include "assets.h"
#include "toolkit/label.h"
#include "toolkit/look.h"
#include "toolkit/palette.h"
#include "toolkit/twips.h"

namespace velumar {

using namespace toolkit;

// At 96 dpi a pixel is 15 twips, so the client area of 4785 by 3000 is 319 by 200 pixels.
AboutWindow::AboutWindow()
    : Window({.caption = QStringLiteral("О программе \"%1\"").arg(kProgramName),
              .border = Border::FixedTool,
              .boxes = Boxes::None,
              .inTaskbar = false,
              .placement = Placement::CenterScreen,
              .clientTwips = QSize(4785, 3000)})
{
    setObjectName(QStringLiteral("AboutWindow"));
    MakePicture(this, QStringLiteral("emblem"), Twips(0, 0, 1845, 1770),
                QString::fromLatin1(assets::kEmblem))
        ->setAccessibleName(QStringLiteral("Эмблема программы"));
    MakeLabel(
        this, QStringLiteral("purpose"), Twips(2040, 360, 2535, 1095),
        kProgramName + QStringLiteral(" - программа для проведения тестов по различным предметам"),
        {.font = Font(9.75), .color = QColor(palette::Purple), .align = Qt::AlignHCenter});
    MakeLabel(this, QStringLiteral("authors"), Twips(120, 1800, 4575, 375),
              QStringLiteral("© Разработчики программы «%1», 2026").arg(kProgramName),
              {.align = Qt::AlignHCenter});
    AddCloseButton(QStringLiteral("Закрыть"), Twips(1920, 2400, 1215, 375));
    // Shares a band of height with the close button but ends at 1215, left of the button's 1920; a
    // longer version text has to fit that width.
    MakeLabel(this, QStringLiteral("version"), Twips(0, 2640, 1215, 255),
              QStringLiteral("Версия ") + kVersion, {.align = Qt::AlignHCenter});
}

}  // namespace velumar
