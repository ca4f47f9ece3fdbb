#include "support.h"

#include "form1.h"
#include "form2.h"
#include "loader.h"
#include "teststate.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QStringEncoder>
#include <QTest>

QString ScriptedDialogs::InputBox(const QString& prompt, const QString& title, const QString&)
{
    prompts.push_back({prompt, title});
    if (surnames.empty()) {
        ADD_FAILURE() << "unexpected prompt: " << prompt.toStdString();
        return QStringLiteral("Запасной");
    }
    QString next = surnames.front();
    surnames.pop_front();
    return next;
}

void ScriptedDialogs::MessageBox(const QString& text, const QString& title)
{
    messages.push_back({text, title});
}

ModalScript::ModalScript(std::vector<Step> steps) : steps_(std::move(steps))
{
    timer_.setInterval(5);
    connect(&timer_, &QTimer::timeout, this, &ModalScript::Poll);
    timer_.start();
}

void ModalScript::Poll()
{
    QWidget* box = QApplication::activeModalWidget();
    if (Done() || !box || !box->isVisible())
        return;
    steps_[next_++](box);
}

void DoubleClick(QWidget* widget, QPoint pos)
{
    if (pos.isNull())
        pos = widget->rect().center();
    QTest::mousePress(widget, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
    QTest::mouseDClick(widget, Qt::LeftButton, {}, pos);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, pos);
}

void TypeText(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QApplication::sendEvent(widget, &release);
    }
}

bool WaitFor(const std::function<bool()>& done, int ms)
{
    QElapsedTimer elapsed;
    elapsed.start();
    while (!done()) {
        if (elapsed.elapsed() > ms)
            return false;
        QTest::qWait(5);
    }
    return true;
}

void WindowsTest::SetUp()
{
    Модуль1::State() = {};
    ASSERT_TRUE(dir_.isValid());
    previousDir_ = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir_.path()));
    auto clock = std::make_unique<FakeClock>();
    clock_ = clock.get();
    forms_ = std::make_unique<Forms>(std::move(clock));
    forms_->SetDialogs(&dialogs_);
    forms_->SetExit([this] { ++exits_; });
}

void WindowsTest::TearDown()
{
    forms_.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QDir::setCurrent(previousDir_);
    Модуль1::State() = {};
}

void WindowsTest::WriteFile(const QString& name, const QByteArray& bytes)
{
    QFile file(Path(name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

void WindowsTest::WriteTest(const QString& name, const std::vector<Question>& questions)
{
    QStringEncoder encode("windows-1251");
    QByteArray bytes;
    for (const Question& q : questions) {
        for (const QString& line : {q.text, q.answers[0], q.answers[1], q.answers[2],
                                    q.answers[3], q.right}) {
            bytes += encode(line);
            bytes += "\r\n";
        }
    }
    WriteFile(name, bytes);
}

std::vector<Question> WindowsTest::Numbered(int count)
{
    std::vector<Question> questions;
    for (int k = 1; k <= count; ++k) {
        Question q;
        q.text = QStringLiteral("Вопрос %1").arg(k);
        for (int a = 0; a < 4; ++a)
            q.answers[a] = QStringLiteral("Ответ %1.%2").arg(k).arg(a + 1);
        q.right = QString::number((k - 1) % 4 + 1);
        questions.push_back(q);
    }
    return questions;
}

QByteArray WindowsTest::LogBytes() const
{
    QFile file(dir_.filePath(QStringLiteral("Itog.mp3")));
    if (!file.open(QIODevice::ReadOnly))
        return QByteArray();
    return file.readAll();
}

void WindowsTest::StartTest(const QString& testName, const QString& surname)
{
    dialogs_.surnames.push_back(surname);
    forms_->ShowForm1();
    Form1* list = forms_->form1();
    ASSERT_NE(list, nullptr);
    const QList<QListWidgetItem*> found = list->File1->findItems(testName, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << testName.toStdString();
    list->File1->setCurrentItem(found.first());
    QTest::keyClick(list->File1, Qt::Key_Return);
    ASSERT_TRUE(WaitFor([this] { return forms_->form2() != nullptr; }));
}

void WindowsTest::ClickAnswer(int i)
{
    Form2* test = forms_->form2();
    ASSERT_NE(test, nullptr);
    QTest::mouseClick(test->Label2[i], Qt::LeftButton);
}

int WindowsTest::RightIndex()
{
    const Модуль1::TestState& s = Модуль1::State();
    return Модуль1::RightAnswerNumber(s.RightAnswerText[s.Order[s.Position]]) - 1;
}
