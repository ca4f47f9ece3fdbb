// The results window: the pupil's figures beside the farewell picture, the
// recount, and the exit hot spot.
#pragma once

#include "sessiontypes.h"

#include "toolkit/window.h"

#include <array>

namespace velumar {

namespace toolkit {
class Label;
}

class ResultsWindow final : public toolkit::Window {
    Q_OBJECT
public:
    explicit ResultsWindow(const Result& result);

    // The log is locked and the line waits for it: "записываю результат…".
    void ShowRecording();
    // The result line could not be written: say why and offer to try again.
    void ShowNotLogged(const QString& reason);
    // The line is in the log now; where a wait or a failure was shown, so is this.
    void ShowLogged();
    // Questions asked, as read back from the window for the recount.
    int askedCount() const { return askedCount_; }

signals:
    void exitRequested();
    void logAgainRequested();

private:
    void onRecountClicked();

    int total_;
    int right_;
    int askedCount_ = 0;
    toolkit::Label* exitSpot_;
    toolkit::Label* surname_;
    toolkit::Label* grade_;
    toolkit::Label* asked_;
    toolkit::Label* recount_;
    // Shown only while the result line is not in the log yet, and once it is
    // after a wait.
    toolkit::Label* notLoggedReason_;
    toolkit::Label* logAgain_;
};

}  // namespace velumar
