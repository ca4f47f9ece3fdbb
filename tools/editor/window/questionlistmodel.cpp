/*
 * Presents the document's questions as a flat list and turns a drag into a request to move one.
 * Texts and the row count are read live from the document, while the problems of each row are kept
 * here in a parallel vector. Inserted, Removed, Moved and Reset therefore have to follow every
 * change of the document's rows, or marks would stand beside the wrong questions. Changed then
 * supplies a row's fresh problems. A drop alters nothing itself: it emits moveRequested, and the
 * rows shift when Moved is called.
 */
#include "questionlistmodel.h"

#include <QApplication>
#include <QIcon>
#include <QMimeData>
#include <QPixmap>
#include <QStyle>

namespace editor {

namespace {

const QString kMime = QStringLiteral("application/x-velumar-question-row");
// The limit includes the ellipsis: a text of 61 characters becomes 59 plus the ellipsis, one of 60
// stays whole.
constexpr int kShownChars = 60;

}  // namespace

QuestionListModel::QuestionListModel(const TestDocument* document, QObject* parent)
    : QAbstractListModel(parent), document_(document)
{
    // Gives every question already in the document an empty problem list.
    Reset();
}

int QuestionListModel::rowCount(const QModelIndex& parent) const
{
    // A flat list: only the invisible root has rows.
    return parent.isValid() ? 0 : document_->count();
}

QVariant QuestionListModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= document_->count())
        return {};
    const int row = index.row();
    const QList<Problem>& problems = ProblemsOf(row);
    switch (role) {
        case Qt::DisplayRole: {
            // Line breaks and runs of blanks become single spaces, so a long question still fits
            // on one row.
            QString text = document_->question(row).text.simplified();
            if (text.isEmpty())
                text = QStringLiteral("(пустой вопрос)");
            else if (text.size() > kShownChars)
                text = text.left(kShownChars - 1) + QChar(0x2026);
            return QStringLiteral("%1. %2").arg(row + 1).arg(text);
        }
        case Qt::DecorationRole:
            if (problems.isEmpty()) {
                // A blank of the mark's size keeps every row's text in one column.
                static const QIcon blank = [] {
                    QPixmap p(16, 16);
                    p.fill(Qt::transparent);
                    return QIcon(p);
                }();
                return blank;
            }
            // One error among the problems is enough for the critical mark; otherwise it is a
            // warning.
            return QApplication::style()->standardIcon(
                HasError(problems) ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning);
        case Qt::ToolTipRole: {
            QStringList lines;
            for (const Problem& p : problems) {
                // Repeated problems are left out of the tooltip, though they still count for the
                // icon and for the spoken number below.
                if (!p.repeated)
                    lines.append(p.text);
            }
            return lines.join(u'\n');
        }
        case Qt::AccessibleDescriptionRole:
            return problems.isEmpty() ? QStringLiteral("в порядке")
                                      : QStringLiteral("есть замечания: %1").arg(problems.size());
        default:
            return {};
    }
}

Qt::ItemFlags QuestionListModel::flags(const QModelIndex& index) const
{
    // Only the root accepts drops, so a question can land between rows but never on top of
    // another.
    const Qt::ItemFlags base = QAbstractListModel::flags(index);
    if (!index.isValid())
        return base | Qt::ItemIsDropEnabled;
    return (base | Qt::ItemIsDragEnabled) & ~Qt::ItemIsDropEnabled;
}

QStringList QuestionListModel::mimeTypes() const
{
    return {kMime};
}

QMimeData* QuestionListModel::mimeData(const QModelIndexList& indexes) const
{
    if (indexes.isEmpty())
        return nullptr;
    auto* data = new QMimeData;
    // The row travels as decimal text, and only the first index is sent: one question moves at a
    // time.
    data->setData(kMime, QByteArray::number(indexes.first().row()));
    return data;
}

bool QuestionListModel::dropMimeData(const QMimeData* data, Qt::DropAction action, int row,
                                     int /*column*/, const QModelIndex& parent)
{
    if (action != Qt::MoveAction || !data->hasFormat(kMime))
        return false;
    bool ok = false;
    const int from = data->data(kMime).toInt(&ok);
    if (!ok || from < 0 || from >= document_->count())
        return false;
    // Qt passes the gap as the row it precedes, or -1 when the drop is not between rows; without a
    // valid parent that means the end of the list.
    int to = row >= 0 ? row : parent.isValid() ? parent.row() : document_->count();
    // Dropped below itself: the rows above close up when it leaves.
    if (to > from)
        --to;
    // With five rows, dragging row 1 into the gap before row 3 gives 2 after the step above. The
    // gaps just before and just after row 1 both give 1, so nothing is requested.
    if (to != from)
        emit moveRequested(from, to);
    // The move is done (or not) by the undo stack: no row is to be removed here.
    return false;
}

void QuestionListModel::Inserted(int index)
{
    beginInsertRows({}, index, index);
    // The new row has no problems until Changed is called for it.
    problems_.insert(problems_.begin() + index, QList<Problem>());
    endInsertRows();
}

void QuestionListModel::Removed(int index)
{
    beginRemoveRows({}, index, index);
    problems_.erase(problems_.begin() + index);
    endRemoveRows();
}

void QuestionListModel::Moved(int from, int to)
{
    // beginMoveRows wants the gap as numbered before the move, so a move down from 1 to 3 passes
    // 4. It refuses a move onto the same place, so from and to must differ.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    QList<Problem> p = std::move(problems_[static_cast<size_t>(from)]);
    problems_.erase(problems_.begin() + from);
    // Here `to` is the place after removal: moving B from 1 to 3 in A B C D leaves A C D, and
    // inserting at 3 gives A C D B.
    problems_.insert(problems_.begin() + to, std::move(p));
    endMoveRows();
}

void QuestionListModel::Reset()
{
    beginResetModel();
    // All earlier problems are dropped; each row needs Changed again to get its mark back.
    problems_.assign(static_cast<size_t>(document_->count()), QList<Problem>());
    endResetModel();
}

void QuestionListModel::Changed(int index, QList<Problem> problems)
{
    // Unlike ProblemsOf this does not check the index, which must be an existing row.
    problems_[static_cast<size_t>(index)] = std::move(problems);
    emit dataChanged(this->index(index), this->index(index));
}

const QList<Problem>& QuestionListModel::ProblemsOf(int index) const
{
    // A shared empty list, so that a reference can be returned for a row out of range.
    static const QList<Problem> none;
    return index >= 0 && static_cast<size_t>(index) < problems_.size()
               ? problems_[static_cast<size_t>(index)]
               : none;
}

}  // namespace editor
