// Every edit of the test as an undoable step.
#pragma once

#include "edittarget.h"

#include <QUndoCommand>

#include <vector>

namespace editor {

// Typing into one text: consecutive keystrokes in the same text are one step.
class PieceCommand final : public QUndoCommand {
public:
    PieceCommand(EditTarget* target, int index, int piece, QString text);
    void redo() override;
    void undo() override;
    int id() const override { return 1; }
    bool mergeWith(const QUndoCommand* other) override;

private:
    EditTarget* target_;
    int index_, piece_;
    QString before_, after_;
};

// New questions at `index`: added, duplicated or imported.
class InsertCommand final : public QUndoCommand {
public:
    InsertCommand(EditTarget* target, int index, std::vector<Draft> drafts, const QString& what);
    void redo() override;
    void undo() override;

private:
    EditTarget* target_;
    int index_;
    std::vector<Draft> drafts_;
};

class RemoveCommand final : public QUndoCommand {
public:
    RemoveCommand(EditTarget* target, int index);
    void redo() override;
    void undo() override;

private:
    EditTarget* target_;
    int index_;
    Draft draft_;
};

class MoveCommand final : public QUndoCommand {
public:
    MoveCommand(EditTarget* target, int from, int to);
    void redo() override;
    void undo() override;

private:
    EditTarget* target_;
    int from_, to_;
};

class EncodingCommand final : public QUndoCommand {
public:
    EncodingCommand(EditTarget* target, velumar::TextEncoding encoding);
    void redo() override;
    void undo() override;

private:
    EditTarget* target_;
    velumar::TextEncoding before_, after_;
};

}  // namespace editor
