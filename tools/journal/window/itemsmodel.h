// The per-question table of one test version.
#pragma once

#include "stats.h"
#include "tables.h"

#include <QAbstractTableModel>
#include <QStringList>

namespace velumar::journal {

// Read-only; its contents change only through SetStats and Clear.
class ItemsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // Question texts are looked up by position minus one, so the list must be in test order.
    void SetStats(const TestStats& stats, const QStringList& questionTexts);
    void Clear();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    // Section 0 is kItemPosition, which is 2, so section 1 becomes 3, kItemText.
    int ColumnOf(int section) const { return section + kItemPosition; }

    TestStats stats_;
    QStringList texts_;
};

}  // namespace velumar::journal
