// The one-page class report: the test's figures, the chart and the flagged questions.
#pragma once

#include "stats.h"

#include <QString>
#include <QStringList>

class QPaintDevice;

namespace velumar::journal {

struct ClassReport {
    QString title;     // e.g. "Дроби, 7А"
    QString subtitle;  // the filter in words
    TestStats stats;
    QStringList questionTexts;

    // Paints the report on one page of `device` (a printer or a PDF writer).
    void Paint(QPaintDevice& device) const;
    // Saves it as PDF; a Russian error text, empty on success.
    QString SavePdf(const QString& path) const;
};

}  // namespace velumar::journal
