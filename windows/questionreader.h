// The whole question and its four answers as plain text, for reading what
// the test window shows cut short. Read only: answering stays with the test
// window, which opens this one (F2, or a click on the question).
#pragma once

#include "sessiontypes.h"

#include "toolkit/window.h"

class QPlainTextEdit;

namespace velumar {

class QuestionReader final : public toolkit::Window {
    Q_OBJECT
public:
    explicit QuestionReader(const QuestionView& view);

    // The question the test window now shows.
    void ShowQuestion(const QuestionView& view);
    QString Text() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPlainTextEdit* text_;
};

}  // namespace velumar
