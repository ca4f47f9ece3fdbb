// The test's questions in a list, with the buttons that add, copy, delete
// and move one; what they do is left to the window, which keeps the undo.
#pragma once

#include <QWidget>

class QListView;

namespace editor {

class QuestionListModel;

class QuestionListPane final : public QWidget {
    Q_OBJECT
public:
    QuestionListPane(QuestionListModel* model, QWidget* parent);

    QListView* view() const { return view_; }

signals:
    void addAsked();
    void duplicateAsked();
    void deleteAsked();
    void moveAsked(int by);

private:
    QListView* view_;
};

}  // namespace editor
