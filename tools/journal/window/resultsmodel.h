// The results table: one row per pupil's result, over the loaded classes.
#pragma once

#include "classroom.h"

#include <QAbstractTableModel>

#include <vector>

namespace velumar::journal {

class ResultsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // `rows` point into `room`, which must outlive the model's use of them.
    void SetRows(const Classroom* room, std::vector<const Result*> rows);
    const std::vector<const Result*>& Rows() const { return rows_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

private:
    const Classroom* room_ = nullptr;
    std::vector<const Result*> rows_;
    int sortColumn_ = -1;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};

}  // namespace velumar::journal
