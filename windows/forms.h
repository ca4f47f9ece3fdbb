// The seven windows of the program and the road from the test list to the
// results: the one place that opens and closes them.
#pragma once

#include "interfaces.h"
#include "toolkit.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <memory>

class Form1;
class Form2;
class Form3;
class Form4;
class Form5;
class Form6;
class Form7;

// moc reads only ASCII names in a list of base classes.
using LogicUi = Модуль1::Ui;

class Forms final : public QObject, public LogicUi {
    Q_OBJECT
public:
    // Without a clock or a generator the system ones are used.
    explicit Forms(std::unique_ptr<Модуль1::Clock> clock = nullptr,
                   std::unique_ptr<Модуль1::Random> random = nullptr);
    ~Forms() override;

    // nullptr: the real modal boxes.
    void SetDialogs(Toolkit::Dialogs* dialogs);
    // What the exit hot spot runs; by default every window closes and the
    // event loop ends.
    void SetExit(std::function<void()> exit);

    const Модуль1::Clock& Clock() const { return *clock_; }

    // Each window exists once: showing an open one brings it forward, showing
    // a closed one creates it anew and loads it again.
    void ShowForm1();
    void ShowForm3();
    void ShowForm4();
    void ShowForm6();
    void ShowForm7();

    // The test picked on the list: the list closes, then the test starts.
    void PickTest(const QString& fileName);
    // The exit hot spot.
    void Exit();
    // Closes every window of the program.
    void CloseAll();

    // The open windows, or nullptr.
    Form1* form1() const;
    Form2* form2() const;
    Form3* form3() const;
    Form4* form4() const;
    Form5* form5() const;
    Form6* form6() const;
    Form7* form7() const;

    // Модуль1::Ui
    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    void MessageBox(const QString& text, const QString& title) override;
    void ShowTestWindow() override;
    void CloseTestWindow() override;
    void ShowResultsWindow() override;
    void ResultNotLogged(const QString& line, const Модуль1::AppendOutcome& why) override;

private:
    void StartChosenTest();

    std::unique_ptr<Модуль1::Clock> clock_;
    std::unique_ptr<Модуль1::Random> random_;
    Toolkit::ModalDialogs modalDialogs_;
    Toolkit::Dialogs* dialogs_ = &modalDialogs_;
    std::function<void()> exit_;

    QPointer<Form1> form1_;
    QPointer<Form2> form2_;
    QPointer<Form3> form3_;
    QPointer<Form4> form4_;
    QPointer<Form5> form5_;
    QPointer<Form6> form6_;
    QPointer<Form7> form7_;
};
