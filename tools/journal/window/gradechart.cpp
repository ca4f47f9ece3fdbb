#include "gradechart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QValueAxis>

#include <algorithm>

namespace velumar::journal {

GradeChart::GradeChart(QWidget* parent)
    : QChartView(parent), bars_(new QBarSet(tr("Учеников"))), axisY_(new QValueAxis)
{
    setObjectName(QStringLiteral("chart"));
    auto* chart = new QChart;
    auto* series = new QBarSeries;
    bars_->setColor(QColor(0x3b7dd8));
    bars_->setLabelColor(Qt::black);
    *bars_ << 0 << 0 << 0 << 0;
    series->append(bars_);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    chart->addSeries(series);
    auto* axisX = new QBarCategoryAxis;
    axisX->append({QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")});
    axisX->setTitleText(tr("Оценка"));
    chart->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisX);
    axisY_->setLabelFormat(QStringLiteral("%d"));
    axisY_->setTitleText(tr("Учеников"));
    chart->addAxis(axisY_, Qt::AlignLeft);
    series->attachAxis(axisY_);
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(4, 4, 4, 4));
    setChart(chart);
    setRenderHint(QPainter::Antialiasing);
    setMinimumSize(260, 220);
}

void GradeChart::SetCounts(const std::array<int, 4>& counts, const QString& title)
{
    counts_ = counts;
    for (int i = 0; i < 4; ++i)
        bars_->replace(i, counts[i]);
    const int top = *std::max_element(counts.begin(), counts.end());
    // Whole ticks and a little headroom for the labels above the bars.
    const int max = std::max(4, top + 1 + top / 5);
    axisY_->setRange(0, max);
    axisY_->setTickCount(std::min(max, 5) + 1);
    axisY_->applyNiceNumbers();
    chart()->setTitle(title);
}

}  // namespace velumar::journal
