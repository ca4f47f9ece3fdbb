#include "classreport.h"

#include "figures.h"
#include "gradechart.h"

#include <QChart>
#include <QFile>
#include <QGraphicsScene>
#include <QPainter>
#include <QPdfWriter>

namespace velumar::journal {

void ClassReport::Paint(QPaintDevice& device) const
{
    QPainter p(&device);
    const QRect page = p.viewport();
    const double mm = device.logicalDpiX() / 25.4;
    const int margin = int(15 * mm);
    QRect area = page.adjusted(margin, margin, -margin, -margin);
    int y = area.top();

    auto text = [&](const QString& s, double pt, bool bold, int height) {
        QFont f(QStringLiteral("DejaVu Sans"));
        f.setPointSizeF(pt);
        f.setBold(bold);
        p.setFont(f);
        const QRect box(area.left(), y, area.width(), height);
        const QRect used = p.boundingRect(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, s);
        p.drawText(box, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop, s);
        y += used.height() + int(2 * mm);
    };
    text(title, 16, true, int(20 * mm));
    text(subtitle, 10, false, int(15 * mm));
    for (const QString& line : SummaryLines(stats))
        text(line, 11, false, int(10 * mm));

    {
        // A chart of its own, laid out for the page rather than for the window.
        QGraphicsScene scene;
        auto* chart = new QChart;
        GradeChart::Fill(chart, stats.grades, QString());
        chart->resize(640, 360);
        scene.addItem(chart);
        const QRect target(area.left(), y, area.width(), int(area.width() * 360.0 / 640));
        scene.render(&p, QRectF(target), QRectF(0, 0, 640, 360), Qt::KeepAspectRatio);
        y += target.height() + int(4 * mm);
    }

    QStringList flagged;
    if (!stats.tooFew)
        for (const ItemStats& it : stats.items) {
            const unsigned shown = it.flags & ~unsigned(TooFewAnswers);
            if (!shown || (it.flags & TooFewAnswers))
                continue;
            flagged << QStringLiteral("№%1 %2 — %3")
                           .arg(it.position)
                           .arg(questionTexts.value(it.position - 1).left(70), FlagText(shown));
        }
    if (!flagged.isEmpty()) {
        text(QStringLiteral("Вопросы, на которые стоит взглянуть:"), 11, true, int(10 * mm));
        for (const QString& line : flagged.mid(0, 25))
            text(line, 9, false, int(12 * mm));
        if (flagged.size() > 25)
            text(QStringLiteral("…и ещё %1 — полный список в таблице вопросов.")
                     .arg(flagged.size() - 25),
                 9, false, int(8 * mm));
    }
}

QString ClassReport::SavePdf(const QString& path) const
{
    {
        QPdfWriter writer(path);
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setResolution(150);
        writer.setTitle(title);
        Paint(writer);
    }
    QFile f(path);
    if (!f.exists() || f.size() == 0)
        return QStringLiteral("Не удалось записать %1").arg(path);
    return {};
}

}  // namespace velumar::journal
