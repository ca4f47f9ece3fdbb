// The test editor on a 100-question test: from the file to the window on
// screen, and one keystroke with its live checks (the test window's fit
// measurement included).
#include "document.h"
#include "editorwindow.h"

#include <QApplication>
#include <QDir>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {

// A hundred questions of ordinary length, in Windows-1251 with CR LF.
QString WriteTest(const QTemporaryDir& dir)
{
    editor::TestDocument doc;
    for (int k = 1; k <= 100; ++k) {
        velumar::Question q;
        q.text = QStringLiteral("Вопрос № %1: какой город — столица этой страны на карте?").arg(k);
        q.answers = {QStringLiteral("Москва %1").arg(k), QStringLiteral("Санкт-Петербург"),
                     QStringLiteral("Новосибирск"), QStringLiteral("Екатеринбург")};
        editor::SetRightAnswer(&q, k % 4 + 1);
        doc.Insert(doc.count(), editor::Draft{q, nullptr});
    }
    QFile f(dir.filePath(QStringLiteral("Sto")));
    if (!f.open(QIODevice::WriteOnly) || f.write(doc.Encode().bytes) <= 0)
        return {};
    return f.fileName();
}

void BM_OpenAndShow100(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = WriteTest(dir);
    if (path.isEmpty())
        state.SkipWithError("cannot write the test");
    for (auto _ : state) {
        editor::EditorWindow w{QString()};
        if (!w.OpenFile(path) || w.document().count() != 100)
            state.SkipWithError("not opened");
        w.show();
        QApplication::processEvents();
    }
}
BENCHMARK(BM_OpenAndShow100)->Unit(benchmark::kMillisecond);

void BM_Keystroke100(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = WriteTest(dir);
    editor::EditorWindow w{QString()};
    if (path.isEmpty() || !w.OpenFile(path))
        state.SkipWithError("not opened");
    w.show();
    w.Select(50);
    QApplication::processEvents();
    auto* answer = w.findChild<QLineEdit*>(QStringLiteral("answer2"));
    bool add = true;
    for (auto _ : state) {
        // A letter typed, then taken back: every round is one keystroke.
        QKeyEvent press(QEvent::KeyPress, add ? Qt::Key_A : Qt::Key_Backspace, Qt::NoModifier,
                        add ? QStringLiteral("я") : QString());
        QApplication::sendEvent(answer, &press);
        add = !add;
    }
}
BENCHMARK(BM_Keystroke100)->Unit(benchmark::kMillisecond);

}  // namespace
