// Feeds arbitrary bytes to the teacher's checker: the diagnosis of a shifted
// question on the lines, and the whole check of a real file.
#include "checker.h"
#include "loader.h"
#include "scratch.h"
#include "shape.h"
#include "textcodec.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

#include <unistd.h>
#include <cstddef>
#include <cstdint>
#include <memory>

using namespace velumar;

namespace {

bool IsRightLine(const QString& line)
{
    const int n = RightAnswerNumber(line);
    return n >= 1 && n <= 4;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));

    // The diagnosis on the lines, read as the checker reads a refused file.
    QStringList lines;
    QStringDecoder decoder = Windows1251Decoder();
    for (const QByteArray& l : bytes.split('\n'))
        lines.append(decoder.decode(l.endsWith('\r') ? l.chopped(1) : l));
    if (const std::optional<check::ShapeFault> f = check::FindShapeFault(lines)) {
        EXPECT_THAT(f->question >= 1);
        EXPECT_THAT(f->firstLine == 6 * (f->question - 1) + 1);
        EXPECT_THAT(f->shift != 0 && f->shift >= -3 && f->shift <= 3);
        const int end = f->firstLine + 5 + f->shift;  // where the block now ends
        EXPECT_THAT(end > f->firstLine && end <= lines.size());
        EXPECT_THAT(f->numberLine == 0 || f->numberLine == end);
        EXPECT_THAT((f->numberLine != 0) == IsRightLine(lines[end - 1]));
        EXPECT_THAT(f->text.contains(QStringLiteral("вопрос № %1 ").arg(f->question)));
        EXPECT_THAT(f->text.contains(QString::number(f->numberLine ? f->numberLine : end + 1)));
    }

    // The whole check of a file agrees with the pupil's program on whether it loads.
    const QString path = QDir(fuzzing::ScratchFolder()).filePath(QStringLiteral("Проба"));
    fuzzing::WriteScratchFile(path, bytes);
    const check::FileReport r = check::CheckFile(path);
    Test t;
    const LoadError e = LoadTestFile(path, &t);
    EXPECT_THAT(r.loads == !e);
    EXPECT_THAT(!r.loads || r.questions == static_cast<int>(t.questions.size()));
    bool anyError = false;
    for (const check::Finding& f : r.findings) {
        EXPECT_THAT(!f.text.isEmpty());
        EXPECT_THAT(f.line >= 0 && f.line <= lines.size() + 1);
        anyError = anyError || f.severity == check::Finding::Severity::Error;
    }
    EXPECT_THAT(anyError == !r.loads);
    const QString report = check::FormatReport(r);
    EXPECT_THAT(report.contains(QStringLiteral("«Проба»")));
    EXPECT_THAT(!r.Verdict().isEmpty());
    return 0;
}
