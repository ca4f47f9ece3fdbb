// The tests running now across the lab: one row per live attempt.
#pragma once

#include "running.h"

#include <QAbstractTableModel>

#include <vector>

namespace velumar::journal {

enum RunningColumn {
    kRunAccount,
    kRunSurname,
    kRunTest,
    kRunNumber,
    kRunComputer,
    kRunQuestion,
    kRunBegun,
    kRunDeadline,
    kRunLeft,
    kRunLink,
    kRunColumns
};

class RunningModel : public QAbstractTableModel {
    Q_OBJECT
public:
    using QAbstractTableModel::QAbstractTableModel;

    // `now`: the lab's clock, for the time left.
    void SetRows(std::vector<RunningRow> rows, const QDateTime& now);
    const std::vector<RunningRow>& Rows() const { return rows_; }
    int Silent() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation o, int role) const override;

private:
    std::vector<RunningRow> rows_;
    QDateTime now_;
};

}  // namespace velumar::journal
