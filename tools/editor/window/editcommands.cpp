/*
 * Undo steps that record enough of the test to run an edit both ways through an EditTarget. The
 * constructors change nothing; the edit happens in redo(), which QUndoStack::push() calls at once.
 * A step must therefore be built while the target is still in its state before the edit, and its
 * indexes hold because the stack replays steps in order. The target is not owned and has to
 * outlive the steps.
 */
#include "editcommands.h"

namespace editor {

PieceCommand::PieceCommand(EditTarget* target, int index, int piece, QString text)
    : target_(target),
      index_(index),
      piece_(piece),
      before_(PieceText(target->document().question(index), piece)),
      after_(std::move(text))
{
    // Follows the prefix of the undo and redo actions, hence the accusative: «Отменить правку
    // текста».
    setText(piece == kRightPiece ? QStringLiteral("выбор верного ответа")
                                 : QStringLiteral("правку текста"));
}

void PieceCommand::redo()
{
    target_->ApplyPiece(index_, piece_, after_);
}

void PieceCommand::undo()
{
    target_->ApplyPiece(index_, piece_, before_);
}

bool PieceCommand::mergeWith(const QUndoCommand* other)
{
    const auto* o = static_cast<const PieceCommand*>(other);
    // A choice of the right answer stays a step of its own, even when several follow each other.
    if (o->index_ != index_ || o->piece_ != piece_ || piece_ == kRightPiece)
        return false;
    // before_ stays, so "a" to "ab" and then "ab" to "abc" become one step from "a" to "abc".
    after_ = o->after_;
    // Typed back to what it was: no step at all, and the test is as saved.
    setObsolete(after_ == before_);
    return true;
}

InsertCommand::InsertCommand(EditTarget* target, int index, std::vector<Draft> drafts,
                             const QString& what)
    : target_(target), index_(index), drafts_(std::move(drafts))
{
    setText(what);
}

void InsertCommand::redo()
{
    for (size_t i = 0; i < drafts_.size(); ++i)
        target_->ApplyInsert(index_ + static_cast<int>(i), drafts_[i]);
}

void InsertCommand::undo()
{
    // Last one first, so the indexes still to come do not shift: three drafts put in at 4 leave
    // from 6, 5 and 4.
    for (size_t i = drafts_.size(); i > 0; --i)
        target_->ApplyRemove(index_ + static_cast<int>(i) - 1);
}

RemoveCommand::RemoveCommand(EditTarget* target, int index)
    : target_(target), index_(index), draft_(target->document().draft(index))
{
    setText(QStringLiteral("удаление вопроса"));
}

void RemoveCommand::redo()
{
    target_->ApplyRemove(index_);
}

void RemoveCommand::undo()
{
    target_->ApplyInsert(index_, draft_);
}

MoveCommand::MoveCommand(EditTarget* target, int from, int to)
    : target_(target), from_(from), to_(to)
{
    setText(QStringLiteral("перенос вопроса"));
}

void MoveCommand::redo()
{
    target_->ApplyMove(from_, to_);
}

void MoveCommand::undo()
{
    target_->ApplyMove(to_, from_);
}

EncodingCommand::EncodingCommand(EditTarget* target, velumar::TextEncoding encoding)
    : target_(target), before_(target->document().encoding()), after_(encoding)
{
    setText(QStringLiteral("смену кодировки"));
}

void EncodingCommand::redo()
{
    target_->ApplyEncoding(after_);
}

void EncodingCommand::undo()
{
    target_->ApplyEncoding(before_);
}

}  // namespace editor
