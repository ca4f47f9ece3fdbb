/*
 * Shows one small dialog that is either an offer with Yes and No or a closing message with only
 * the exit button. The constructor picks the state from the hint count. No leads straight to the
 * closing message, while Yes emits hintTaken and leaves the text as it is until the receiver calls
 * ShowHint. Both ways end in ShowExit.
 */
#include "hintdialog.h"

#include "toolkit/label.h"
#include "toolkit/palette.h"
#include "toolkit/twips.h"

#include <QKeyEvent>
#include <QPushButton>

namespace velumar {

using namespace toolkit;

namespace {

// The parent owns the button through Qt's object tree, so nothing here deletes it.
QPushButton* Button(QWidget* parent, const QString& name, const QRect& rect, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(rect);
    // Return presses the button that has the focus, as Space does.
    button->setAutoDefault(true);
    return button;
}

}  // namespace

HintDialog::HintDialog(int hintsLeft)
    : Window({.caption = QStringLiteral("911 и ЮФЕ"),
              .border = Border::SizableTool,
              .boxes = Boxes::CloseOnly,
              .inTaskbar = false,
              .placement = Placement::CenterScreen,
              .clientTwips = QSize(3885, 1890)})
{
    setObjectName(QStringLiteral("HintDialog"));
    // The caption says nothing of what the window is.
    setAccessibleName(QStringLiteral("Звонок другу: подсказка"));
    message_ = MakeLabel(
        this, QStringLiteral("message"), Twips(120, 120, 3615, 615), QString(),
        {.font = Font(12, true), .color = QColor(palette::DarkPurple), .align = Qt::AlignHCenter});
    message_->SetShrinkToFit(8);  // the offer takes three lines in the wider free faces
    // The exit button takes the gap between the other two: Yes ends at 1335 twips, exit runs from
    // 1440 to 2415, No starts at 2520.
    yes_ =
        Button(this, QStringLiteral("yesButton"), Twips(360, 1080, 975, 495), QStringLiteral("Да"));
    exit_ = Button(this, QStringLiteral("exitButton"), Twips(1440, 1080, 975, 495),
                   QStringLiteral("Выход"));
    no_ = Button(this, QStringLiteral("noButton"), Twips(2520, 1080, 975, 495),
                 QStringLiteral("Нет"));
    connect(yes_, &QPushButton::clicked, this, &HintDialog::onYes);
    connect(no_, &QPushButton::clicked, this, &HintDialog::onNo);
    connect(exit_, &QPushButton::clicked, this, &QWidget::close);

    // With 2 hints left the text reads "Количество подсказок: 2 Хотите использовать одну из них?";
    // with 0 only the exit button is left to press.
    const bool offer = hintsLeft != 0;
    exit_->setVisible(!offer);
    no_->setVisible(offer);
    yes_->setVisible(offer);
    message_->setText(offer
                          ? QStringLiteral("Количество подсказок: ") + QString::number(hintsLeft) +
                                QStringLiteral(" Хотите использовать одну из них?")
                          : QStringLiteral("Увы! Подсказок больше нет!"));
}

void HintDialog::onYes()
{
    // Set before the signal, so a directly connected slot already reads true from wantsHint().
    // Hiding the buttons first also keeps a second click from taking another hint.
    wantsHint_ = true;
    no_->hide();
    yes_->hide();
    emit hintTaken();
}

void HintDialog::onNo()
{
    wantsHint_ = false;
    no_->hide();
    yes_->hide();
    message_->setText(QStringLiteral("Хорошо. Звоните еще!"));
    ShowExit();
}

void HintDialog::ShowHint(const QString& rightAnswerLine)
{
    // The line is appended as text, never parsed as a number.
    message_->setText(QStringLiteral("Скорее всего верен ответ № ") + rightAnswerLine);
    ShowExit();
}

void HintDialog::ShowExit()
{
    exit_->show();
    // The pressed button is gone: the focus goes where the next key can act.
    exit_->setFocus(Qt::OtherFocusReason);
}

void HintDialog::keyPressEvent(QKeyEvent* event)
{
    // Escape closes in either state, even after Yes while the exit button is still hidden.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    Window::keyPressEvent(event);
}

}  // namespace velumar
