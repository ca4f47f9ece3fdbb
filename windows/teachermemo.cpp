/*
 * Builds a small fixed tool window with one constant text and a close button. All the work is in
 * the constructor; the window keeps no state of its own.
 */
#include "teachermemo.h"

#include "toolkit/label.h"
#include "toolkit/twips.h"

namespace velumar {

using namespace toolkit;

TeacherMemo::TeacherMemo()
    : Window({.caption = QStringLiteral("Учителю "),
              .border = Border::FixedTool,
              .boxes = Boxes::CloseOnly,
              .inTaskbar = false,
              .placement = Placement::System,
              .clientTwips = QSize(3780, 2175)})
{
    setObjectName(QStringLiteral("TeacherMemo"));
    Label* memo = MakeLabel(
        this, QStringLiteral("memo"), Twips(120, 120, 3495, 1575),
        QStringLiteral(
            "В тесте должно быть не менее 30 и не более 100 вопросов. На ответ отводится 30 "
            "минут. 15% вопросов имеют подсказки. При подсчете может оцениваться только "
            "половина вопросов, если учащиеся не успели за 30 минут ответить на все. "
            "Использованные подсказки и общее время не влият на итоговую оценку."),
        {.align = Qt::AlignHCenter});
    memo->SetShrinkToFit(6.75);  // the memo is long for its box in the wider free faces
    // The text box ends at 120 + 1575 = 1695 twips, and the button runs from 1920 to 2175, the
    // full client height. A taller text box needs both moved.
    AddCloseButton(QStringLiteral("Ок"), Twips(1080, 1920, 1695, 255));
}

}  // namespace velumar
