/*
 * Shows the figures of a finished test and passes the pupil's clicks on. The constructor builds
 * the labels from a table of rows and a matching list of figures, and keeps pointers to those that
 * change later. A recount is worked out here and replaces the grade on screen, while leaving and
 * writing again are only signalled to whoever is connected. ShowRecording, ShowNotLogged and
 * ShowLogged switch the two labels in the upper right corner, which start hidden.
 */
#include "resultswindow.h"

#include "loader.h"

#include "assets.h"
#include "toolkit/label.h"
#include "toolkit/look.h"
#include "toolkit/palette.h"
#include "toolkit/twips.h"

#include "grading.h"
#include "testclock.h"

namespace velumar {

using namespace toolkit;

namespace {

// One caption with its figure: `text` is the caption's wording, while `caption` and `figure` are
// the boxes of the two labels. The figure's value is not here; it comes from the Result in the
// constructor.
struct Row {
    const char* name;  // of the figure; its caption is name + "Caption"
    QRect caption;
    QString text;
    QRect figure;
};

// The order is shared with `figures` in the constructor, which pairs the two by index, and with
// the fixed indices used there for the grade and the asked count. Moving a row means changing all
// three places.
const std::array<Row, 6> kRows = {{
    {"grade", Twips(5760, 2400, 3015, 495), QStringLiteral("Ваша оценка"),
     Twips(8760, 2400, 975, 495)},
    {"total", Twips(5760, 3120, 3015, 495), QStringLiteral("Всего вопросов"),
     Twips(8760, 3120, 975, 495)},
    {"asked", Twips(5760, 3840, 3015, 495), QStringLiteral("Вопросов задано"),
     Twips(8760, 3840, 975, 495)},
    {"right", Twips(5760, 4560, 3015, 495), QStringLiteral("Верных ответов"),
     Twips(8760, 4560, 975, 495)},
    {"hintsLeft", Twips(4920, 5280, 3855, 495), QStringLiteral("Осталось подсказок"),
     Twips(8760, 5160, 975, 495)},
    {"time", Twips(4920, 5880, 3015, 495), QStringLiteral("Время выполнения"),
     Twips(7920, 5880, 1095, 495)},
}};

}  // namespace

ResultsWindow::ResultsWindow(const Result& result)
    : Window({.caption = QStringLiteral("Form5"),  // never seen: the window has no title bar
              .border = Border::None,
              .boxes = Boxes::None,
              .inTaskbar = false,
              .placement = Placement::CenterScreen,
              .clientTwips = QSize(10335, 6810),
              .pupilMayClose = false}),
      total_(result.total),
      right_(result.right)
{
    setObjectName(QStringLiteral("ResultsWindow"));
    // The caption says nothing of what the window is.
    setAccessibleName(QStringLiteral("Результаты теста"));
    SetBackground(this, QColor(palette::ButtonText));
    const QCursor hand = assets::HandCursor();
    const QColor red(palette::Red);

    MakePicture(this, QStringLiteral("farewell"), Twips(120, 240, 7050, 6210),
                QString::fromLatin1(assets::kFarewell))
        ->setAccessibleName(QStringLiteral("Прощальный рисунок"));
    // A label without text, lying inside the picture's box. It is made after the picture because a
    // later sibling lies on top in Qt; made earlier, it would be covered and get no clicks.
    exitSpot_ =
        MakeLabel(this, QStringLiteral("exitSpot"), Twips(3240, 2400, 375, 435), QString(), {});
    exitSpot_->setCursor(hand);
    surname_ =
        MakeLabel(this, QStringLiteral("surname"), Twips(5760, 1440, 4095, 615), result.surname,
                  {.font = Font(18, true, true), .color = red, .align = Qt::AlignHCenter});
    // A long double surname reads better on two lines than small on one.
    surname_->SetShrinkToFit(8);
    // In the order of kRows: figures[4], the hints left, goes into the box of the "hintsLeft" row.
    const std::array<QString, 6> figures = {
        result.gradeText,
        QString::number(result.total),
        QString::number(result.asked),
        QString::number(result.right),
        QString::number(result.hintsLeft),
        ClockText(result.minutes, result.seconds),
    };
    std::array<Label*, 6> shown{};
    for (size_t i = 0; i < kRows.size(); ++i) {
        const Row& row = kRows[i];
        const QString name = QString::fromLatin1(row.name);
        MakeLabel(this, name + QStringLiteral("Caption"), row.caption, row.text,
                  {.font = Font(13.5, true), .color = red});
        shown[i] =
            MakeLabel(this, name, row.figure, figures[i], {.font = Font(18, true), .color = red});
    }
    // Rows 0 and 2 of kRows, "grade" and "asked": the recount writes the first and reads the
    // second. The other figures stay as they were set.
    grade_ = shown[0];
    asked_ = shown[2];
    MakeLabel(this, QStringLiteral("minutesWord"), Twips(9120, 5880, 855, 375),
              QStringLiteral("мин"), {.font = Font(13.5, true), .color = red});
    recount_ = MakeLabel(this, QStringLiteral("recount"), Twips(4080, 6480, 6255, 375),
                         QStringLiteral("Пересчитать с учетом количества заданных вопросов"),
                         {.font = Font(9.75, true),
                          .color = QColor(palette::AppWorkspace),
                          .align = Qt::AlignHCenter});
    recount_->setCursor(hand);

    // Right of the picture, above the surname: the one free corner.
    notLoggedReason_ =
        MakeLabel(this, QStringLiteral("notLoggedReason"), Twips(7260, 120, 2955, 855), QString(),
                  {.font = Font(8), .color = QColor(palette::White)});
    notLoggedReason_->SetShrinkToFit(6.75);
    logAgain_ = MakeLabel(
        this, QStringLiteral("logAgain"), Twips(7260, 1020, 2955, 375),
        QStringLiteral("Записать результат ещё раз"),
        {.font = Font(9, true, true), .color = QColor(palette::Yellow), .align = Qt::AlignHCenter});
    logAgain_->setCursor(hand);
    // Hidden explicitly, since ShowLogged tells from this flag whether a wait or a failure was
    // ever shown.
    notLoggedReason_->hide();
    logAgain_->hide();

    // Tab reaches the recount before the way out; Space or Enter presses.
    exitSpot_->setAccessibleName(QStringLiteral("Выход из программы"));
    for (Label* button : {recount_, logAgain_, exitSpot_})
        button->SetButton(true);
    setTabOrder(recount_, exitSpot_);

    // The window does not close itself or write anything on these clicks; the receivers of the two
    // signals do the work.
    connect(exitSpot_, &Label::clicked, this, &ResultsWindow::exitRequested);
    connect(recount_, &Label::clicked, this, &ResultsWindow::onRecountClicked);
    connect(logAgain_, &Label::clicked, this, &ResultsWindow::logAgainRequested);
}

void ResultsWindow::onRecountClicked()
{
    // The figure on screen is what the recount goes by.
    askedCount_ = RightAnswerNumber(asked_->text());
    // When RecountGrade gives no value, the grade on screen stays as it was. The total and the
    // right answers come from the Result, so repeated clicks do not build on an earlier recount.
    if (const std::optional<int> grade = RecountGrade(total_, askedCount_, right_))
        grade_->setText(GradeText(*grade));
}

// The offer to write again is hidden during the wait, as it may still be showing from an earlier
// failure.
void ResultsWindow::ShowRecording()
{
    notLoggedReason_->setText(QStringLiteral("записываю результат…"));
    notLoggedReason_->show();
    logAgain_->hide();
}

void ResultsWindow::ShowNotLogged(const QString& reason)
{
    // Replaces the waiting text if there was one; the label has one place for both.
    notLoggedReason_->setText(reason);
    notLoggedReason_->show();
    logAgain_->show();
}

void ResultsWindow::ShowLogged()
{
    // A line written at once leaves the corner empty.
    if (!notLoggedReason_->isHidden())
        notLoggedReason_->setText(QStringLiteral("результат записан"));
    // Hidden in either case: with the line written there is nothing left to try again.
    logAgain_->hide();
}

}  // namespace velumar
