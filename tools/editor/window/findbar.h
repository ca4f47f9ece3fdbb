// Finding a word in the test's questions and answers, from the current
// question on and round again from the first.
#pragma once

#include "document.h"

#include <QToolBar>

class QLineEdit;

namespace editor {

// The first question from `start` (going round) whose text or an answer
// holds `what`, whatever its case; -1 when none does.
int FindQuestion(const TestDocument& doc, const QString& what, int start);

class FindBar final : public QToolBar {
    Q_OBJECT
public:
    // `current` says which question is shown now (-1 for none).
    FindBar(const TestDocument* doc, std::function<int()> current, QWidget* parent);

    // Shows the bar with the cursor in it.
    void Open();
    // Looks for the words typed, from the question after the current one.
    void FindNext() { Find(true); }

signals:
    void found(int index);
    void said(const QString& message);

private:
    void Find(bool next);

    const TestDocument* doc_;
    std::function<int()> current_;
    QLineEdit* edit_;
};

}  // namespace editor
