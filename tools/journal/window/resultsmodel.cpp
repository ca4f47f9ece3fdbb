/*
 * Serves the results table as a list of row numbers into a store the model does not own, so a new
 * filter replaces the list and a sort reorders it, with no result copied. SetRows has to come
 * first, since without a store the cells are empty and sort does nothing. Cell reads go through
 * RowAt, which keeps the last result it fetched.
 */
#include "resultsmodel.h"

#include "tables.h"

#include <QBrush>
#include <QPalette>

namespace velumar::journal {

void ResultsModel::SetRows(const RowStore* store, std::vector<quint32> rows)
{
    beginResetModel();
    store_ = store;
    rows_ = std::move(rows);
    // The same number may mean another result in the new store, so the kept copy must go.
    cachedRow_ = -1;
    // The order picked by an earlier sort is applied before the reset ends, so views meet the new
    // rows already sorted.
    if (store_ && sortColumn_ >= 0)
        store_->Sort(rows_, sortColumn_, sortOrder_);
    endResetModel();
}

int ResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kResultColumns;
}

const Result& ResultsModel::RowAt(int row) const
{
    // Compares store row numbers, not table positions; -1 matches none of them, as they are
    // unsigned.
    if (cachedRow_ != rows_[size_t(row)]) {
        cachedRow_ = rows_[size_t(row)];
        cached_ = store_->At(size_t(cachedRow_));
    }
    return cached_;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !store_ || index.row() >= rowCount())
        return {};
    const Result& r = RowAt(index.row());
    const QString& className = store_->ClassNames()[size_t(r.folder)];
    if (role == Qt::DisplayRole)
        return CellText(ResultCell(r, className, index.column()));
    if (role == Qt::TextAlignmentRole &&
        ResultCell(r, className, index.column()).kind == Cell::Kind::Number)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::ToolTipRole && r.source == Source::Legacy)
        return tr("Строка из старого журнала Itog.mp3: в ней только фамилия, оценка и время.");
    if (role == Qt::ForegroundRole && r.source == Source::Legacy)
        return QPalette().brush(QPalette::Disabled, QPalette::Text);
    return {};
}

QVariant ResultsModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kResultColumns)
        return ResultColumns()[section].title;
    return QAbstractTableModel::headerData(section, o, role);
}

void ResultsModel::sort(int column, Qt::SortOrder order)
{
    if (!store_ || column < 0 || column >= kResultColumns)
        return;
    sortColumn_ = column;
    sortOrder_ = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    store_->Sort(rows_, column, order);
    cachedRow_ = -1;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace velumar::journal
