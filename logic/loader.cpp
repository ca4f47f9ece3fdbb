/*
 * Turns the bytes of a test file into a Test. LoadTestFile and LoadTestByName fetch the bytes and
 * hand them over as a device; ReadTest then checks size, line count, encoding and block shape, in
 * that order, and decodes last. The first check that fails returns its LoadError. The checks after
 * reading work on raw lines, so the line numbers in messages are those of the file. The test is
 * built in a local and moved out at the end, which keeps the caller's object untouched on failure.
 */
#include "loader.h"

#include "rules.h"
#include "russian.h"
#include "testfile.h"
#include "textcodec.h"

#include <QDir>
#include <QFileInfo>
#include <QList>

namespace velumar {

namespace {

// A question, four answers and the right-answer line. The decoding loop in ReadTest and the
// question numbers in EncodingOfLines spell these offsets out as plain numbers, so they go
// together with this value.
constexpr int kBlockLines = 6;
constexpr int kMaxLines = kMaxQuestions * kBlockLines;

// "1 строка", "3 строки", "5 строк".
QString LinesWord(int n)
{
    return Plural(n, QStringLiteral("строка"), QStringLiteral("строки"), QStringLiteral("строк"));
}

// `kind` must not be None: LoadError tests as true only for another kind, and callers rely on that
// test to stop.
LoadError Fail(LoadError::Kind kind, QString message, int line = 0, int question = 0,
               int present = 0)
{
    LoadError e;
    e.kind = kind;
    e.message = std::move(message);
    e.line = line;
    e.question = question;
    e.linesPresent = present;
    return e;
}

// Looks at the half-open range [from, to). An empty range counts as empty, which lets a file of
// whole blocks pass the check for leftover lines. A line holding just a blank is not empty.
bool AllEmpty(const QList<QByteArray>& lines, qsizetype from, qsizetype to)
{
    for (qsizetype i = from; i < to; ++i) {
        if (!lines[i].isEmpty())
            return false;
    }
    return true;
}

// The cast matters where char is signed: bytes from 0x80 up are negative there and would never
// compare as high.
bool HasHighBytes(const QByteArray& line)
{
    for (const char c : line)
        if (static_cast<uchar>(c) >= 0x80)
            return true;
    return false;
}

}  // namespace

LoadError EncodingOfLines(const QList<QByteArray>& lines, bool byteOrderMark,
                          const QString& displayName, TextEncoding* encoding)
{
    // Indexes are 0-based, with -1 for "none seen"; messages add 1. Only lines with high bytes are
    // counted, so a pure ASCII file leaves both counts at 0 and is read as UTF-8.
    qsizetype firstUtf8 = -1, firstOther = -1, utf8Lines = 0, otherLines = 0;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (!HasHighBytes(lines[i]))
            continue;  // ASCII reads the same both ways
        if (IsValidUtf8(lines[i])) {
            ++utf8Lines;
            firstUtf8 = firstUtf8 < 0 ? i : firstUtf8;
        } else {
            ++otherLines;
            firstOther = firstOther < 0 ? i : firstOther;
        }
    }
    const QString file = Quoted(displayName);
    const QString advice = QStringLiteral(
        " Сохраните весь файл в одной кодировке — UTF-8 или Windows-1251 — и проверьте "
        "эту строку.");
    if (byteOrderMark && otherLines > 0) {
        return Fail(LoadError::Kind::MixedEncoding,
                    QStringLiteral("Файл теста %1 начинается с метки UTF-8 (BOM), но строка %2 "
                                   "записана не в UTF-8 (похоже, в Windows-1251).")
                            .arg(file)
                            .arg(firstOther + 1) +
                        advice,
                    static_cast<int>(firstOther + 1), static_cast<int>(firstOther / 6 + 1));
    }
    if (!byteOrderMark && utf8Lines > 0 && otherLines > 0) {
        // The odd one out is the line pasted from elsewhere.
        const bool mostlyUtf8 = utf8Lines >= otherLines;
        // A tie goes to UTF-8: with two lines of each kind, the first line that is not UTF-8 is
        // named.
        const qsizetype at = mostlyUtf8 ? firstOther : firstUtf8;
        return Fail(LoadError::Kind::MixedEncoding,
                    (mostlyUtf8 ? QStringLiteral("В файле теста %1 строки записаны в UTF-8, а "
                                                 "строка %2 — в другой кодировке (похоже, "
                                                 "в Windows-1251): её, видимо, вставили из "
                                                 "другого файла.")
                                : QStringLiteral("В файле теста %1 строки записаны в "
                                                 "Windows-1251, а строка %2 — в UTF-8: её, "
                                                 "видимо, вставили из другого файла."))
                            .arg(file)
                            .arg(at + 1) +
                        advice,
                    static_cast<int>(at + 1), static_cast<int>(at / 6 + 1));
    }
    *encoding = byteOrderMark || otherLines == 0 ? TextEncoding::Utf8 : TextEncoding::Windows1251;
    return {};
}

