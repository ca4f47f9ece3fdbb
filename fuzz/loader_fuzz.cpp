// Feeds arbitrary bytes to the test loader and to the right-answer reading,
// and checks what must hold whatever a teacher's file looks like.
#include "loader.h"
#include "rules.h"
#include "testfile.h"
#include "textcodec.h"

#include <QBuffer>
#include <QByteArray>
#include <QList>

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

using namespace velumar;

namespace {

[[noreturn]] void Broken(const char* what, int at)
{
    std::fprintf(stderr, "invariant broken: %s (%d)\n", what, at);
    std::abort();
}

#define EXPECT_THAT(cond, at)    \
    do {                         \
        if (!(cond))             \
            Broken(#cond, (at)); \
    } while (0)

// Lines as an editor shows them: split at LF, one CR before it dropped.
QList<QByteArray> PlainLines(const QByteArray& data)
{
    QList<QByteArray> lines;
    qsizetype from = 0;
    while (from < data.size()) {
        qsizetype end = data.indexOf('\n', from);
        const bool lf = end >= 0;
        if (!lf)
            end = data.size();
        QByteArray line = data.mid(from, end - from);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
        from = lf ? end + 1 : end;
    }
    return lines;
}

// Leading blanks, then digits: their value, saturated; -1 when no digit leads.
long long LeadingNumber(const QString& line)
{
    qsizetype i = 0;
    while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    if (i >= line.size() || line[i] < u'0' || line[i] > u'9')
        return -1;
    long long v = 0;
    for (; i < line.size() && line[i] >= u'0' && line[i] <= u'9'; ++i)
        v = std::min<long long>(v * 10 + (line[i].unicode() - u'0'), LLONG_MAX / 16);
    return v;
}

void CheckRightAnswer(const QString& line)
{
    const int got = RightAnswerNumber(line);
    const long long want = LeadingNumber(line);
    if (want < 0) {
        // Not digit-led: a letter or a sign of nothing must never name an answer.
        qsizetype i = 0;
        while (i < line.size() && (line[i] == u' ' || line[i] == u'\t'))
            ++i;
        const QChar c = i < line.size() ? line[i] : QChar();
        if (c != u'+' && c != u'-' && c != u'.')
            EXPECT_THAT(got == 0, got);
        return;
    }
    if (want < 1'000'000'000)
        EXPECT_THAT(got == want, got);
    else
        EXPECT_THAT(got > 4, got);  // a huge number names no answer, however it wraps
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);

    Test test;
    TextEncoding encoding = TextEncoding::Utf8;
    const TextEncoding untouched = encoding;
    const LoadError e = ReadTest(buffer, QStringLiteral("проба"), &test, &encoding);

    const int n = static_cast<int>(test.questions.size());
    EXPECT_THAT(n >= 0 && n <= kMaxQuestions, n);

    QList<QByteArray> lines = PlainLines(bytes);
    const bool bom = !lines.isEmpty() && lines[0].startsWith("\xEF\xBB\xBF");
    if (bom)
        lines[0].remove(0, 3);

    if (e) {
        EXPECT_THAT(n == 0, n);
        EXPECT_THAT(!e.message.isEmpty(), 0);
        EXPECT_THAT(e.message.contains(QStringLiteral("«проба»")), 0);
        EXPECT_THAT(encoding == untouched, 0);
        switch (e.kind) {
            case LoadError::Kind::IncompleteBlock:
                EXPECT_THAT(e.line >= 1 && e.line % 6 == 1, e.line);
                EXPECT_THAT(e.question == (e.line - 1) / 6 + 1, e.question);
                EXPECT_THAT(e.linesPresent >= 1 && e.linesPresent <= 5, e.linesPresent);
                EXPECT_THAT(e.message.contains(QString::number(e.line)), e.line);
                EXPECT_THAT(
                    e.line <= lines.size() && !lines[e.line - 1 + e.linesPresent - 1].isEmpty(),
                    e.line);
                break;
            case LoadError::Kind::TooManyQuestions:
                EXPECT_THAT(e.line > 6 * kMaxQuestions && e.line <= lines.size(), e.line);
                EXPECT_THAT(!lines[e.line - 1].isEmpty(), e.line);
                EXPECT_THAT(e.message.contains(QString::number(e.line)), e.line);
                break;
            case LoadError::Kind::WrongEncoding:
                // Judged on what was read before the refusal, which may be less than all.
                EXPECT_THAT(e.message.contains(QStringLiteral("сохранён в кодировке")), 0);
                break;
            case LoadError::Kind::MixedEncoding: {
                // The line named is one with letters beyond ASCII, and lines of
                // both kinds are there, or a byte-order mark and a line not in UTF-8.
                EXPECT_THAT(e.line >= 1 && e.line <= lines.size(), e.line);
                EXPECT_THAT(e.message.contains(QString::number(e.line)), e.line);
                bool utf8 = false, other = false;
                for (const QByteArray& l : lines) {
                    const bool high =
                        std::any_of(l.begin(), l.end(), [](char c) { return uchar(c) >= 0x80; });
                    (IsValidUtf8(l) ? utf8 : other) |= high;
                }
                EXPECT_THAT(other && (utf8 || bom), e.line);
                break;
            }
            case LoadError::Kind::NotText:
                EXPECT_THAT(e.line >= 1 && e.line <= lines.size(), e.line);
                EXPECT_THAT(e.message.contains(QString::number(e.line)), e.line);
                EXPECT_THAT(std::any_of(lines[e.line - 1].begin(), lines[e.line - 1].end(),
                                        [](char c) {
                                            return uchar(c) < 0x20 && c != '\t' && c != '\r' &&
                                                   c != 0x1A;
                                        }),
                            e.line);
                break;
            case LoadError::Kind::LineTooLong:
                EXPECT_THAT(e.line >= 1 && e.line <= lines.size(), e.line);
                EXPECT_THAT(lines[e.line - 1].size() > kMaxTestLineBytes, e.line);
                EXPECT_THAT(e.message.contains(QString::number(e.line)), e.line);
                break;
            case LoadError::Kind::FileTooLarge:
                // Inputs are far below the byte bound: only the run of empty lines can do it.
                EXPECT_THAT(e.line == 6 * kMaxQuestions + kMaxTrailingEmptyLines + 1, e.line);
                for (qsizetype i = 6 * kMaxQuestions; i < e.line; ++i)
                    EXPECT_THAT(lines[i].isEmpty(), static_cast<int>(i + 1));
                break;
            case LoadError::Kind::NoQuestions:
                for (const QByteArray& l : lines)
                    EXPECT_THAT(l.isEmpty(), 0);
                break;
            default:
                Broken("unexpected failure kind", static_cast<int>(e.kind));
        }
    } else {
        EXPECT_THAT(n >= 1, n);
        EXPECT_THAT(ForeignEncodingOf(bytes).isEmpty(), 0);
        EXPECT_THAT(e.message.isEmpty(), 0);
        // Nothing but empty lines after the last question.
        EXPECT_THAT(lines.size() >= 6 * n, static_cast<int>(lines.size()));
        for (qsizetype i = 6 * n; i < lines.size(); ++i)
            EXPECT_THAT(lines[i].isEmpty(), static_cast<int>(i + 1));
        bool allUtf8 = true;
        for (const QByteArray& l : lines) {
            allUtf8 = allUtf8 && IsValidUtf8(l);
            // A test that loads holds text only.
            for (const char c : l)
                EXPECT_THAT(uchar(c) >= 0x20 || c == '\t' || c == '\r' || c == 0x1A, uchar(c));
        }
        EXPECT_THAT((encoding == TextEncoding::Utf8) == (bom || allUtf8), 0);
        const auto decode = [&](const QByteArray& b) {
            return encoding == TextEncoding::Utf8 ? DecodeUtf8(b) : DecodeWindows1251(b);
        };
        // Every line where it belongs: nothing trimmed, nothing shifted.
        for (int k = 1; k <= n; ++k) {
            const qsizetype at = 6 * (k - 1);
            const Question& q = test.questions[static_cast<size_t>(k - 1)];
            EXPECT_THAT(q.text == decode(lines[at]), k);
            for (int a = 0; a < 4; ++a)
                EXPECT_THAT(q.answers[static_cast<size_t>(a)] == decode(lines[at + 1 + a]), k);
            EXPECT_THAT(q.rightAnswerLine == decode(lines[at + 5]), k);
            EXPECT_THAT(q.rightAnswer == RightAnswerNumber(q.rightAnswerLine), k);
            CheckRightAnswer(q.rightAnswerLine);
        }
    }

    // Any line of any file, read either way, may end up judged as a right answer.
    for (const QByteArray& l : lines) {
        CheckRightAnswer(DecodeWindows1251(l));
        CheckRightAnswer(DecodeUtf8(l));
    }
    return 0;
}
