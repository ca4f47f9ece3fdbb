#include "gradechart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QValueAxis>

#include <algorithm>

namespace velumar::journal {

GradeChart::GradeChart(QWidget* parent) : QChartView(parent)
{
    setObjectName(QStringLiteral("chart"));
    setChart(new QChart);
    setRenderHint(QPainter::Antialiasing);
    setMinimumSize(260, 220);
    SetCounts({}, tr("Оценки"));
}

void GradeChart::SetCounts(const std::array<int, 4>& counts, const QString& title)
{
    counts_ = counts;
    Fill(chart(), counts, title);
}

void GradeChart::Fill(QChart* chart, const std::array<int, 4>& counts, const QString& title)
{
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);  // hands the axis back to us
        delete axis;
    }
    auto* bars = new QBarSet(tr("Учеников"));
    bars->setColor(QColor(0x3b7dd8));
    bars->setLabelColor(Qt::black);
    for (int c : counts)
        *bars << c;
    auto* series = new QBarSeries;
    series->append(bars);
    series->setLabelsVisible(true);
    series->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    chart->addSeries(series);
    auto* axisX = new QBarCategoryAxis;
    axisX->append(
        {QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")});
    axisX->setTitleText(tr("Оценка"));
    chart->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisX);
    auto* axisY = new QValueAxis;
    const int top = *std::max_element(counts.begin(), counts.end());
    // Whole ticks, and headroom for the labels above the bars.
    const int max = std::max(4, top + 1 + top / 5);
    axisY->setRange(0, max);
    axisY->setTickCount(std::min(max, 5) + 1);
    axisY->applyNiceNumbers();
    axisY->setLabelFormat(QStringLiteral("%d"));
    axisY->setTitleText(tr("Учеников"));
    chart->addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisY);
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setTitle(title);
}

}  // namespace velumar::journal
