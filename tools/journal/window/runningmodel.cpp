/*
 * Shows the live attempts as table cells, drawn from a list and a clock reading that SetRows
 * replaces together. A refresh that brings the same attempts in the same order only repaints, so
 * the teacher's selection survives; otherwise the whole model is reset. An attempt whose computer
 * has gone silent is marked in the link column by an icon, colour, bold type and a tooltip saying
 * what to do.
 */
#include "runningmodel.h"

#include <QApplication>
#include <QBrush>
#include <QColor>
#include <QFont>
#include <QIcon>
#include <QStyle>

#include <algorithm>

namespace velumar::journal {

namespace {

// The time alone today; a test left on a dead PC since another day says its date.
QString LocalTime(const QDateTime& t)
{
    const QDateTime local = t.toLocalTime();
    return local.toString(local.date() == QDate::currentDate() ? QStringLiteral("HH:mm")
                                                               : QStringLiteral("dd.MM HH:mm"));
}

}  // namespace

void RunningModel::SetRows(std::vector<RunningRow> rows, const QDateTime& now)
{
    // The same attempts as before: the cells change, the selection stays.
    const bool same =
        rows.size() == rows_.size() &&
        std::equal(rows.begin(), rows.end(), rows_.begin(),
                   [](const RunningRow& a, const RunningRow& b) { return a.attempt == b.attempt; });
    // Order counts too: attempts 7, 9 followed by 7, 9 are updated in place, while 9, 7 or 7 alone
    // cause a reset.
    if (same) {
        rows_ = std::move(rows);
        now_ = now;
        // An empty table has no last row to build the closing index from, so no signal is sent.
        if (!rows_.empty())
            emit dataChanged(index(0, 0), index(rowCount() - 1, kRunColumns - 1));
        return;
    }
    beginResetModel();
    rows_ = std::move(rows);
    now_ = now;
    endResetModel();
}

int RunningModel::Silent() const
{
    return static_cast<int>(std::count_if(rows_.begin(), rows_.end(), [](const RunningRow& r) {
        return r.link == RunningRow::Link::Silent;
    }));
}

int RunningModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int RunningModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kRunColumns;
}

QVariant RunningModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount())
        return {};
    const RunningRow& r = rows_[size_t(index.row())];
    const bool silent = r.link == RunningRow::Link::Silent;
    if (role == Qt::DisplayRole) {
        switch (index.column()) {
            case kRunAccount:
                return r.account;
            case kRunSurname:
                return r.surname;
            case kRunTest:
                return r.testName;
            case kRunNumber:
                return r.number;
            case kRunComputer:
                return r.computer;
            case kRunQuestion:
                // Until a question number above zero is known the cell stays blank; question 3 of
                // 20 reads "3 из 20".
                return r.question > 0 ? tr("%1 из %2").arg(r.question).arg(r.questions) : QString();
            case kRunBegun:
                return LocalTime(r.begunAt);
            case kRunDeadline:
                return LocalTime(Deadline(r));
            case kRunLeft:
                // Counted from the time given to SetRows, not from this PC's clock, so the figure
                // moves only when SetRows is called again.
                return TimeLeftText(r, now_);
            case kRunLink:
                return LinkText(r.link);
        }
        // Display requests end here even for an unknown column; the roles below only dress up
        // single columns.
        return {};
    }
    if (role == Qt::TextAlignmentRole && index.column() == kRunNumber)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    if (role == Qt::DecorationRole && index.column() == kRunLink && silent)
        return QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning);
    if (role == Qt::ForegroundRole && silent && index.column() == kRunLink)
        return QBrush(QColor(0xb0, 0x10, 0x10));
    if (role == Qt::FontRole && silent && index.column() == kRunLink) {
        QFont bold;
        bold.setBold(true);
        return bold;
    }
    if (role == Qt::ToolTipRole && index.column() == kRunLink) {
        switch (r.link) {
            case RunningRow::Link::Silent:
                return tr("База давно не слышала компьютер %1: тест идёт на нём без базы, или "
                          "компьютер выключен. Если ученик не может продолжить на нём, "
                          "освободите тест.")
                    .arg(r.computer);
            case RunningRow::Link::Left:
                return tr("Тест не занят ни одним компьютером: ученик продолжит его на любом.");
            case RunningRow::Link::Heard:
                // A computer that is heard needs no explanation: control drops to the empty value
                // at the end.
                break;
        }
    }
    if (role == Qt::ToolTipRole && index.column() == kRunSurname && r.surname.isEmpty())
        return tr("Фамилия будет видна после первого сохранения теста в базе.");
    return {};
}

QVariant RunningModel::headerData(int section, Qt::Orientation o, int role) const
{
    // The order must follow RunningColumn, since the section number picks the title. A column
    // added there without a title here would leave a null pointer in the last place.
    static const char* const titles[kRunColumns] = {
        "Учётная запись", "Фамилия", "Тест", "Попытка",  "Компьютер",
        "Вопрос",         "Начат",   "Срок", "Осталось", "Состояние",
    };
    if (o == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kRunColumns)
        return tr(titles[section]);
    return QAbstractTableModel::headerData(section, o, role);
}

}  // namespace velumar::journal
