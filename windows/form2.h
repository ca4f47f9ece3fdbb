// The test window: the question, four answers on green bars, the position,
// the score, the clock and the help menu.
#pragma once

#include "interfaces.h"
#include "toolkit.h"

#include <array>

class Forms;
class QAction;
class QGroupBox;
class QMenu;
class QMenuBar;
class QTimer;

// moc reads only ASCII names in a list of base classes.
using LogicTestView = Модуль1::TestView;

class Form2 final : public Toolkit::Window, public LogicTestView {
    Q_OBJECT
public:
    explicit Form2(Forms& forms);

    QMenuBar* MenuBar;
    QMenu* help;
    QAction* About;
    QAction* spravka;
    QAction* zvonok;
    QAction* pam;
    // Everything below the menu bar.
    QWidget* Client;

    Toolkit::Label* Label1;
    QGroupBox* Frame1;
    std::array<Toolkit::Shape*, 4> Shape3;
    std::array<Toolkit::Label*, 4> Label2;
    Toolkit::Label* Label3;
    Toolkit::Label* Label8;
    Toolkit::ProgressBar* ProgressBar1;
    Toolkit::Label* Label4;
    Toolkit::Label* Label9;
    Toolkit::Label* Label7;
    Toolkit::Label* Label6;
    Toolkit::ProgressBar* ProgressBar2;
    Toolkit::Label* Label5;
    QTimer* Timer1;

    // One tick of the test clock; Timer1 runs it every 250 ms.
    void Timer1_Timer();
    void StopClock();

    // Модуль1::TestView
    void SetBarRange(Bar bar, float minimum, float maximum) override;
    void SetBarValue(Bar bar, float value) override;
    void SetQuestion(const QString& question, const std::array<QString, 4>& answers) override;
    void SetStatus(const QString& clock, const QString& flash, const QString& position,
                   const QString& correct) override;

private:
    void Form_Load();
    void Label2_Click(int index);
    void Label6_Click();
    Toolkit::ProgressBar* BarOf(Bar bar) const;

    Forms& forms_;
};
