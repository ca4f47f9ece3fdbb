/*
 * Shows the outcome of a finished test and lets the pupil recount the grade, retry a failed log
 * entry or leave the program. The constructor builds the labels and Form_Load copies the figures
 * from the shared test state once, so later changes there do not appear by themselves. A recount
 * works on that same state and refreshes only the grade. When the result line could not be
 * written, ShowNotLogged keeps it and reveals the retry link, which stays until a write succeeds.
 */
#include "form5.h"

#include "forms.h"

#include "grading.h"
#include "loader.h"
#include "resultlog.h"
#include "teststate.h"

#include "assets.h"

#include <QSvgWidget>
#include <QTimer>

using namespace Toolkit;

namespace {

const QColor kRed(0xFF0000);
const QString kProgramTitle = QStringLiteral("Велумар");

// A caption and the figure that belongs to it. The index is the slot in Label3 and Label4, which
// Form_Load fills by number, so it must be unique and below 6.
struct Row {
    int index;
    QRect caption;
    QString text;
    QRect figure;
};

// Listed from top to bottom, not by slot: the hints use slot 5 but stand above the time, which
// uses slot 4. Twips is called during static initialisation, so it has to work before a
// QApplication exists.
const std::array<Row, 6> kRows = {{
    {0, Twips(5760, 2400, 3015, 495), QStringLiteral("Ваша оценка"), Twips(8760, 2400, 975, 495)},
    {1, Twips(5760, 3120, 3015, 495), QStringLiteral("Всего вопросов"), Twips(8760, 3120, 975, 495)},
    {2, Twips(5760, 3840, 3015, 495), QStringLiteral("Вопросов задано"), Twips(8760, 3840, 975, 495)},
    {3, Twips(5760, 4560, 3015, 495), QStringLiteral("Верных ответов"), Twips(8760, 4560, 975, 495)},
    {5, Twips(4920, 5280, 3855, 495), QStringLiteral("Осталось подсказок"), Twips(8760, 5160, 975, 495)},
    {4, Twips(4920, 5880, 3015, 495), QStringLiteral("Время выполнения"), Twips(7920, 5880, 1095, 495)},
}};

}  // namespace

Form5::Form5(Forms& forms)
    : Window({.caption = QStringLiteral("Form5"),
              .border = Border::None,
              .boxes = Boxes::None,
              .inTaskbar = false,
              .placement = Placement::CenterScreen,
              .clientTwips = QSize(10335, 6810),
              .pupilMayClose = false}),
      forms_(forms)
{
    setObjectName(QStringLiteral("Form5"));
    SetBackground(this, QColor(SystemColor::ButtonText));
    const QCursor hand = Assets::HandCursor();

    Image1 = MakePicture(this, QStringLiteral("Image1"), Twips(120, 240, 7050, 6210),
                         QString::fromLatin1(Assets::kFarewell));
    Label1 = MakeLabel(this, QStringLiteral("Label1"), Twips(3240, 2400, 375, 435), QString(), {});
    // The label has no text and lies over the picture, so the hand cursor is what gives the spot
    // away. It is created after the picture because later siblings are stacked on top in Qt and
    // get the click.
    Label1->setCursor(hand);
    Label2 = MakeLabel(this, QStringLiteral("Label2"), Twips(5760, 1440, 4095, 615), QString(),
                       {.font = Font(18, true, true), .color = kRed, .align = Qt::AlignHCenter});
    for (const Row& row : kRows) {
        Label3[row.index] = MakeLabel(this, QStringLiteral("Label3(%1)").arg(row.index),
                                      row.caption, row.text,
                                      {.font = Font(13.5, true), .color = kRed});
        Label4[row.index] = MakeLabel(this, QStringLiteral("Label4(%1)").arg(row.index),
                                      row.figure, QString(), {.font = Font(18, true), .color = kRed});
    }
    // The unit for the time in slot 4, whose figure ends at 7920 + 1095 = 9015, just before this
    // label.
    Label5 = MakeLabel(this, QStringLiteral("Label5"), Twips(9120, 5880, 855, 375),
                       QStringLiteral("мин"), {.font = Font(13.5, true), .color = kRed});
    Label6 = MakeLabel(this, QStringLiteral("Label6"), Twips(4080, 6480, 6255, 375),
                       QStringLiteral("Пересчитать с учетом количества заданных вопросов"),
                       {.font = Font(9.75, true),
                        .color = QColor(SystemColor::AppWorkspace),
                        .align = Qt::AlignHCenter});
    Label6->setCursor(hand);

    // Right of the picture, above the surname: the one free corner.
    RetryReason = MakeLabel(this, QStringLiteral("RetryReason"), Twips(7260, 120, 2955, 855),
                            QString(), {.font = Font(8), .color = Qt::white});
    RetryReason->SetShrinkToFit(6.75);
    // The reason above ends at 120 + 855 = 975 and this link at 1020 + 375 = 1395, which keeps
    // both clear of the surname at 1440.
    RetryLink = MakeLabel(this, QStringLiteral("RetryLink"), Twips(7260, 1020, 2955, 375),
                          QStringLiteral("Записать результат ещё раз"),
                          {.font = Font(9, true, true),
                           .color = QColor(0xFFFF00),
                           .align = Qt::AlignHCenter});
    RetryLink->setCursor(hand);
    RetryReason->hide();
    RetryLink->hide();

    connect(Label1, &Label::clicked, this, &Form5::Label1_Click);
    connect(Label6, &Label::clicked, this, &Form5::Label6_Click);
    connect(RetryLink, &Label::clicked, this, &Form5::RetryLink_Click);

    Form_Load();
}

