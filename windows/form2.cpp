/*
 * Draws the test window and passes its events on to the test logic in Модуль1. Clicks on answers
 * and timer ticks go out with the shared state and this window; the logic writes back through
 * SetQuestion, SetStatus, SetBarRange and SetBarValue. The window itself makes no decision about
 * right answers or time. Construction order matters: the widgets come first, then Form_Load
 * prepares the test and starts the timer.
 */
#include "form2.h"

#include "forms.h"

#include "answers.h"
#include "testclock.h"
#include "teststate.h"

#include "assets.h"

#include <QAction>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>

using namespace Toolkit;

namespace {

// Read as 0xRRGGBB, so the low byte is blue.
const QColor kBlue(0x0000FF);

// Smallest size a long question or answer shrinks to.
constexpr double kSmallestText = 8;

// The two fields use different units: shapeY is still in twips and is converted when the shape is
// placed, while label has already been through Twips().
struct AnswerBox {
    int shapeY;
    QRect label;
};

// Each label lies inside its shape, which is 615 high. In the first row the shape covers 480 to
// 1095 and the label 600 to 1035, so moving one means moving the other.
const std::array<AnswerBox, 4> kAnswers = {{
    {480, Twips(360, 600, 11115, 435)},
    {1440, Twips(480, 1560, 10935, 375)},
    {2400, Twips(480, 2520, 10935, 375)},
    {3480, Twips(360, 3600, 11055, 375)},
}};

Label* StatusLabel(QWidget* parent, const QString& name, const QRect& rect, const QString& text,
                   Qt::Alignment align = Qt::AlignLeft)
{
    return MakeLabel(parent, name, rect, text, {.font = Font(12, true), .color = kBlue, .align = align});
}

}  // namespace

Form2::Form2(Forms& forms)
    : Window({.caption = QStringLiteral("Велумар v2.0"),
              .border = Border::FixedSingle,
              .boxes = Boxes::None,
              .inTaskbar = false,
              .placement = Placement::CenterScreen,
              .clientTwips = QSize(12720, 10005),
              .pupilMayClose = false}),
      forms_(forms)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowIcon(Assets::TestWindowIcon());
    const QCursor hand = Assets::HandCursor();

    MenuBar = new QMenuBar(this);
    MenuBar->setObjectName(QStringLiteral("MenuBar"));
    help = MenuBar->addMenu(QStringLiteral("Помощь"));
    help->setObjectName(QStringLiteral("help"));
    About = help->addAction(QStringLiteral("О программе"), this, [this] { forms_.ShowForm3(); });
    spravka = help->addAction(QStringLiteral("Справка"), this, [this] { forms_.ShowForm4(); });
    zvonok = help->addAction(QStringLiteral("Звонок другу..."), this, [this] { forms_.ShowForm6(); });
    pam = help->addAction(QStringLiteral("Памятка"), this, [this] { forms_.ShowForm7(); });
    About->setObjectName(QStringLiteral("About"));
    spravka->setObjectName(QStringLiteral("spravka"));
    zvonok->setObjectName(QStringLiteral("zvonok"));
    pam->setObjectName(QStringLiteral("pam"));

    // Measured after the menu has been added, since the bar's size hint depends on its contents.
    const int menuHeight = MenuBar->sizeHint().height();
    const QSize client = TwipsSize(12720, 10005);
    MenuBar->setGeometry(0, 0, client.width(), menuHeight);
    // The window's contents go into this widget, placed below the menu bar, so their coordinates
    // need no allowance for the menu's height.
    Client = new QWidget(this);
    Client->setObjectName(QStringLiteral("Client"));
    Client->setGeometry(QRect(QPoint(0, menuHeight), client));
    SetClientSize(client, menuHeight);

    Label1 = MakeLabel(Client, QStringLiteral("Label1"), Twips(120, 120, 12375, 2655), QString(),
                       {.font = Font(18, true),
                        .color = QColor(0x800000),
                        .background = QColor(SystemColor::Light3D),
                        .align = Qt::AlignHCenter});
    Label1->setCursor(Qt::WhatsThisCursor);
    Label1->SetShrinkToFit(kSmallestText);

    Frame1 = new Toolkit::Frame(QStringLiteral("Выберите правильный ответ"), Client);
    Frame1->setObjectName(QStringLiteral("Frame1"));
    Frame1->setGeometry(Twips(480, 3000, 11895, 6375));
    Frame1->setFont(Font(13.5));
    SetTextColor(Frame1, QColor(0x0000C0));

    // The shapes are created before the labels because Qt stacks later siblings on top. The other
    // way round, a shape would cover its answer's text and take the clicks.
    for (int i = 0; i < 4; ++i) {
        Shape3[i] = new Shape(Frame1, QColor(0x00C000));
        Shape3[i]->setObjectName(QStringLiteral("Shape3(%1)").arg(i));
        Shape3[i]->setGeometry(Twips(240, kAnswers[i].shapeY, 11415, 615));
    }
    for (int i = 0; i < 4; ++i) {
        Label2[i] = MakeLabel(Frame1, QStringLiteral("Label2(%1)").arg(i), kAnswers[i].label,
                              QString(),
                              {.font = Font(13.5), .color = Qt::black, .align = Qt::AlignHCenter});
        Label2[i]->setCursor(hand);
        Label2[i]->SetShrinkToFit(kSmallestText);
        // The index is captured by value, as the loop variable is gone by the time a click
        // arrives.
        connect(Label2[i], &Label::clicked, this, [this, i] { Label2_Click(i); });
    }

    Label3 = StatusLabel(Frame1, QStringLiteral("Label3"), Twips(480, 4320, 1335, 375),
                         QStringLiteral("Вопрос №"));
    Label8 = StatusLabel(Frame1, QStringLiteral("Label8"), Twips(1920, 4320, 615, 375), QString(),
                         Qt::AlignHCenter);
    ProgressBar1 = new ProgressBar(Frame1);
    ProgressBar1->setObjectName(QStringLiteral("ProgressBar1"));
    ProgressBar1->setGeometry(Twips(480, 4800, 11175, 255));
    Label4 = StatusLabel(Frame1, QStringLiteral("Label4"), Twips(480, 5280, 2175, 375),
                         QStringLiteral("Верных ответов"));
    Label9 = StatusLabel(Frame1, QStringLiteral("Label9"), Twips(2760, 5280, 615, 375), QString(),
                         Qt::AlignHCenter);
    Label7 = StatusLabel(Frame1, QStringLiteral("Label7"), Twips(7080, 5280, 1335, 375),
                         QStringLiteral("Осталось"));
    Label7->hide();
    // Starts empty; the hand cursor is the hint that a click here shows something.
    Label6 = StatusLabel(Frame1, QStringLiteral("Label6"), Twips(8520, 5280, 735, 375), QString(),
                         Qt::AlignHCenter);
    Label6->setCursor(hand);
    connect(Label6, &Label::clicked, this, &Form2::Label6_Click);
    ProgressBar2 = new ProgressBar(Frame1);
    ProgressBar2->setObjectName(QStringLiteral("ProgressBar2"));
    ProgressBar2->setGeometry(Twips(480, 5760, 11055, 255));
    Label5 = MakeLabel(Frame1, QStringLiteral("Label5"), Twips(9180, 0, 795, 360), QString(),
                       {.font = Font(9.75, true),
                        .color = QColor(0x000080),
                        // opaque: it sits on the frame's border line
                        .background = QColor(SystemColor::ButtonFace),
                        .align = Qt::AlignRight,
                        .border = true});

    Timer1 = new QTimer(this);
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setInterval(Модуль1::kTickMs);
    connect(Timer1, &QTimer::timeout, this, &Form2::Timer1_Timer);

    // Comes last because the start-up code receives this window and may fill any of its labels and
    // bars.
    Form_Load();
}

