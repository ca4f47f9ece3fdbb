// How many pupils got each grade, as bars.
#pragma once

#include <QChartView>

#include <array>

class QChart;

namespace velumar::journal {

class GradeChart : public QChartView {
    Q_OBJECT
public:
    explicit GradeChart(QWidget* parent = nullptr);

    // Counts of the grades 2, 3, 4 and 5.
    void SetCounts(const std::array<int, 4>& counts, const QString& title);
    const std::array<int, 4>& Counts() const { return counts_; }

    // Sets up `chart` as the bars of these counts (for the printed report too).
    static void Fill(QChart* chart, const std::array<int, 4>& counts, const QString& title);

private:
    std::array<int, 4> counts_{};
};

}  // namespace velumar::journal
