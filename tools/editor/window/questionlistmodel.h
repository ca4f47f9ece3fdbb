// The list of questions beside the one being edited: its number, the start of
// its text, a mark where a check fails. Rows are dragged to move a question;
// the move itself is left to whoever keeps the undo stack.
#pragma once

#include "checks.h"
#include "document.h"

#include <QAbstractListModel>

#include <vector>

namespace editor {

class QuestionListModel final : public QAbstractListModel {
    Q_OBJECT
public:
    explicit QuestionListModel(const TestDocument* document, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    Qt::DropActions supportedDropActions() const override { return Qt::MoveAction; }
    QStringList mimeTypes() const override;
    QMimeData* mimeData(const QModelIndexList& indexes) const override;
    bool dropMimeData(const QMimeData* data, Qt::DropAction action, int row, int column,
                      const QModelIndex& parent) override;

    // The document changed under the model: rows inserted, removed, moved.
    void Inserted(int index);
    void Removed(int index);
    void Moved(int from, int to);
    void Reset();
    // The question's text or its problems changed.
    void Changed(int index, QList<Problem> problems);
    const QList<Problem>& ProblemsOf(int index) const;

signals:
    // A row dragged from `from` to stand at `to` (both before the move).
    void moveRequested(int from, int to);

private:
    const TestDocument* document_;
    std::vector<QList<Problem>> problems_;
};

}  // namespace editor