void Form2::Form_Load()
{
    // The state is set up before the timer starts, so the first tick finds a prepared test.
    Модуль1::TestWindowStartUp(Модуль1::State(), *this);
    Timer1->start();
}

// The index runs from 0 to 3 and is the position on screen, matching the order of the answers
// given to SetQuestion.
void Form2::Label2_Click(int index)
{
    // A finishing answer closes this window: nothing of it is touched after.
    Модуль1::AnswerClick(Модуль1::State(), *this, forms_, index);
}

// The text lasts until the next SetStatus, which writes its own flash text to the same label.
void Form2::Label6_Click()
{
    Label6->setText(Модуль1::QuestionsLeftText(Модуль1::State()));
}

void Form2::Timer1_Timer()
{
    // A finishing tick closes this window: nothing of it is touched after.
    Модуль1::ClockTick(Модуль1::State(), forms_.Clock(), *this, forms_);
}

// Calling this again on a stopped timer does nothing.
void Form2::StopClock()
{
    Timer1->stop();
}

// Any value other than Position selects the lower bar, so a new Bar member would need its own case
// here.
ProgressBar* Form2::BarOf(Bar bar) const
{
    return bar == Bar::Position ? ProgressBar1 : ProgressBar2;
}

// Sets the limits alone; the caller gives the value separately through SetBarValue.
void Form2::SetBarRange(Bar bar, float minimum, float maximum)
{
    BarOf(bar)->SetMin(minimum);
    BarOf(bar)->SetMax(maximum);
}

void Form2::SetBarValue(Bar bar, float value)
{
    BarOf(bar)->SetValue(value);
}

// answers[i] goes to the label that reports i when clicked: answers[2] fills the third box, and a
// click there arrives as 2. If the answers are shuffled, the caller must remember the order.
void Form2::SetQuestion(const QString& question, const std::array<QString, 4>& answers)
{
    Label1->setText(question);
    for (int i = 0; i < 4; ++i)
        Label2[i]->setText(answers[i]);
}

// All four labels are overwritten on each call, and an empty string clears its label. The
// parameters share one type, so swapping two of them compiles and shows the texts in the wrong
// places.
void Form2::SetStatus(const QString& clock, const QString& flash, const QString& position,
                      const QString& correct)
{
    Label5->setText(clock);
    Label6->setText(flash);
    Label8->setText(position);
    Label9->setText(correct);
}
