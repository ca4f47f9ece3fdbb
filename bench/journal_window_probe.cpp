// The journal's window over one class folder, timed as a teacher meets it:
//   velumar_journal_window_probe FOLDER
// prints the time from the start of the program until the results table is
// first painted, the peak memory then and at the end, and the slowest of
// each kind of step afterwards: a page of scrolling, a sort by a column, a
// keystroke in the surname filter, the choice of a test. Each step is timed
// until the table has been painted again.
#include "journalwindow.h"
#include "tables.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEvent>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>

using namespace velumar::journal;

namespace {

QElapsedTimer sinceStart;

long PeakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').value(0).toLong();
    return -1;
}

class FirstPaint : public QObject {
public:
    qint64 at = -1;
    bool eventFilter(QObject* o, QEvent* e) override
    {
        if (e->type() == QEvent::Paint && at < 0)
            at = sinceStart.elapsed();
        return QObject::eventFilter(o, e);
    }
};

// The slowest of `steps` runs of `step`, each until the view is painted.
double Slowest(QTableView* view, int steps, const std::function<void(int)>& step)
{
    double worst = 0;
    for (int i = 0; i < steps; ++i) {
        QElapsedTimer t;
        t.start();
        step(i);
        view->viewport()->repaint();
        worst = std::max(worst, double(t.nsecsElapsed()) / 1e6);
    }
    return worst;
}

}  // namespace

int main(int argc, char** argv)
{
    sinceStart.start();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir config;  // keep the remembered folders out of the user's settings
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: velumar_journal_window_probe FOLDER\n", stderr);
        return 2;
    }
    FirstPaint painted;
    JournalWindow w;
    auto* view = w.findChild<QTableView*>(QStringLiteral("results"));
    view->viewport()->installEventFilter(&painted);
    w.OpenFolders({QString::fromLocal8Bit(argv[1])});
    w.show();
    while (painted.at < 0 && sinceStart.elapsed() < 60000)
        QApplication::processEvents();
    const long paintedPeak = PeakKiB();
    const int rows = view->model()->rowCount();

    QScrollBar* bar = view->verticalScrollBar();
    const double scroll = Slowest(view, 40, [&](int i) {
        bar->setValue(i % 2 ? bar->maximum() * i / 40 : bar->value() + bar->pageStep());
        QApplication::processEvents();
    });
    const int columns[] = {kSurname, kGrade, kWhen, kClass, kTest, kPercent, kComputer, kWhen};
    const double sort = Slowest(view, int(std::size(columns)), [&](int i) {
        view->sortByColumn(columns[i], i % 2 ? Qt::AscendingOrder : Qt::DescendingOrder);
    });
    auto* surname = w.findChild<QLineEdit*>(QStringLiteral("surnameFilter"));
    const QString typed = QStringLiteral("Иванова 1");
    const double filter = Slowest(view, int(typed.size()) * 2, [&](int i) {
        const int n = int(typed.size());
        surname->setText(typed.left(i < n ? i + 1 : 2 * n - i - 1));
    });
    auto* tests = w.findChild<QComboBox*>(QStringLiteral("testFilter"));
    const double choose = Slowest(view, std::min(tests->count(), 4),
                                  [&](int i) { tests->setCurrentIndex(i % tests->count()); });
    tests->setCurrentIndex(std::min(1, tests->count() - 1));
    const double filterWithTest = Slowest(view, int(typed.size()) * 2, [&](int i) {
        const int n = int(typed.size());
        surname->setText(typed.left(i < n ? i + 1 : 2 * n - i - 1));
    });
    std::printf("rows %d\n", rows);
    std::printf("table painted %lld ms, peak %ld KiB\n", static_cast<long long>(painted.at),
                paintedPeak);
    std::printf("slowest page of scrolling %.1f ms\n", scroll);
    std::printf("slowest sort %.1f ms\n", sort);
    std::printf("slowest keystroke in the surname filter %.1f ms, with a test chosen %.1f ms\n",
                filter, filterWithTest);
    std::printf("slowest choice of a test %.1f ms\n", choose);
    std::printf("peak at the end %ld KiB\n", PeakKiB());
    return 0;
}
