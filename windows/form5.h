// The results window: the pupil's figures beside the farewell picture, the
// recount, and the exit hot spot.
#pragma once

#include "toolkit.h"

#include <array>
#include <cstdint>

class Forms;
class QSvgWidget;
namespace Модуль1 {
struct AppendOutcome;
}

class Form5 final : public Toolkit::Window {
    Q_OBJECT
public:
    explicit Form5(Forms& forms);

    QSvgWidget* Image1;
    Toolkit::Label* Label1;
    Toolkit::Label* Label2;
    std::array<Toolkit::Label*, 6> Label3;
    std::array<Toolkit::Label*, 6> Label4;
    Toolkit::Label* Label5;
    Toolkit::Label* Label6;
    // Shown only while the result line is not in the log yet.
    Toolkit::Label* RetryReason;
    Toolkit::Label* RetryLink;

    // Questions asked, as read back for the recount.
    int16_t AskedCount = 0;

    // The result line could not be written: say why and offer to try again
    // with the same line.
    void ShowNotLogged(const QString& line, const Модуль1::AppendOutcome& why);

private:
    void Form_Load();
    void Label1_Click();
    void Label6_Click();
    void RetryLink_Click();

    Forms& forms_;
    QString unloggedLine_;
};
