/*
 * Serves the results table from a vector of pointers to results that live in the classroom. Cell
 * contents are not stored: data() asks ResultCell for the value each time a view needs it, and
 * sort() asks for the same values as its keys. Sorting reorders the pointers themselves, so Rows()
 * returns them in the order on screen. The last column and direction sorted by are remembered, and
 * SetRows applies them again to new rows.
 */
#include "resultsmodel.h"

#include "tables.h"

#include <QBrush>
#include <QCollator>
#include <QPalette>

#include <algorithm>

namespace velumar::journal {

namespace {

// Empty cells sort last both ways; numbers and dates by value, texts by locale.
int Compare(const Cell& a, const Cell& b, const QCollator& collator)
{
    if (a.kind != b.kind)
        return a.kind == Cell::Kind::Empty ? 1 : b.kind == Cell::Kind::Empty ? -1 : 0;
    switch (a.kind) {
        case Cell::Kind::Number:
            return a.number < b.number ? -1 : a.number > b.number ? 1 : 0;
        case Cell::Kind::DateTime:
            return a.when < b.when ? -1 : a.when > b.when ? 1 : 0;
        case Cell::Kind::Text:
            return collator.compare(a.text, b.text);
        case Cell::Kind::Empty:
            return 0;
    }
    return 0;
}

}  // namespace

void ResultsModel::SetRows(const Classroom* room, std::vector<const Result*> rows)
{
    // The room and the rows change together between begin and end, so no view reads new pointers
    // against the old room.
    beginResetModel();
    room_ = room;
    rows_ = std::move(rows);
    endResetModel();
    // sortColumn_ stays -1 until the first accepted sort; until then rows keep the order in which
    // they were given.
    if (sortColumn_ >= 0)
        sort(sortColumn_, sortOrder_);
}

int ResultsModel::rowCount(const QModelIndex& parent) const
{
    // A valid parent means a cell, and cells in a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ResultsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kResultColumns;
}

QVariant ResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || !room_ || index.row() >= rowCount())
        return {};
    const Result& r = *rows_[index.row()];
    if (role == Qt::DisplayRole)
        return CellText(ResultCell(r, *room_, index.column()));
    if (role == Qt::TextAlignmentRole &&
        ResultCell(r, *room_, index.column()).kind == Cell::Kind::Number)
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
    // Row headers fall through to Qt's default, which numbers them from 1.
    return QAbstractTableModel::headerData(section, o, role);
}

void ResultsModel::sort(int column, Qt::SortOrder order)
{
    if (!room_ || column < 0 || column >= kResultColumns)
        return;
    sortColumn_ = column;
    sortOrder_ = order;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Keys are computed once per row here rather than again in each comparison.
    std::vector<std::pair<Cell, const Result*>> keyed;
    keyed.reserve(rows_.size());
    for (const Result* r : rows_)
        keyed.emplace_back(ResultCell(*r, *room_, column), r);
    QCollator collator(QLocale(QLocale::Russian, QLocale::Russia));
    collator.setNumericMode(true);  // "Ученик2" before "Ученик10"
    // Stable, so rows with equal keys keep their previous order: sort by one column, then by
    // another, and the first still orders the ties.
    std::stable_sort(keyed.begin(), keyed.end(), [order, &collator](const auto& a, const auto& b) {
        // Emptiness is settled before the direction is applied. Cells 5, empty, 3 become 3, 5,
        // empty ascending and 5, 3, empty descending.
        if ((a.first.kind == Cell::Kind::Empty) != (b.first.kind == Cell::Kind::Empty))
            return b.first.kind == Cell::Kind::Empty;
        const int c = Compare(a.first, b.first, collator);
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    for (size_t i = 0; i < keyed.size(); ++i)
        rows_[i] = keyed[i].second;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

}  // namespace velumar::journal
