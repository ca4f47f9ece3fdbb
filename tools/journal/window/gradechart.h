// How many pupils got each grade, as bars.
#pragma once

#include <QChartView>

#include <array>

class QBarSet;
class QValueAxis;

namespace velumar::journal {

class GradeChart : public QChartView {
    Q_OBJECT
public:
    explicit GradeChart(QWidget* parent = nullptr);

    // Counts of the grades 2, 3, 4 and 5.
    void SetCounts(const std::array<int, 4>& counts, const QString& title);
    const std::array<int, 4>& Counts() const { return counts_; }

private:
    QBarSet* bars_;
    QValueAxis* axisY_;
    std::array<int, 4> counts_{};
};

}  // namespace velumar::journal
