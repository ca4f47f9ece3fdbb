// The test window: the question, four answers on green bars, the position,
// the score, the clock and the help menu. It shows what it is told and
// reports what the pupil does.
#pragma once

#include "answerkeys.h"
#include "sessiontypes.h"

#include "toolkit/window.h"

#include <QPointer>

#include <array>

class QAction;
class QGroupBox;
class QMenu;
class QMenuBar;
class QTimer;

namespace velumar {

class QuestionReader;

namespace toolkit {
class Label;
class ProgressBar;
class Shape;
}  // namespace toolkit

class TestWindow final : public toolkit::Window {
    Q_OBJECT
public:
    // Progress bars from 0 to the test's questions, the first question on screen.
    explicit TestWindow(const QuestionView& first);

    void ShowQuestion(const QuestionView& view);
    void ShowRightCount(int right);
    void ShowStatus(const Status& status);
    // Starts the 250 ms clock tick.
    void StartClock();
    void StopClock();
    // One tick now, as the timer would run it.
    void onTick();

    // Opens the help menu, as F10 does.
    void OpenMenu();
    // Opens the whole question and its answers to read, as F2 or a click on
    // the question does; brings it forward when it is open.
    void OpenReader();
    // The open reader, or nullptr.
    QuestionReader* reader() const;

signals:
    void answerClicked(int index);
    void ticked();
    void aboutRequested();
    void helpRequested();
    void hintRequested();
    void memoRequested();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void onQuestionsLeftClicked();
    void SayStatus(const Status& status);

    QuestionView shown_;
    QMenuBar* menuBar_;
    QMenu* helpMenu_;
    QWidget* client_;
    toolkit::Label* question_;
    QGroupBox* answerFrame_;
    std::array<toolkit::Shape*, 4> bars_;
    std::array<toolkit::Label*, 4> answers_;
    toolkit::Label* position_;
    toolkit::ProgressBar* positionBar_;
    toolkit::Label* right_;
    toolkit::Label* questionsLeft_;
    toolkit::ProgressBar* rightBar_;
    toolkit::Label* clock_;
    QTimer* timer_;
    AnswerKeys keys_;
    QPointer<QuestionReader> reader_;
};

}  // namespace velumar
