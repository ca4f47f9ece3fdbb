/*
 * Offers the pupil a hint and, if accepted, names the right answer to the current question.
 * Form_Load looks at the hints left in the shared test state and shows either the offer with two
 * choices or a refusal with the exit button. Either choice goes through ApplyHintChoice, which
 * replaces the offer with a reply and leaves only the exit button.
 */
#include "form6.h"

#include "teststate.h"

#include <QPushButton>

using namespace Toolkit;

namespace {

QPushButton* Button(QWidget* parent, const QString& name, const QRect& rect, const QString& text)
{
    auto* button = new QPushButton(text, parent);
    button->setObjectName(name);
    button->setGeometry(rect);
    return button;
}

}  // namespace

Form6::Form6()
    : Window({.caption = QStringLiteral("911 и ЮФЕ"),
              .border = Border::SizableTool,
              .boxes = Boxes::CloseOnly,
              .inTaskbar = false,
              .placement = Placement::CenterScreen,
              .clientTwips = QSize(3885, 1890)})
{
    setObjectName(QStringLiteral("Form6"));
    Label1 = MakeLabel(this, QStringLiteral("Label1"), Twips(120, 120, 3615, 615), QString(),
                       {.font = Font(12, true), .color = QColor(0x400040), .align = Qt::AlignHCenter});
    Label1->SetShrinkToFit(8);  // the offer takes three lines in the wider free faces
    Command1 = Button(this, QStringLiteral("Command1"), Twips(360, 1080, 975, 495),
                      QStringLiteral("Да"));
    Command3 = Button(this, QStringLiteral("Command3"), Twips(1440, 1080, 975, 495),
                      QStringLiteral("Выход"));
    Command2 = Button(this, QStringLiteral("Command2"), Twips(2520, 1080, 975, 495),
                      QStringLiteral("Нет"));
    connect(Command1, &QPushButton::clicked, this, &Form6::Command1_Click);
    connect(Command2, &QPushButton::clicked, this, &Form6::Command2_Click);
    connect(Command3, &QPushButton::clicked, this, &Form6::Command3_Click);
    Form_Load();
}

void Form6::Form_Load()
{
    const Модуль1::TestState& s = Модуль1::State();
    // Both branches set all three buttons, so neither relies on how the constructor left them.
    if (s.HintsLeft != 0) {
        Command3->hide();
        Command2->show();
        Command1->show();
        Label1->setText(QStringLiteral("Количество подсказок: ") + QString::number(s.HintsLeft) +
                        QStringLiteral(" Хотите использовать одну из них?"));
    } else {
        Label1->setText(QStringLiteral("Увы! Подсказок больше нет!"));
        Command3->show();
        Command2->hide();
        Command1->hide();
    }
}

void Form6::Command1_Click()
{
    WantsHint = true;
    ApplyHintChoice();
}

void Form6::Command2_Click()
{
    WantsHint = false;
    ApplyHintChoice();
}

void Form6::Command3_Click()
{
    close();
}

void Form6::ApplyHintChoice()
{
    // Withdrawing the choices first means one window can spend at most one hint; another needs the
    // window closed and opened again.
    Command2->hide();
    Command1->hide();
    Модуль1::TestState& s = Модуль1::State();
    if (WantsHint) {
        // Order turns the place in the test into a question index: with Position 3 and Order[3]
        // equal to 17, the text comes from RightAnswerText[17].
        Label1->setText(QStringLiteral("Скорее всего верен ответ № ") +
                        s.RightAnswerText.at(s.Order.at(s.Position)));
        // Charged only when an answer is named, so declining is free. The results window later
        // shows this same counter.
        --s.HintsLeft;
    } else {
        Label1->setText(QStringLiteral("Хорошо. Звоните еще!"));
    }
    Command3->show();
}
