/*
 * Lays out the test screen once, in the constructor, and afterwards only changes texts, bar values
 * and accessible names. Data comes in through ShowQuestion, ShowRightCount and ShowStatus; clicks,
 * keys, menu choices and clock ticks go out as signals, so scoring and moving to the next question
 * are left to whoever listens. The window itself handles just the reader and the count of
 * questions left, both from the question kept in shown_. The clock stands still until StartClock
 * is called.
 */
#include "testwindow.h"

#include "questionreader.h"
#include "questiontexts.h"
#include "rules.h"
#include "version.h"
#include "windowslot.h"

#include "assets.h"
#include "toolkit/accessible.h"
#include "toolkit/frame.h"
#include "toolkit/label.h"
#include "toolkit/look.h"
#include "toolkit/palette.h"
#include "toolkit/progressbar.h"
#include "toolkit/shape.h"
#include "toolkit/textfit.h"
#include "toolkit/twips.h"

#include <QAction>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

namespace velumar {

using namespace toolkit;

namespace {

// The green bars behind the answers, from the top of the frame.
constexpr std::array<int, 4> kBarTops = {480, 1440, 2400, 3480};

Label* StatusLabel(QWidget* parent, const QString& name, const QRect& rect, const QString& text,
                   Qt::Alignment align = Qt::AlignLeft)
{
    return MakeLabel(parent, name, rect, text,
                     {.font = Font(12, true), .color = QColor(palette::Blue), .align = align});
}

// A caption kept at its full size: where the face is wider than the box, the
// box takes the room it needs from beside it, and the short figure it names
// moves over by as much.
Label* CaptionBeside(QWidget* parent, const QString& name, const QRect& rect, const QString& text,
                     QRect* figure)
{
    // The label is made first because its own font and text area give the measure. If a box 89
    // wide leaves 87 for text and the caption is 100 wide, needed is 100 + 2 = 102 and more is 13:
    // the caption widens by 13 and the figure's box moves 13 to the right. A caption that fits
    // changes nothing.
    Label* caption = StatusLabel(parent, name, rect, text);
    const int needed = OneLineWidth(text, caption->BaseFont(), caption) +
                       (rect.width() - caption->TextRect().width());
    const int more = needed - rect.width();
    if (more > 0) {
        caption->setGeometry(rect.adjusted(0, 0, more, 0));
        figure->translate(more, 0);
    }
    return caption;
}

ProgressBar* Bar(QWidget* parent, const QString& name, const QRect& rect, int maximum)
{
    auto* bar = new ProgressBar(parent);
    bar->setObjectName(name);
    bar->setGeometry(rect);
    bar->SetMin(0.0f);
    bar->SetMax(static_cast<float>(maximum));
    return bar;
}

// Sets the name only when it differs, since a name change can be passed on to screen readers and
// the same status may be shown repeatedly.
void SetSaid(QWidget* widget, const QString& name)
{
    if (widget->accessibleName() != name)
        widget->setAccessibleName(name);
}

}  // namespace

// Both progress bars take their maximum from first.total here, and later questions move only their
// values. Every question shown in this window must therefore belong to a test of that same total.
TestWindow::TestWindow(const QuestionView& first)
    : Window({.caption = kProgramName + QStringLiteral(" v") + kVersion,
              .border = Border::FixedSingle,
              .boxes = Boxes::None,
              .inTaskbar = false,
              .placement = Placement::CenterScreen,
              .clientTwips = QSize(12720, 10005),
              .pupilMayClose = false,
              .movable = false})
{
    setObjectName(QStringLiteral("TestWindow"));
    setAccessibleName(QStringLiteral("Окно теста"));
    setWindowIcon(assets::TestWindowIcon());
    const QCursor hand = assets::HandCursor();

    menuBar_ = new QMenuBar(this);
    menuBar_->setObjectName(QStringLiteral("menuBar"));
    menuBar_->setAccessibleName(QStringLiteral("Меню"));
    helpMenu_ = menuBar_->addMenu(QStringLiteral("Помощь"));
    helpMenu_->setObjectName(QStringLiteral("helpMenu"));
    // Each item is tied straight to a signal of this window, so choosing one opens nothing here. A
    // new item needs its own signal and a listener for it.
    const struct {
        const char* name;
        QString text;
        void (TestWindow::*signal)();
    } items[] = {
        {"aboutItem", QStringLiteral("О программе"), &TestWindow::aboutRequested},
        {"helpItem", QStringLiteral("Справка"), &TestWindow::helpRequested},
        {"hintItem", QStringLiteral("Звонок другу..."), &TestWindow::hintRequested},
        {"memoItem", QStringLiteral("Памятка"), &TestWindow::memoRequested},
    };
    for (const auto& item : items) {
        QAction* action = helpMenu_->addAction(item.text, this, item.signal);
        action->setObjectName(QString::fromLatin1(item.name));
    }

    // The menu bar's height depends on the style and font, so it is measured. The layout goes into
    // client_ below it, which keeps all coordinates free of that height, and the window grows by
    // the same amount.
    const int menuHeight = menuBar_->sizeHint().height();
    const QSize client = TwipsSize(12720, 10005);
    menuBar_->setGeometry(0, 0, client.width(), menuHeight);
    client_ = new QWidget(this);
    client_->setObjectName(QStringLiteral("client"));
    client_->setGeometry(QRect(QPoint(0, menuHeight), client));
    SetClientSize(client, menuHeight);

    question_ = MakeLabel(client_, QStringLiteral("question"), QuestionPlace().rect, QString(),
                          {.font = QuestionPlace().font,
                           .color = QColor(palette::Maroon),
                           .background = QColor(palette::Light3D),
                           .align = Qt::AlignHCenter});
    question_->setCursor(Qt::WhatsThisCursor);
    question_->SetShrinkToFit(kSmallestQuestionText);
    const QString readHint =
        QStringLiteral("Весь вопрос и ответы: щелчок по вопросу или клавиша F2");
    question_->SetHint(readHint);
    connect(question_, &Label::clicked, this, &TestWindow::OpenReader);
    // The reader shows this window's question: it goes with it.
    connect(this, &Window::closed, this, [this] { CloseIfOpen(reader_); });

    answerFrame_ =
        new toolkit::Frame(QStringLiteral("Выберите правильный ответ"), Font(13.5), client_);
    answerFrame_->setObjectName(QStringLiteral("answerFrame"));
    answerFrame_->setGeometry(Twips(480, 3000, 11895, 6375));
    SetTextColor(answerFrame_, QColor(palette::FrameBlue));

    // Siblings created later lie on top in Qt, so the bars must be made before the answer labels
    // or they would cover the texts.
    for (size_t i = 0; i < 4; ++i) {
        bars_[i] = new Shape(answerFrame_, QColor(palette::AnswerGreen));
        bars_[i]->setObjectName(QStringLiteral("answerBar%1").arg(i));
        bars_[i]->setGeometry(Twips(240, kBarTops[i], 11415, 615));
        bars_[i]->setAccessibleName(QStringLiteral("Поле ответа %1").arg(i + 1));
    }
    for (size_t i = 0; i < 4; ++i) {
        const TextPlace place = AnswerPlace(static_cast<int>(i));
        answers_[i] = MakeLabel(
            answerFrame_, QStringLiteral("answer%1").arg(i), place.rect, QString(),
            {.font = place.font, .color = QColor(palette::Black), .align = Qt::AlignHCenter});
        answers_[i]->setCursor(hand);
        answers_[i]->SetShrinkToFit(kSmallestQuestionText);
        answers_[i]->SetButton(false);  // the digit keys answer
        answers_[i]->SetHint(
            readHint + QStringLiteral("\nОтвет %1: щелчок по полю или клавиша %1").arg(i + 1));
        // The lambda needs its own copy of the number, as the loop variable is gone by the time of
        // a click.
        const int index = static_cast<int>(i);
        // Last in the handler: a finishing answer closes this window.
        connect(answers_[i], &Label::clicked, this, [this, index] { emit answerClicked(index); });
    }

    // CaptionBeside may shift this box, so the caption has to be made before the figure's label
    // that uses it. The same goes for rightBox below.
    QRect positionBox = Twips(1920, 4320, 615, 375);
    CaptionBeside(answerFrame_, QStringLiteral("positionCaption"), Twips(480, 4320, 1335, 375),
                  QStringLiteral("Вопрос №"), &positionBox);
    position_ = StatusLabel(answerFrame_, QStringLiteral("position"), positionBox, QString(),
                            Qt::AlignHCenter);
    positionBar_ =
        Bar(answerFrame_, QStringLiteral("positionBar"), Twips(480, 4800, 11175, 255), first.total);
    QRect rightBox = Twips(2760, 5280, 615, 375);
    CaptionBeside(answerFrame_, QStringLiteral("rightCaption"), Twips(480, 5280, 2175, 375),
                  QStringLiteral("Верных ответов"), &rightBox);
    right_ =
        StatusLabel(answerFrame_, QStringLiteral("right"), rightBox, QString(), Qt::AlignHCenter);
    StatusLabel(answerFrame_, QStringLiteral("leftCaption"), Twips(7080, 5280, 1335, 375),
                QStringLiteral("Осталось"))
        ->hide();
    questionsLeft_ = StatusLabel(answerFrame_, QStringLiteral("questionsLeft"),
                                 Twips(8520, 5280, 735, 375), QString(), Qt::AlignHCenter);
    questionsLeft_->setCursor(hand);
    questionsLeft_->SetButton(false);
    questionsLeft_->setAccessibleName(QStringLiteral("Сколько вопросов осталось"));
    questionsLeft_->SetHint(QStringLiteral("Сколько вопросов осталось: щелчок или клавиша 0"));
    connect(questionsLeft_, &Label::clicked, this, &TestWindow::onQuestionsLeftClicked);
    rightBar_ =
        Bar(answerFrame_, QStringLiteral("rightBar"), Twips(480, 5760, 11055, 255), first.total);
    clock_ = MakeLabel(answerFrame_, QStringLiteral("clock"), Twips(9180, 0, 795, 360), QString(),
                       {.font = Font(9.75, true),
                        .color = QColor(palette::Navy),
                        // opaque: it sits on the frame's border line
                        .background = QColor(palette::ButtonFace),
                        .align = Qt::AlignRight,
                        .border = true});

    positionBar_->setAccessibleName(QStringLiteral("Ход теста"));
    rightBar_->setAccessibleName(QStringLiteral("Верные ответы"));
    // Gives the figures and the bar spoken names without numbers until the first ShowStatus.
    SayStatus({});

    timer_ = new QTimer(this);
    timer_->setObjectName(QStringLiteral("timer"));
    timer_->setInterval(kTickMs);
    connect(timer_, &QTimer::timeout, this, &TestWindow::onTick);

    // Comes after all widgets exist, because it fills the question, the answers and the position
    // bar.
    ShowQuestion(first);
    // A screen reader starts with the question, and hears each new one.
    question_->setFocus();
}

void TestWindow::ShowQuestion(const QuestionView& view)
{
    // Kept for the reader and for the count of questions left, which are asked for later, between
    // two calls.
    shown_ = view;
    positionBar_->SetValue(static_cast<float>(view.position));
    question_->setText(view.text);
    for (size_t i = 0; i < 4; ++i) {
        answers_[i]->setText(view.answers[i]);
        // The answer is filled in last, so a "%1" within its own text stays as written and isn't
        // taken for a placeholder.
        SetSaid(answers_[i], QStringLiteral("Ответ %1: %2").arg(i + 1).arg(view.answers[i]));
    }
    SetDescribed(question_, QStringLiteral("Вопрос № %1 из %2").arg(view.position).arg(view.total));
    SetDescribed(positionBar_, question_->accessibleDescription());
    // An open reader follows to the new question instead of keeping the old one. The local name
    // hides the method, hence this->.
    if (QuestionReader* reader = this->reader())
        reader->ShowQuestion(view);
    Announce(question_);
}

// Moves the bar alone; the number beside the caption changes with ShowStatus, so a caller needs
// both to keep them in step.
void TestWindow::ShowRightCount(int right)
{
    rightBar_->SetValue(static_cast<float>(right));
}

void TestWindow::ShowStatus(const Status& status)
{
    clock_->setText(ClockText(status));
    // Wipes the count put there by onQuestionsLeftClicked, which thus stays visible only until the
    // next status.
    questionsLeft_->setText(QString());
    position_->setText(QString::number(status.position));
    right_->setText(QString::number(status.right));
    SayStatus(status);
}

// Position 0 stands for no question yet and gives bare captions. With position 3, 2 minutes and 5
// seconds, the clock is heard as "Время: 2 мин 5 с" and the position as "Вопрос № 3".
void TestWindow::SayStatus(const Status& status)
{
    // The figures alone would be heard as bare numbers.
    SetSaid(clock_,
            status.position == 0
                ? QStringLiteral("Время")
                : QStringLiteral("Время: %1 мин %2 с").arg(status.minutes).arg(status.seconds));
    SetSaid(position_, status.position > 0 ? QStringLiteral("Вопрос № %1").arg(status.position)
                                           : QStringLiteral("Вопрос №"));
    SetSaid(right_, status.position == 0 ? QStringLiteral("Верных ответов")
                                         : QStringLiteral("Верных ответов: %1").arg(status.right));
    SetDescribed(rightBar_, right_->accessibleName());
}

void TestWindow::StartClock()
{
    timer_->start();
}

void TestWindow::StopClock()
{
    timer_->stop();
}

void TestWindow::onTick()
{
    emit ticked();  // a finishing tick closes this window: nothing of it is touched after
}

void TestWindow::onQuestionsLeftClicked()
{
    // The question on screen is not counted as left: at position 12 of 30 this shows 18, and on
    // the last question 0.
    questionsLeft_->setText(QString::number(shown_.total - shown_.position));
    SetSaid(questionsLeft_, QStringLiteral("Осталось вопросов: %1").arg(questionsLeft_->text()));
}

void TestWindow::OpenMenu()
{
    menuBar_->setActiveAction(helpMenu_->menuAction());
}

void TestWindow::OpenReader()
{
    // A closed window lives on until it is deleted, and a reader opened then would have no
    // question window to return to.
    if (IsClosed())
        return;
    Open(reader_, [this] {
        auto* reader = new QuestionReader(shown_);
        // Back to answering with the keys.
        connect(reader, &Window::closedByPupil, this, [this] {
            // The reader may be closed after this window has closed, and bringing it forward then
            // would show a finished test again.
            if (!IsClosed())
                ShowWindow();
        });
        return reader;
    });
}

QuestionReader* TestWindow::reader() const
{
    return Live(reader_);
}

// Alt is the menu bar's own: it takes the keyboard to the menu. F10 opens it.
void TestWindow::keyPressEvent(QKeyEvent* event)
{
    // Only the bare key counts, here and for F2. With Shift, Ctrl or Alt held, the event goes on
    // to the answer keys and from there possibly to the base class.
    if (event->key() == Qt::Key_F10 && event->modifiers() == Qt::NoModifier) {
        OpenMenu();
        return;
    }
    if (event->key() == Qt::Key_F2 && event->modifiers() == Qt::NoModifier) {
        OpenReader();
        return;
    }
    // The result is either one of three special codes or an answer's index, the same number a
    // click on that answer sends. A key that isn't for answering goes to the base class; one that
    // is but gives no answer now is accepted and dropped, so nothing else acts on it.
    const int action = keys_.Press(event);
    if (action == AnswerKeys::kNotAnAnswerKey) {
        Window::keyPressEvent(event);
        return;
    }
    event->accept();
    if (action == AnswerKeys::kFlash)
        onQuestionsLeftClicked();
    else if (action != AnswerKeys::kNoAnswer)
        emit answerClicked(action);  // last: a finishing answer closes this window
}

void TestWindow::keyReleaseEvent(QKeyEvent* event)
{
    // keys_ must hear of releases as well as presses, since it tracks keys held down; the base
    // class still gets the event.
    keys_.Release(event);
    Window::keyReleaseEvent(event);
}

void TestWindow::changeEvent(QEvent* event)
{
    // A key let go in another window never comes back here.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        keys_.Forget();
    Window::changeEvent(event);
}

}  // namespace velumar
