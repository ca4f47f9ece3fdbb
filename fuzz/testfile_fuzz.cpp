// Writes arbitrary bytes to a real file and loads it the way the program
// does: opened from disk, directly and through a link, it must give exactly
// what reading the same bytes from memory gives.
#include "loader.h"
#include "scratch.h"
#include "testfile.h"
#include "testnames.h"

#include <QBuffer>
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

// The test as read, its name aside: a link reads under its own name.
bool SameQuestions(const Test& a, const Test& b)
{
    if (a.questions.size() != b.questions.size() || a.fingerprint != b.fingerprint)
        return false;
    for (size_t k = 0; k < a.questions.size(); ++k) {
        const Question& x = a.questions[k];
        const Question& y = b.questions[k];
        if (x.text != y.text || x.answers != y.answers || x.rightAnswerLine != y.rightAnswerLine ||
            x.rightAnswer != y.rightAnswer)
            return false;
    }
    return true;
}

bool SameError(const LoadError& a, const LoadError& b)
{
    return a.kind == b.kind && a.line == b.line && a.question == b.question &&
           a.linesPresent == b.linesPresent && a.message == b.message;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QDir dir(fuzzing::ScratchFolder());
    const QString name = QStringLiteral("проба");
    const QString path = dir.filePath(name);
    const QString link = dir.filePath(QStringLiteral("ссылка"));
    fuzzing::WriteScratchFile(
        path, QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    ::unlink(QFile::encodeName(link).constData());
    if (::symlink(QFile::encodeName(name).constData(), QFile::encodeName(link).constData()) != 0)
        fuzzing::Broken("symlink");

    const TestFileBytes raw = ReadTestFileBytes(path);
    EXPECT_THAT(!raw.error);
    EXPECT_THAT(raw.bytes ==
                QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));

    Test fromDisk, fromMemory, throughLink;
    TextEncoding diskEncoding = TextEncoding::Utf8, memoryEncoding = TextEncoding::Utf8;
    const LoadError disk = LoadTestFile(path, &fromDisk, &diskEncoding);
    QByteArray copy = raw.bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    const LoadError memory = ReadTest(buffer, name, &fromMemory, &memoryEncoding);
    EXPECT_THAT(SameError(disk, memory));
    EXPECT_THAT(SameQuestions(fromDisk, fromMemory));
    EXPECT_THAT(diskEncoding == memoryEncoding);

    // A link to a regular file reads as the file, under the link's own name.
    const LoadError linked = LoadTestFile(link, &throughLink);
    EXPECT_THAT(linked.kind == disk.kind && linked.line == disk.line);
    EXPECT_THAT(SameQuestions(throughLink, fromDisk));

    // The list offers both; neither is ever refused as something other than a file.
    const QStringList names = TestNamesIn(fuzzing::ScratchFolder());
    EXPECT_THAT(names.contains(name) && names.contains(QStringLiteral("ссылка")));
    return 0;
}
