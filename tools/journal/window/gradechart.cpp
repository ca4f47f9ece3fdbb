#include "gradechart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QValueAxis>

#include <algorithm>

namespace velumar::journal {

// Given its chart at once: one set later would leave the view's own first
// chart to nobody.
GradeChart::GradeChart(QWidget* parent) : QChartView(new QChart, parent)
{
    setObjectName(QStringLiteral("chart"));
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
    // The axis limit follows from the tallest bar: 20 pupils give 20 + 1 + 4 = 25, while an empty
    // chart still gets 4.
    const int top = *std::max_element(counts.begin(), counts.end());
    // Whole ticks, and headroom for the labels above the bars.
    const int max = std::max(4, top + 1 + top / 5);
    // A chart filled before takes the new figures in place: series taken
    // out and put back leave the bars' label items behind.
    const QList<QAbstractSeries*> shown = chart->series();
    // The in-place path needs exactly one bar series with one set and one vertical value axis; a
    // chart in any other state is rebuilt.
    const auto* series = shown.size() == 1 ? qobject_cast<QBarSeries*>(shown.front()) : nullptr;
    const QList<QAbstractAxis*> vertical = chart->axes(Qt::Vertical);
    auto* axisY = vertical.size() == 1 ? qobject_cast<QValueAxis*>(vertical.front()) : nullptr;
    if (series && series->count() == 1 && axisY) {
        QBarSet* bars = series->barSets().front();
        for (int i = 0; i < 4; ++i)
            bars->replace(i, counts[static_cast<size_t>(i)]);
        axisY->setRange(0, max);
        // One tick more than intervals: a limit of 4 gives 5 ticks, a limit of 25 gives 6, five
        // pupils apart.
        axisY->setTickCount(std::min(max, 5) + 1);
        axisY->applyNiceNumbers();
        chart->setTitle(title);
        return;
    }
    // Deletes the old series; a newly made chart has nothing to remove here.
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
    auto* made = new QBarSeries;
    made->append(bars);
    made->setLabelsVisible(true);
    made->setLabelsPosition(QAbstractBarSeries::LabelsOutsideEnd);
    // The series and an axis must both belong to the chart before attachAxis can join them.
    chart->addSeries(made);
    auto* axisX = new QBarCategoryAxis;
    axisX->append(
        {QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5")});
    axisX->setTitleText(tr("Оценка"));
    chart->addAxis(axisX, Qt::AlignBottom);
    made->attachAxis(axisX);
    axisY = new QValueAxis;
    axisY->setRange(0, max);
    axisY->setTickCount(std::min(max, 5) + 1);
    axisY->applyNiceNumbers();
    axisY->setLabelFormat(QStringLiteral("%d"));
    axisY->setTitleText(tr("Учеников"));
    chart->addAxis(axisY, Qt::AlignLeft);
    made->attachAxis(axisY);
    chart->legend()->hide();
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->setTitle(title);
}

}  // namespace velumar::journal
