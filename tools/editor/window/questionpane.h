// The question being edited: its text, four answers with the right one
// marked, and what the checks say of it and of the test. It shows what it is
// given and reports what the teacher types; the document is kept elsewhere.
#pragma once

#include "checks.h"
#include "test.h"

#include <QScrollArea>

#include <array>

class QAction;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QRadioButton;

namespace editor {

class QuestionPane final : public QScrollArea {
    Q_OBJECT
public:
    explicit QuestionPane(QWidget* parent = nullptr);

    // Question `position` of `total` with its problems; null: the test has none.
    void ShowQuestion(const velumar::Question* question, int position, int total,
                      const QList<Problem>& problems);
    // What the checks say of the whole test.
    void ShowTestProblems(const QList<Problem>& problems);
    // Puts the cursor in a piece: 0 the text, 1-4 an answer, 5 the right answer.
    void FocusPiece(int piece);
    // The window's undo and redo, which the fields' right-click menus offer
    // in place of their own.
    void UseUndo(QAction* undo, QAction* redo);

signals:
    void typed(int piece, const QString& text);
    void rightChosen(int number);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAction* undo_ = nullptr;
    QAction* redo_ = nullptr;
    bool showing_ = false;  // filling the fields: their signals are not the teacher's
    int right_ = 0;
    QLabel* heading_;
    QPlainTextEdit* text_;
    std::array<QLineEdit*, 4> answers_{};
    std::array<QRadioButton*, 4> rights_{};
    QButtonGroup* rightGroup_;
    QLabel* rightNote_;
    QLabel* problems_;
    QLabel* testProblems_;
};

}  // namespace editor
