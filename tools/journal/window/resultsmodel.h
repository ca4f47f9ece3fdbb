// The results table: one row per pupil's result, over the loaded classes.
#pragma once

#include "rowstore.h"

#include <QAbstractTableModel>

#include <vector>

namespace velumar::journal {

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // `rows` number rows of `store`, which must outlive the model's use of them.
    void SetRows(const RowStore* store, std::vector<quint32> rows);
    const std::vector<quint32>& Rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    const Result& RowAt(int row) const;

    const RowStore* store_ = nullptr;
    std::vector<quint32> rows_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
    // The row last asked for: a view asks for every cell and role of a row in turn.
    mutable qint64 cachedRow_ = -1;
    mutable Result cached_;
};

}  // namespace velumar::journal
