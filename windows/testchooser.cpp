/*
 * Lists test names and reports the one the pupil picks. A double click and Enter both lead to
 * pickSelected, which emits testChosen and leaves the window open for the receiver to deal with.
 * The pupil cannot normally close this window; with an empty list ShowNoTests adds a message and
 * an exit button, allows closing, and passes the closing on as exitRequested.
 */
#include "testchooser.h"

#include "russian.h"
#include "testnames.h"
#include "version.h"

#include "toolkit/filelist.h"
#include "toolkit/frame.h"
#include "toolkit/label.h"
#include "toolkit/look.h"
#include "toolkit/palette.h"
#include "toolkit/twips.h"

#include <QDir>
#include <QPushButton>

namespace velumar {

using namespace toolkit;

// Reads the names from the folder once, here; the list is not refreshed later.
TestChooser::TestChooser(const QString& folder) : TestChooser(folder, TestNamesIn(folder)) {}

// The names are shown as given and not checked against the folder, which is kept for folder() and
// for the message about an empty list.
TestChooser::TestChooser(const QString& folder, const QStringList& names)
    : Window({.caption = kProgramName + u' ' + kVersion,
              .border = Border::FixedSingle,
              .boxes = Boxes::None,
              .inTaskbar = false,
              .placement = Placement::CenterScreen,
              .clientTwips = QSize(7410, 2865),
              .pupilMayClose = false}),
      folder_(folder)
{
    setObjectName(QStringLiteral("TestChooser"));
    // The caption says nothing of what the window is.
    setAccessibleName(QStringLiteral("Выбор теста"));

    heading_ = MakeLabel(this, QStringLiteral("heading"), Twips(1080, 120, 2775, 375),
                         QStringLiteral("Выберите тест"),
                         {.font = Font(12, true, true), .align = Qt::AlignHCenter});

    list_ = new FileList(this);
    list_->setObjectName(QStringLiteral("testList"));
    list_->setAccessibleName(QStringLiteral("Тесты"));
    list_->setGeometry(Twips(120, 480, 4815, 1290));
    list_->setFont(Font(12, true));
    SetBackground(list_, QColor(palette::Menu));
    SetTextColor(list_, QColor(palette::ActiveTitle));

    helpFrame_ = new toolkit::Frame(QStringLiteral("Помощь"), Font(9.75, true), this);
    helpFrame_->setObjectName(QStringLiteral("helpFrame"));
    helpFrame_->setGeometry(Twips(5040, 120, 2055, 1935));
    SetTextColor(helpFrame_, QColor(palette::Purple));

    helpText_ = MakeLabel(
        helpFrame_, QStringLiteral("helpText"), Twips(120, 240, 1575, 1455),
        QStringLiteral("Выбор теста - двойной 'клик' или стрелки вверх/вниз и 'Enter'"),
        {.font = Font(9.75), .color = QColor(palette::DarkPurple), .align = Qt::AlignHCenter});

    connect(list_, &FileList::nameDoubleClicked, this, &TestChooser::pickSelected);
    connect(list_, &FileList::keyPressed, this, &TestChooser::onKeyPressed);

    list_->SetNames(names);
    // Called for a filled list too, where it makes no widgets but still sets the closing rules.
    ShowNoTests(names.isEmpty());
    list_->setFocus();
}

void TestChooser::ShowNoTests(bool show)
{
    // The label and the button are made together on first need, so testing noTests_ alone also
    // covers exit_.
    if (show && !noTests_) {
        // Over the empty list, clear of its frame.
        noTests_ = MakeLabel(
            this, QStringLiteral("noTests"), list_->geometry().adjusted(8, 8, -8, -8),
            QStringLiteral("В папке %1 нет тестов.").arg(Quoted(QDir::toNativeSeparators(folder_))),
            {.font = Font(9.75, true),
             .color = QColor(palette::ActiveTitle),
             .align = Qt::AlignHCenter});
        // Under the help frame, where nothing else is.
        exit_ = new QPushButton(QStringLiteral("Выход"), this);
        exit_->setObjectName(QStringLiteral("exitButton"));
        exit_->setGeometry(Twips(5760, 2160, 1335, 495));
        exit_->setFont(Font(9.75, true));
        connect(exit_, &QPushButton::clicked, this, &QWidget::close);
        // Connected only once the list has been found empty, so exitRequested is never emitted for
        // a list that had tests from the start.
        connect(this, &Window::closedByPupil, this, &TestChooser::exitRequested);
    }
    if (noTests_) {
        noTests_->setVisible(show);
        exit_->setVisible(show);
    }
    // In this one case the pupil may leave, and the window manager lets him.
    SetPupilMayClose(show);
    // Qt hides a visible window when its flags change. The constructor calls this before the
    // window is shown; a later call would have to show it again.
    setWindowFlag(Qt::WindowCloseButtonHint, show);
}

void TestChooser::onKeyPressed(int keyAscii)
{
    // 13 is the carriage return code, which stands for Enter.
    if (keyAscii == 13)
        pickSelected();
}

void TestChooser::pickSelected()
{
    const QString name = list_->SelectedName();
    if (name.isEmpty())
        return;  // nothing selected: nothing to load
    emit testChosen(name);
}

}  // namespace velumar