// Parses by hand and rounds down: "3. text" gives 3, " 2.9" gives 2, "-0.5" gives -1. A sign must
// touch its number, so "- 3" gives 0.
int RightAnswerNumber(const QString& line)
{
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n && (line[i] == u' ' || line[i] == u'\t'))
        ++i;
    bool negative = false;
    if (i < n && (line[i] == u'+' || line[i] == u'-')) {
        negative = line[i] == u'-';
        ++i;
    }
    const auto isDigit = [&](qsizetype at) {
        return at < n && line[at] >= u'0' && line[at] <= u'9';
    };
    long long whole = 0;
    bool any = false;
    for (; isDigit(i); ++i) {
        any = true;
        // Far beyond any answer number; keeps a long run of digits from overflowing.
        whole = std::min<long long>(whole * 10 + (line[i].unicode() - u'0'), 1'000'000'000);
    }
    bool fraction = false;
    // Digits after the point only tell whether the part is zero, which matters for negative
    // numbers alone. They also count as a number, so ".5" is a valid 0.
    if (i < n && line[i] == u'.') {
        for (++i; isDigit(i); ++i) {
            any = true;
            fraction = fraction || line[i] != u'0';
        }
    }
    if (!any)
        return 0;
    // Cutting off the fraction would round towards zero: "-1.5" has whole 1 and becomes -2, while
    // "-2.0" stays -2.
    if (negative)
        whole = -whole - (fraction ? 1 : 0);  // floor of a negative number
    return static_cast<int>(whole);
}

