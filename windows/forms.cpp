/*
 * Owns the program's windows and carries the user from the test list through the test to the
 * results. PickTest stores the file name, closes the list and queues StartChosenTest, which hands
 * this object to the test logic as its user interface. The logic then opens and closes the test
 * and results windows through the overrides below. Tracked pointers tell whether a window is still
 * open, so showing one either raises it or builds a new one.
 */
#include "forms.h"

#include "form1.h"
#include "form2.h"
#include "form3.h"
#include "form4.h"
#include "form5.h"
#include "form6.h"
#include "form7.h"

#include "resultlog.h"
#include "start.h"
#include "testclock.h"
#include "teststate.h"

#include <QApplication>
#include <QTimer>

namespace {

const QString kProgramTitle = QStringLiteral("Велумар");

// QPointer turns null once its window is deleted, but a closed window may still exist for a while.
// Checking IsClosed as well keeps callers from reusing a window that is on its way out.
template <class F>
F* Live(const QPointer<F>& form)
{
    return form && !form->IsClosed() ? form.data() : nullptr;
}

// Brings the open window forward, or creates and loads a new one.
template <class F, class... Args>
F* Open(QPointer<F>& form, Args&... args)
{
    if (F* open = Live(form)) {
        open->ShowWindow();
        return open;
    }
    form = new F(args...);
    form->ShowWindow();
    return form;
}

template <class F>
void CloseIfOpen(const QPointer<F>& form)
{
    if (F* open = Live(form))
        open->CloseByProgram();
}

}  // namespace

Forms::Forms(std::unique_ptr<Модуль1::Clock> clock, std::unique_ptr<Модуль1::Random> random)
    : clock_(clock ? std::move(clock) : std::make_unique<Модуль1::SystemClock>()),
      random_(random ? std::move(random) : std::make_unique<Модуль1::StdRandom>())
{
    // Windows close on the way from the list to the results; only the exit
    // hot spot ends the program.
    QApplication::setQuitOnLastWindowClosed(false);
    // The default may be replaced through SetExit. The windows are closed first; exit then only
    // tells the event loop to stop.
    exit_ = [this] {
        CloseAll();
        QCoreApplication::exit(0);
    };
}

Forms::~Forms()
{
    // Windows already gone read as null here, and deleting null does nothing. The rest must go
    // now, while the clock and dialogs that they reach through their reference to this object
    // still exist.
    delete form1_.data();
    delete form2_.data();
    delete form3_.data();
    delete form4_.data();
    delete form5_.data();
    delete form6_.data();
    delete form7_.data();
}

void Forms::SetDialogs(Toolkit::Dialogs* dialogs)
{
    // The caller keeps ownership of its dialogs and must keep them alive while they are set here.
    dialogs_ = dialogs ? dialogs : &modalDialogs_;
}

void Forms::SetExit(std::function<void()> exit)
{
    exit_ = std::move(exit);
}

Form1* Forms::form1() const { return Live(form1_); }
Form2* Forms::form2() const { return Live(form2_); }
Form3* Forms::form3() const { return Live(form3_); }
Form4* Forms::form4() const { return Live(form4_); }
Form5* Forms::form5() const { return Live(form5_); }
Form6* Forms::form6() const { return Live(form6_); }
Form7* Forms::form7() const { return Live(form7_); }

void Forms::ShowForm1() { Open(form1_, *this); }
void Forms::ShowForm3() { Open(form3_); }
void Forms::ShowForm4() { Open(form4_); }
void Forms::ShowForm6() { Open(form6_); }
void Forms::ShowForm7() { Open(form7_); }

void Forms::PickTest(const QString& fileName)
{
    Form1* list = form1();
    if (!list)
        return;  // a second pick from a list already on its way out
    Модуль1::State().TestFileName = fileName;
    list->CloseByProgram();
    // The surname prompt is modal: let it run from the event loop, not from
    // inside the list's own mouse or key handler.
    QTimer::singleShot(0, this, &Forms::StartChosenTest);
}

void Forms::StartChosenTest()
{
    const Модуль1::LoadError error =
        Модуль1::StartTest(Модуль1::State(), *this, *clock_, *random_);
    // A failed start has already cost the user the list, so after the message it is opened again
    // for another pick.
    if (error) {
        MessageBox(error.message, kProgramTitle);
        ShowForm1();
    }
}

void Forms::Exit()
{
    // SetExit accepts an empty function, and calling one would throw std::bad_function_call.
    if (exit_)
        exit_();
}

void Forms::CloseAll()
{
    CloseTestWindow();
    CloseIfOpen(form1_);
    CloseIfOpen(form3_);
    CloseIfOpen(form4_);
    CloseIfOpen(form5_);
    CloseIfOpen(form6_);
    CloseIfOpen(form7_);
}

QString Forms::InputBox(const QString& prompt, const QString& title, const QString& defaultText)
{
    return dialogs_->InputBox(prompt, title, defaultText);
}

void Forms::MessageBox(const QString& text, const QString& title)
{
    dialogs_->MessageBox(text, title);
}

void Forms::ShowTestWindow()
{
    Open(form2_, *this);
}

void Forms::CloseTestWindow()
{
    if (Form2* test = form2()) {
        // The clock stops before the window closes, so no further tick can reach a test that is
        // ending.
        test->StopClock();
        test->CloseByProgram();
    }
}

void Forms::ShowResultsWindow()
{
    Open(form5_, *this);
}

void Forms::ResultNotLogged(const QString& line, const Модуль1::AppendOutcome& why)
{
    // The retry link lives in the results window, so that window must be open before this call;
    // without it the user gets the reason but no way to repeat the write.
    if (Form5* results = form5())
        results->ShowNotLogged(line, why);
    else
        MessageBox(why.message, kProgramTitle);
}
