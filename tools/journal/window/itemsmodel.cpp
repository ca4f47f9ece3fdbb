/*
 * Feeds the per-question table from one set of test statistics and the matching question texts.
 * SetStats replaces both together under a model reset, and Clear does the same with empty values.
 * Sections on screen are shifted against the ItemColumn enum, so data and headerData translate
 * them first and then take cell texts and titles from the shared table code.
 */
#include "itemsmodel.h"

#include "tables.h"

#include <QColor>

namespace velumar::journal {

void ItemsModel::SetStats(const TestStats& stats, const QStringList& questionTexts)
{
    // Attached views drop their indexes at the reset, so none is left pointing at a row the new
    // statistics lack.
    beginResetModel();
    stats_ = stats;
    texts_ = questionTexts;
    endResetModel();
}

void ItemsModel::Clear()
{
    SetStats({}, {});
}

int ItemsModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(stats_.items.size());
}

// 13 enum values less the two leading ones leave 11 sections, 0 to 10.
int ItemsModel::columnCount(const QModelIndex& parent) const
{
    // The test and its version are chosen above the table; they are not columns here.
    return parent.isValid() ? 0 : kItemColumns - kItemPosition;
}

QVariant ItemsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const ItemStats& it = stats_.items[index.row()];
    const int column = ColumnOf(index.column());
    const bool noise = it.flags & TooFewAnswers;
    if (role == Qt::DisplayRole) {
        // Too few answers: the counts are facts, the shares would be noise.
        if (noise && (column == kItemFacility || column == kItemDiscrimination))
            return QString();
        // An index outside the list yields the fallback, so a question without a text still gets
        // its row with figures.
        const QString text =
            texts_.value(it.position - 1, tr("(текст недоступен: файл теста с тех пор изменён)"));
        return CellText(ItemCell(stats_, it, text, column));
    }
    // The whole text, for when the column is too narrow to show it.
    if (role == Qt::ToolTipRole && column == kItemText)
        return texts_.value(it.position - 1);
    if (role == Qt::ToolTipRole && column == kItemNotes)
        return FlagText(it);
    if (role == Qt::TextAlignmentRole && column != kItemText && column != kItemNotes)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    // KeyInDoubt takes the red shade even when other flags are set too; the other three share the
    // yellow one. Rows with too few answers stay uncoloured.
    if (role == Qt::BackgroundRole && column == kItemNotes && !noise &&
        (it.flags & (TooEasy | TooHard | PoorlyDiscriminating | KeyInDoubt)))
        return QColor(it.flags & KeyInDoubt ? 0xf8d0d0 : 0xfbeecb);
    return {};
}

QVariant ItemsModel::headerData(int section, Qt::Orientation o, int role) const
{
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < columnCount())
        return ItemColumns()[ColumnOf(section)].title;
    if (o == Qt::Horizontal && role == Qt::ToolTipRole && ColumnOf(section) == kItemDiscrimination)
        return tr(
            "Насколько чаще на вопрос верно отвечают те, кто хорошо написал остальной тест "
            "(от -1 до 1; ниже 0,2 — плохо)");
    return QAbstractTableModel::headerData(section, o, role);
}

}  // namespace velumar::journal