// Both `test` and `usedEncoding` may be null, for a caller that only wants the verdict.
LoadError ReadTest(QIODevice& in, const QString& displayName, Test* test,
                   TextEncoding* usedEncoding)
{
    const QString file = Quoted(displayName);
    // A file the device can measure is judged by its size first, as the
    // checker does, before any line of it is read.
    if (!in.isSequential() && in.size() > kMaxTestFileBytes)
        return TestFileTooLarge(displayName, in.size());
    QList<QByteArray> lines;
    lines.reserve(kMaxLines);
    qsizetype lineNo = 0;
    TestLineReader reader(in, displayName);
    QByteArray line;
    while (reader.Next(&line)) {
        lineNo = reader.lineNo();
        // Lines past the limit are not stored. Empty ones are let through, so trailing line ends
        // do not make a full test too long; the first one with text ends the reading.
        if (lineNo <= kMaxLines) {
            lines.append(std::move(line));
        } else if (!line.isEmpty()) {
            // Asked first, so that a file that is not text at all gets that message instead of one
            // about too many questions.
            if (LoadError e = reader.NotTestText())
                return e;
            // Text after the hundredth question: stop here, however big the rest.
            return Fail(LoadError::Kind::TooManyQuestions,
                        QStringLiteral("В файле теста %1 больше %2 вопросов: после %2-го вопроса, "
                                       "в строке %3, есть ещё текст. В тесте может быть "
                                       "не более %2 вопросов.")
                            .arg(file)
                            .arg(kMaxQuestions)
                            .arg(lineNo),
                        static_cast<int>(lineNo), kMaxQuestions + 1);
        }
    }

    // The loop ends the same way at the end of the input and on a fault, so the reader has to be
    // asked which it was.
    if (LoadError e = reader.Fault())
        return e;
    // The mark goes before the lines are judged: its bytes are high ones and would make an ASCII
    // or empty first line count as text in UTF-8.
    const bool bom = !lines.isEmpty() && lines[0].startsWith("\xEF\xBB\xBF");
    if (bom)
        lines[0].remove(0, 3);
    TextEncoding encoding{};
    if (LoadError e = EncodingOfLines(lines, bom, displayName, &encoding))
        return e;
    const bool utf8 = encoding == TextEncoding::Utf8;

    qsizetype blocks = lines.size() / kBlockLines;
    const qsizetype restFrom = blocks * kBlockLines;
    if (!AllEmpty(lines, restFrom, lines.size())) {
        qsizetype last = lines.size();
        while (lines[last - 1].isEmpty())
            --last;
        const int present = static_cast<int>(last - restFrom);
        const int first = static_cast<int>(restFrom + 1);
        const QString where = present == 1 ? QStringLiteral("в строке %1").arg(first)
                                           : QStringLiteral("в строках %1–%2").arg(first).arg(last);
        return Fail(LoadError::Kind::IncompleteBlock,
                    QStringLiteral("Файл теста %1 обрывается внутри вопроса № %2: %3 есть "
                                   "только %4 %5 из шести. У каждого вопроса должно быть шесть "
                                   "строк: вопрос, четыре ответа и номер верного ответа.")
                        .arg(file)
                        .arg(blocks + 1)
                        .arg(where)
                        .arg(present)
                        .arg(LinesWord(present)),
                    first, static_cast<int>(blocks + 1), present);
    }
    // Whole blocks of empty lines at the end are an editor's leftover too.
    while (blocks > 0 && AllEmpty(lines, (blocks - 1) * kBlockLines, blocks * kBlockLines))
        --blocks;
    // An empty file ends here, as does one of nothing but empty lines. An empty block between two
    // filled ones is kept as a question.
    if (blocks == 0) {
        return Fail(LoadError::Kind::NoQuestions,
                    QStringLiteral("В файле теста %1 нет ни одного вопроса.").arg(file));
    }

    // One converter for the whole file; every line is complete, so no state carries over.
    QStringDecoder decoder =
        utf8 ? QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless)
             : Windows1251Decoder();
    // decode() returns a lazy proxy that refers to the bytes; building the QString here does the
    // conversion at once.
    const auto decode = [&decoder](const QByteArray& b) { return QString(decoder.decode(b)); };
    Test loaded;
    loaded.name = displayName;
    loaded.fingerprint = reader.Fingerprint();
    loaded.questions.reserve(static_cast<size_t>(blocks));
    for (qsizetype k = 0; k < blocks; ++k) {
        // For k = 2, `at` is 12: the question is lines[12], its answers lines[13] to lines[16],
        // its right-answer line lines[17].
        const qsizetype at = k * kBlockLines;
        Question q;
        q.text = decode(lines[at]);
        for (qsizetype a = 0; a < 4; ++a)
            q.answers[static_cast<size_t>(a)] = decode(lines[at + 1 + a]);
        q.rightAnswerLine = decode(lines[at + 5]);
        q.rightAnswer = RightAnswerNumber(q.rightAnswerLine);
        loaded.questions.push_back(std::move(q));
    }
    if (test)
        *test = std::move(loaded);
    if (usedEncoding)
        *usedEncoding = utf8 ? TextEncoding::Utf8 : TextEncoding::Windows1251;
    return {};
}

namespace {

// Takes the file by value so that its bytes can be moved into the device, which lives until
// ReadTest returns. A fault met while fetching the bytes is passed on unchanged.
LoadError ReadBytes(TestFileBytes file, const QString& name, Test* test, TextEncoding* used)
{
    if (file.error)
        return file.error;
    TestBytesDevice device(std::move(file.bytes));
    return ReadTest(device, name, test, used);
}

}  // namespace

LoadError LoadTestFile(const QString& path, Test* test, TextEncoding* usedEncoding)
{
    if (path.isEmpty()) {
        return Fail(LoadError::Kind::CannotOpen, QStringLiteral("Не выбран файл теста."));
    }
    return ReadBytes(ReadTestFileBytes(path), QFileInfo(path).fileName(), test, usedEncoding);
}

LoadError LoadTestByName(const QString& folder, const QString& name, Test* test)
{
    return ReadBytes(ReadTestFileByName(folder, name), name, test, nullptr);
}

}  // namespace velumar