void Form5::Form_Load()
{
    const Модуль1::TestState& s = Модуль1::State();
    Label2->setText(s.Surname);
    Label4[0]->setText(s.GradeText);
    Label4[1]->setText(QString::number(s.QuestionCount));
    Label4[2]->setText(QString::number(s.Position));
    Label4[3]->setText(QString::number(s.CorrectCount));
    Label4[4]->setText(Модуль1::ClockText(s));
    Label4[5]->setText(QString::number(s.HintsLeft));
}

void Form5::Label1_Click()
{
    forms_.Exit();
}

void Form5::Label6_Click()
{
    // The number of questions asked is taken from the label, not from the state: a Position of 24
    // was shown as "24" and is read back from that text. Slot 2 must therefore keep holding a bare
    // number.
    AskedCount = static_cast<int16_t>(Модуль1::RightAnswerNumber(Label4[2]->text()));
    // The grade on screen changes only when Recount reports success; otherwise the earlier one
    // stays.
    if (Модуль1::Recount(Модуль1::State(), AskedCount))
        Label4[0]->setText(Модуль1::State().GradeText);
}

void Form5::ShowNotLogged(const QString& line, const Модуль1::AppendOutcome& why)
{
    // Kept so that the retry writes this very line instead of building a new one.
    unloggedLine_ = line;
    RetryReason->setText(why.message);
    RetryReason->show();
    RetryLink->show();
    // Captured by value below, since this function has returned by the time the box opens. Passing
    // this window as context also drops the call if the window is destroyed first.
    const QString message =
        why.message +
        QStringLiteral("\n\nОценка и время остаются на экране. Нажмите «Записать результат "
                       "ещё раз», чтобы повторить запись.");
    // From the event loop: the finish that got here runs inside a click or a
    // tick of the test window.
    QTimer::singleShot(0, this, [this, message] { forms_.MessageBox(message, kProgramTitle); });
}

void Form5::RetryLink_Click()
{
    const Модуль1::AppendOutcome outcome = Модуль1::AppendResult(unloggedLine_);
    if (outcome.ok()) {
        RetryReason->hide();
        RetryLink->hide();
        // Cleared only after a successful write; on failure the line and the link remain for
        // another try.
        unloggedLine_.clear();
        forms_.MessageBox(QStringLiteral("Результат записан в журнал."), kProgramTitle);
        return;
    }
    RetryReason->setText(outcome.message);
    forms_.MessageBox(outcome.message, kProgramTitle);
}
