/*
 * Lays out a class's results on a single page and saves it as an A4 PDF. Paint works down the page
 * with one running position: title, subtitle, summary lines, grade chart, then the flagged
 * questions that still fit. SavePdf opens the output first, lets Paint draw into a PDF writer over
 * it, and commits only after the data has been flushed.
 */
#include "classreport.h"

#include "besidefile.h"

#include "figures.h"
#include "gradechart.h"

#include <QChart>
#include <QFile>
#include <QGraphicsScene>
#include <QPainter>
#include <QPdfWriter>

#include <cerrno>

namespace velumar::journal {

void ClassReport::Paint(QPaintDevice& device) const
{
    QPainter p(&device);
    const QRect page = p.viewport();
    // Device units per millimetre: at 150 dpi this is about 5.9, so the 15 mm margin becomes 88
    // units.
    const double mm = device.logicalDpiX() / 25.4;
    const int margin = int(15 * mm);
    const QRect area = page.adjusted(margin, margin, -margin, -margin);
    int y = area.top();

    constexpr int kFlags = Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop;
    auto font = [&](double pt, bool bold) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(pt);
        f.setBold(bold);
        p.setFont(f);
    };
    // The height `s` takes, wrapped to the width of the page.
    auto height = [&](const QString& s) {
        return p.boundingRect(QRect(area.left(), 0, area.width(), area.height()), kFlags, s)
            .height();
    };
    // The font is set before measuring, because `height` uses whatever font the painter holds. `y`
    // ends 2 mm below the text, ready for the next block.
    auto text = [&](const QString& s, double pt, bool bold) {
        font(pt, bold);
        const int h = height(s);
        p.drawText(QRect(area.left(), y, area.width(), h), kFlags, s);
        y += h + int(2 * mm);
    };
    text(title, 16, true);
    text(subtitle, 10, false);
    for (const QString& line : SummaryLines(stats))
        text(line, 11, false);

    {
        // A chart of its own, laid out for the page rather than for the window.
        QGraphicsScene scene;
        // addItem hands the chart to the scene, which deletes it at the end of this block.
        auto* chart = new QChart;
        GradeChart::Fill(chart, stats.grades, QString());
        chart->resize(640, 360);
        scene.addItem(chart);
        // Same 640:360 shape as the chart, so keeping the aspect ratio leaves no empty bands: a
        // width of 1000 gives a height of 562.
        const QRect target(area.left(), y, area.width(), int(area.width() * 360.0 / 640));
        scene.render(&p, QRectF(target), QRectF(0, 0, 640, 360), Qt::KeepAspectRatio);
        y += target.height() + int(4 * mm);
    }

    QStringList flagged;
    if (!stats.tooFew)
        for (const ItemStats& it : stats.items) {
            // A question with too few answers is left out even if it carries other flags as well.
            if (!it.flags || (it.flags & TooFewAnswers))
                continue;
            // Positions count from 1, the texts from 0; a missing text comes out empty. The last
            // two strings go in by one arg call, so a "%3" inside a question's text is not taken
            // for a placeholder.
            flagged << QStringLiteral("№%1 %2 — %3")
                           .arg(it.position)
                           .arg(Abridged(questionTexts.value(it.position - 1), 90), FlagText(it));
        }
    if (flagged.isEmpty())
        return;
    text(QStringLiteral("Вопросы, на которые стоит взглянуть:"), 11, true);
    // As many as the page holds, with room left for the line that counts the rest.
    font(9, false);
    const int rest = height(QStringLiteral("…")) + int(2 * mm);
    for (qsizetype i = 0; i < flagged.size(); ++i) {
        const bool last = i + 1 == flagged.size();
        // Each line but the last must leave room for the closing count. If the fourth of five does
        // not fit, i is 3 and the count says 2.
        if (y + height(flagged[i]) + (last ? 0 : rest) > area.bottom()) {
            text(QStringLiteral("…и ещё %1 — полный список в таблице вопросов.")
                     .arg(flagged.size() - i),
                 9, false);
            return;
        }
        text(flagged[i], 9, false);
    }
}

QString ClassReport::SavePdf(const QString& path) const
{
    Beside file(path);
    if (const QString error = file.Open(); !error.isEmpty())
        return error;
    QFile out;
    // DontCloseHandle leaves the descriptor open for `file`, which still needs it after `out` is
    // closed.
    if (!out.open(file.Descriptor(), QIODevice::WriteOnly, QFileDevice::DontCloseHandle))
        return file.Failed(EBADF);
    {
        // The writer goes out of scope before the flush below, so its output has all reached `out`
        // by then.
        QPdfWriter writer(&out);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(150);
        writer.setTitle(title);
        Paint(writer);
    }
    if (!out.flush())
        return file.Failed(EIO);
    out.close();
    return file.Commit();
}

}  // namespace velumar::journal
