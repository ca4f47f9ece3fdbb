#include "loader.h"
#include "fakes.h"

#include <gtest/gtest.h>
#include <QBuffer>
#include <QCryptographicHash>
#include <QStringEncoder>

#include <algorithm>
#include <initializer_list>
#include <random>

using namespace velumar;
using fakes::Cp1251;
using fakes::MakeTest;
using fakes::Rights;

namespace {

// ReadTest takes a device that is already open and has no file name to go by, so the buffer is
// opened here and the name is passed beside it. `enc` may stay null when the caller does not care
// which encoding was detected.
LoadError Read(velumar::Test& t, const QByteArray& bytes, TextEncoding* enc = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadTest(buffer, QStringLiteral("Тест"), &t, enc);
}

// One input and its outcome. `line`, `question` and `present` are compared only for a refused
// file, so their zeros in the successful rows are fillers; `kind` is compared in both cases.
struct Shape {
    const char* name;
    QByteArray bytes;
    int questions;  // expected count on success, -1 when refused
    LoadError::Kind kind;
    int line, question, present;
};

// Walks the edges of the six-line layout: line ends, trailing blanks, the limit of 100 questions,
// and files that stop inside a block. The same loop checks both outcomes, and a refusal must leave
// the Test empty.
TEST(Loader, FileShapes)
{
    const QByteArray two = MakeTest(Rights(2));
    QByteArray noFinalEol = two;
    // Removes the CR LF after the last line, leaving the sixth line of question 2 closed by the
    // end of the data alone.
    noFinalEol.chop(2);
    const QByteArray lf = MakeTest(Rights(2), "\n");
    const QByteArray threeLinesOfThird = two + Cp1251(QStringLiteral("Вопрос 3?\r\nА\r\nБ\r\n"));
    // The two empty lines must not count towards the third block: with them it would seem to have
    // five lines, yet three are expected, as without them.
    const QByteArray partialThenBlank =
        two + Cp1251(QStringLiteral("Вопрос 3?\r\nА\r\nБ\r\n\r\n\r\n"));
    // One question past the limit. Its first line is 100 * 6 + 1 = 601, the line the refusal has
    // to name.
    const QByteArray hundredAndOne = MakeTest(Rights(101));
    // Seven empty lines are one more than a block. They must be dropped as trailing blanks, not
    // read as a third question with empty text.
    const QByteArray emptyBlockAtEnd = two + QByteArray("\r\n\r\n\r\n\r\n\r\n\r\n\r\n");
    using K = LoadError::Kind;
    const Shape cases[] = {
        {"CR LF with final line end", two, 2, K::None, 0, 0, 0},
        {"no line end after the last line", noFinalEol, 2, K::None, 0, 0, 0},
        {"LF only", lf, 2, K::None, 0, 0, 0},
        {"trailing empty lines ignored", two + "\r\n\r\n", 2, K::None, 0, 0, 0},
        {"a whole empty block and more at the end", emptyBlockAtEnd, 2, K::None, 0, 0, 0},
        {"exactly 100 questions", MakeTest(Rights(100)), 100, K::None, 0, 0, 0},
        {"100 questions and an empty line", MakeTest(Rights(100)) + "\r\n", 100, K::None, 0, 0, 0},
        {"empty file", QByteArray(), -1, K::NoQuestions, 0, 0, 0},
        {"empty lines only", QByteArray("\r\n\r\n\n"), -1, K::NoQuestions, 0, 0, 0},
        {"ends inside a block", threeLinesOfThird, -1, K::IncompleteBlock, 13, 3, 3},
        {"incomplete block then editor's empty lines", partialThenBlank, -1, K::IncompleteBlock, 13,
         3, 3},
        {"one stray line after the blocks", two + "x", -1, K::IncompleteBlock, 13, 3, 1},
        {"101 questions", hundredAndOne, -1, K::TooManyQuestions, 601, 101, 0},
        {"five lines only", Cp1251(QStringLiteral("В\r\n1\r\n2\r\n3\r\n4\r\n")), -1,
         K::IncompleteBlock, 1, 1, 5},
    };
    for (const Shape& c : cases) {
        SCOPED_TRACE(c.name);
        velumar::Test t;
        // A fresh Test per row matters: the checks for a refused file expect its questions and
        // name to be empty, which leftovers from an earlier row would spoil.
        const LoadError e = Read(t, c.bytes);
        EXPECT_EQ(e.kind, c.kind);
        if (c.questions >= 0) {
            EXPECT_FALSE(e);
            // An ASSERT, because back() and front() below are undefined on an empty vector. It
            // leaves the whole test, so later rows do not run after such a failure.
            ASSERT_EQ(t.questions.size(), static_cast<size_t>(c.questions));
            const Question& last = t.questions.back();
            // The right answers are expected to cycle 1, 2, 3, 4. For 100 questions the last is 99
            // % 4 + 1 = 4, for two it is 1 % 4 + 1 = 2. The line is kept as text and its number is
            // held separately.
            EXPECT_EQ(last.rightAnswerLine, QString::number((c.questions - 1) % 4 + 1));
            EXPECT_EQ(last.rightAnswer, (c.questions - 1) % 4 + 1);
            EXPECT_EQ(t.questions.front().text, QStringLiteral("Вопрос 1?"));
            EXPECT_EQ(t.name, QStringLiteral("Тест"));
            // The fingerprint is the SHA-256 of the bytes as they came, in hex. Line ends and
            // ignored trailing blanks are part of it, so files with equal questions can have
            // different fingerprints.
            EXPECT_EQ(t.fingerprint,
                      QCryptographicHash::hash(c.bytes, QCryptographicHash::Sha256).toHex());
        } else {
            EXPECT_TRUE(e);
            EXPECT_TRUE(t.questions.empty()) << "nothing is taken from a refused file";
            EXPECT_TRUE(t.name.isEmpty());
            EXPECT_EQ(e.line, c.line);
            EXPECT_EQ(e.question, c.question);
            EXPECT_EQ(e.linesPresent, c.present);
            EXPECT_TRUE(e.message.contains(QStringLiteral("«Тест»"))) << e.message.toStdString();
        }
    }
}

TEST(Loader, MessagesNameTheFaultInRussian)
{
    velumar::Test s;
    const QByteArray bytes =
        MakeTest(Rights(2)) + Cp1251(QStringLiteral("Вопрос 3?\r\nА\r\nБ\r\n"));
    EXPECT_EQ(Read(s, bytes).message,
              QStringLiteral("Файл теста «Тест» обрывается внутри вопроса № 3: в строках 13–15 "
                             "есть только 3 строки из шести. У каждого вопроса должно быть шесть "
                             "строк: вопрос, четыре ответа и номер верного ответа."));
    EXPECT_EQ(Read(s, QByteArray()).message,
              QStringLiteral("В файле теста «Тест» нет ни одного вопроса."));
    EXPECT_TRUE(Read(s, MakeTest(Rights(101))).message.contains(QStringLiteral("строке 601")));
}

// Nothing is trimmed: the blanks around the question and the tab before an answer survive. The
// empty second line is answer 1, not a gap to skip; skipping it would shift Париж to answer 1 and
// leave the block one line short.
TEST(Loader, LinesAreTakenWhole)
{
    velumar::Test t;
    const QByteArray block =
        Cp1251(QStringLiteral(" Столица Франции? \r\n\r\nПариж\r\n\tМарсель\r\n"
                              "Ницца\r\n3 ответ\r\n"));
    ASSERT_FALSE(Read(t, block));
    ASSERT_EQ(t.questions.size(), 1u);
    const Question& q = t.questions[0];
    EXPECT_EQ(q.text, QStringLiteral(" Столица Франции? "));
    EXPECT_EQ(q.answers[0], QString());
    EXPECT_EQ(q.answers[1], QStringLiteral("Париж"));
    EXPECT_EQ(q.answers[2], QStringLiteral("\tМарсель"));
    EXPECT_EQ(q.answers[3], QStringLiteral("Ницца"));
    EXPECT_EQ(q.rightAnswerLine, QStringLiteral("3 ответ"));
    EXPECT_EQ(q.rightAnswer, 3);
}

// The same text in two encodings must give the same strings, and the encoding found is reported
// through the last argument. The text holds Ё, a dash and guillemets, whose Windows-1251 bytes lie
// outside the main run of the alphabet.
TEST(Loader, CodePages)
{
    const QString text = QStringLiteral("Ёжик в тумане — «кто»?\r\nа\r\nб\r\nв\r\nг\r\n1\r\n");
    struct Case {
        const char* name;
        QByteArray bytes;
        TextEncoding expected;
    } cases[] = {
        {"Windows-1251", Cp1251(text), TextEncoding::Windows1251},
        {"UTF-8", text.toUtf8(), TextEncoding::Utf8},
        {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF" + text.toUtf8(), TextEncoding::Utf8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        velumar::Test t;
        TextEncoding used{};
        ASSERT_FALSE(Read(t, c.bytes, &used));
        EXPECT_EQ(used, c.expected);
        ASSERT_EQ(t.questions.size(), 1u);
        // In the third row this also proves that the byte-order mark is dropped; otherwise it
        // would stand as an extra character before Ё.
        EXPECT_EQ(t.questions[0].text, QStringLiteral("Ёжик в тумане — «кто»?"));
        EXPECT_EQ(t.questions[0].answers[3], QStringLiteral("г"));
    }
}

// Without WriteBom the encoder emits the text alone, which leaves the loader to recognise UTF-16
// from the bytes themselves.
QByteArray Encoded(const QString& text, QStringConverter::Encoding e, bool bom)
{
    QStringEncoder to(e, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
    return to.encode(text);
}

// A file in UTF-16 or KOI8-R is refused with the name of its encoding and advice on how to save
// it. Reporting bad line counts or odd characters instead would not tell the teacher what to do.
TEST(Loader, ForeignEncodingsAreNamed)
{
    const QString text = QStringLiteral(
        "Столица Франции?\r\nЛион\r\nПариж\r\nМарсель\r\nНицца\r\n2\r\n"
        "Какая река самая длинная в Европе?\r\nВолга\r\nДунай\r\nДнепр\r\nРейн\r\n1\r\n");
    // Built by name because QStringConverter::Encoding has no value for KOI8-R. Which names beyond
    // that enum work depends on the codecs available to Qt.
    QStringEncoder koi8("KOI8-R");
    const QByteArray koi8r = koi8.encode(text);
    using E = QStringConverter::Encoding;
    const struct {
        const char* name;
        QByteArray bytes;
        const char* named;
    } cases[] = {
        {"UTF-16LE with a byte-order mark", Encoded(text, E::Utf16LE, true),
         "кодировке UTF-16 (в Блокноте — «Юникод»)"},
        {"UTF-16LE without one", Encoded(text, E::Utf16LE, false),
         "кодировке UTF-16 (в Блокноте — «Юникод»)"},
        {"UTF-16BE with a byte-order mark", Encoded(text, E::Utf16BE, true), "UTF-16 big-endian"},
        {"UTF-16BE without one", Encoded(text, E::Utf16BE, false), "UTF-16 big-endian"},
        {"UTF-16LE, Latin text",
         Encoded(QStringLiteral("Capital of France?\r\nLyon\r\nParis\r\nNice\r\nBrest\r\n2\r\n"),
                 E::Utf16LE, false),
         "UTF-16"},
        {"UTF-16LE, one question cut", Encoded(text, E::Utf16LE, true).left(100), "UTF-16"},
        {"KOI8-R", koi8r, "кодировке KOI8-R"},
        {"KOI8-R, 101 questions of it", koi8r.repeated(51), "кодировке KOI8-R"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        velumar::Test s;
        const LoadError e = Read(s, c.bytes);
        EXPECT_EQ(e.kind, LoadError::Kind::WrongEncoding) << e.message.toStdString();
        // The table gives only the part that differs, down to the Notepad name for UTF-16. The
        // opening and closing words, common to every row, are checked once below.
        EXPECT_TRUE(e.message.contains(QString::fromUtf8(c.named))) << e.message.toStdString();
        EXPECT_TRUE(e.message.contains(QStringLiteral("«Тест»: файл сохранён в кодировке")));
        EXPECT_TRUE(
            e.message.endsWith(QStringLiteral("; сохраните его в Windows-1251 или UTF-8.")));
        EXPECT_TRUE(s.questions.empty());
    }
}

// Short files with few Russian letters are what a detector most often gets
// wrong; each of these is plain Windows-1251 and must load as it always did.
TEST(Loader, Windows1251IsNeverTakenForAnotherEncoding)
{
    const char* texts[] = {
        "2+2=?\r\n3\r\n4\r\nпять\r\n6\r\n2\r\n",
        "Да?\r\nда\r\nнет\r\nне знаю\r\n-\r\n1\r\n",
        "What is 2+2? (ответ)\r\nthree\r\nfour\r\nfive\r\nsix\r\n2\r\n",
        "СТОЛИЦА ФРАНЦИИ?\r\nЛИОН\r\nПАРИЖ\r\nМАРСЕЛЬ\r\nНИЦЦА\r\n2\r\n",
        "ДНК и РНК: что такое АТФ?\r\nкислота\r\nбелок\r\nсахар\r\nжир\r\n1\r\n",
        "Ёж или ёлка?\r\nЁж\r\nёлка\r\nоба\r\nни то ни другое\r\n3\r\n",
        "«Кто?» — №1…\r\nа\r\nб\r\nв\r\nг\r\n4\r\n",
        "x\r\nя\r\nь\r\nъ\r\nы\r\n1\r\n",
        "сТОЛИЦА\r\nа\r\nб\r\nв\r\nг\r\n1\r\n",
        "t = 20° ± 2° — «x»?\r\n§ 5\r\n№ 7…\r\n“a”\r\n‰ · µ\r\n2 — да\r\n",
        "€?\r\n—\r\n–\r\n«»\r\n„“\r\n1\r\n",
    };
    for (const char* t : texts) {
        SCOPED_TRACE(t);
        const QString text = QString::fromUtf8(t);
        // One copy gives the detector very little to weigh, thirty copies give it the same letter
        // mix at length. Both must lead to Windows-1251, so the verdict may not flip as a file
        // grows.
        for (int copies : {1, 30}) {
            velumar::Test s;
            TextEncoding used{};
            const LoadError e = Read(s, Cp1251(text.repeated(copies)), &used);
            ASSERT_FALSE(e) << e.message.toStdString();
            EXPECT_EQ(used, TextEncoding::Windows1251);
            ASSERT_FALSE(s.questions.empty());
            // Compares the first two lines at once. For "2+2=?\r\n3\r\n..." section 0 to 1 is
            // "2+2=?\r\n3", and without the line end it is "2+2=?3", the question joined to its
            // first answer.
            EXPECT_EQ(s.questions[0].text + s.questions[0].answers[0],
                      text.section(QStringLiteral("\r\n"), 0, 1).remove(QStringLiteral("\r\n")));
        }
    }
}

// Lines without end: if the loader read past the hundred and first
// question it would never return.
class EndlessTest final : public QIODevice {
public:
    // There is nothing behind the device to open, but QIODevice refuses to read until its open
    // mode is set.
    EndlessTest() { open(QIODevice::ReadOnly); }
    // A sequential device has no size and no seeking, so the loader cannot learn the length
    // beforehand and has to stop by counting questions.
    bool isSequential() const override { return true; }
    // Bytes handed out so far. It is both the place in the repeating pattern and the measure of
    // how far the loader read.
    qint64 served = 0;

protected:
    // Serves the 18-byte block over and over. The index continues from `served`, so a read that
    // stops mid-block is followed by the right byte: after 20 bytes the next comes from index 20 %
    // 18 = 2. At most one block is returned per call, and never the zero or negative value that
    // would mean no data.
    qint64 readData(char* data, qint64 max) override
    {
        static const QByteArray chunk = "Q\r\nA\r\nB\r\nC\r\nD\r\n1\r\n";
        const qint64 n = std::min<qint64>(max, chunk.size());
        for (qint64 i = 0; i < n; ++i)
            data[i] = chunk[(served + i) % chunk.size()];
        served += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }
    qint64 bytesAvailable() const override { return 1 << 20; }
};

TEST(Loader, StopsAtTheHundredAndFirstQuestion)
{
    velumar::Test t;
    EndlessTest endless;
    const LoadError e = ReadTest(endless, QStringLiteral("Огромный"), &t);
    EXPECT_EQ(e.kind, LoadError::Kind::TooManyQuestions);
    EXPECT_EQ(e.line, 601);
    EXPECT_LT(endless.served, 1 << 20);
}

// Covers a missing file, a folder in place of a file, and an empty path. An empty name goes in as
// an empty path and is not joined to the folder.
TEST(Loader, FileThatCannotBeOpened)
{
    fakes::WorkingFolder folder;
    QDir(folder.path()).mkdir(QStringLiteral("Папка"));
    for (const QString& name : {QStringLiteral("Нет такого"), QStringLiteral("Папка"), QString()}) {
        SCOPED_TRACE(name.toStdString());
        velumar::Test t;
        const LoadError e = LoadTestFile(name.isEmpty() ? QString() : folder.filePath(name), &t);
        EXPECT_EQ(e.kind, LoadError::Kind::CannotOpen);
        EXPECT_FALSE(e.message.isEmpty());
        if (!name.isEmpty()) {
            // The opening guillemet must stand directly before the bare name, so a message quoting
            // the full path would fail. The empty name has nothing to quote and is left out.
            EXPECT_TRUE(e.message.contains(u'«' + name + u'»')) << e.message.toStdString();
        }
    }
}

// Here the test's name is taken from the file path, whereas ReadTest is told it. The last question
// is checked as well as the count, to show that the order is kept.
TEST(Loader, ReadsAFileOfTheFolder)
{
    fakes::WorkingFolder folder;
    folder.Write(QStringLiteral("Физика"), MakeTest(Rights(31)));
    velumar::Test t;
    ASSERT_FALSE(LoadTestFile(folder.filePath(QStringLiteral("Физика")), &t));
    ASSERT_EQ(t.questions.size(), 31u);
    EXPECT_EQ(t.questions[30].text, QStringLiteral("Вопрос 31?"));
    EXPECT_EQ(t.name, QStringLiteral("Физика"));
}

// The number is read from the start of the line after blanks, and what follows it is ignored.
// Fractions round down, so "-0.5" gives -1 where cutting off the fraction would give 0. A line
// without a leading number gives 0, and a huge one stops at 1000000000. Values such as 5 or -1
// come back as they are: matching no answer is left to the caller.
TEST(Loader, RightAnswerNumber)
{
    const struct {
        const char* line;
        int expected;
    } cases[] = {
        {"3", 3},       {"3 верный", 3}, {"   2", 2}, {"\t4", 4},
        {"1.9", 1},     {"4abc", 4},     {"+2", 2},   {"-1", -1},
        {"-0.5", -1},   {"0", 0},        {"5", 5},    {"", 0},
        {"ответ 3", 0}, {"three", 0},    {".7", 0},   {"99999999999999999999", 1000000000},
        {" 2 3", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(RightAnswerNumber(QString::fromUtf8(c.line)), c.expected);
    }
}

}  // namespace

namespace {

// Two questions; `lines` of them (1-based) re-encoded in Windows-1251 after
// the rest was written in UTF-8, as a paste from another file leaves them.
QByteArray PastedInto(const QByteArray& start, const QString& text,
                      std::initializer_list<int> lines, bool otherIsUtf8 = false)
{
    // The text ends in a line end, so the split yields an empty last piece. Since CR LF goes only
    // between pieces, the output still ends with one.
    QStringList all = text.split(QStringLiteral("\r\n"));
    QByteArray out = start;
    for (int i = 0; i < all.size(); ++i) {
        const bool odd = std::find(lines.begin(), lines.end(), i + 1) != lines.end();
        // With the default, a listed line gives true == false, so Windows-1251, and the others
        // UTF-8. With `otherIsUtf8` set both turn round: listed lines become UTF-8 within a
        // Windows-1251 text.
        const bool utf8 = odd == otherIsUtf8;
        out += (utf8 ? all[i].toUtf8() : Cp1251(all[i]));
        if (i + 1 < all.size())
            out += "\r\n";
    }
    return out;
}

}  // namespace

TEST(Loader, AFileOfTwoEncodingsIsRefusedNamingTheOddLine)
{
    const QString text = QStringLiteral(
        "Столица Франции?\r\nЛион\r\nПариж\r\nМарсель\r\nНицца\r\n2\r\n"
        "Какая река самая длинная в Европе?\r\nВолга\r\nДунай\r\nДнепр\r\nРейн\r\n1\r\n");
    const QByteArray bom = "\xEF\xBB\xBF";
    const struct {
        const char* what;
        QByteArray bytes;
        int line;
        const char* says;
    } cases[] = {
        {"a UTF-8 test with one answer pasted in Windows-1251", PastedInto({}, text, {4}), 4,
         "строки записаны в UTF-8, а строка 4 — в другой"},
        {"and two such lines: the first is named", PastedInto({}, text, {9, 3}), 3,
         "а строка 3 — в другой"},
        {"a byte-order mark, then Windows-1251 throughout",
         bom + PastedInto({}, text, {1, 2, 3, 4, 5, 7, 8, 9, 10, 11}), 1,
         "начинается с метки UTF-8 (BOM), но строка 1 записана не в UTF-8"},
        {"a byte-order mark and one line in Windows-1251", bom + PastedInto({}, text, {10}), 10,
         "но строка 10 записана не в UTF-8"},
        {"a Windows-1251 test with one question pasted in UTF-8", PastedInto({}, text, {7}, true),
         7, "строки записаны в Windows-1251, а строка 7 — в UTF-8"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        velumar::Test s;
        const LoadError e = Read(s, c.bytes);
        EXPECT_EQ(e.kind, LoadError::Kind::MixedEncoding) << e.message.toStdString();
        EXPECT_EQ(e.line, c.line);
        EXPECT_EQ(e.question, (c.line - 1) / 6 + 1);
        EXPECT_TRUE(e.message.contains(QString::fromUtf8(c.says))) << e.message.toStdString();
        EXPECT_TRUE(e.message.contains(QStringLiteral("«Тест»")));
        EXPECT_TRUE(s.questions.empty());
    }
    // Lines of ASCII read alike either way: they mix with anything.
    for (const QByteArray& ascii : {QByteArray("What?\r\n1\r\n2\r\n3\r\n4\r\n1\r\n")}) {
        for (const bool utf8 : {true, false}) {
            velumar::Test s;
            TextEncoding used{};
            ASSERT_FALSE(Read(s, (utf8 ? text.toUtf8() : Cp1251(text)) + ascii, &used));
            EXPECT_EQ(used, utf8 ? TextEncoding::Utf8 : TextEncoding::Windows1251);
            // Two questions of Russian text and the ASCII one after them. The ASCII block must not
            // sway the encoding found either.
            EXPECT_EQ(s.questions.size(), 3u);
            EXPECT_EQ(s.questions[1].answers[0], QStringLiteral("Волга"));
        }
    }
}

// Control characters other than the tab mark a file as not text, and the line of the first one is
// reported. This has to win over the line count: the escape-sequence row has 13 lines, not a whole
// number of blocks, yet NotText is expected.
TEST(Loader, WhatIsNotTextIsNotTakenForATest)
{
    const QByteArray good = MakeTest(Rights(2));
    std::mt19937 rng(18);
    QByteArray random(64 << 10, '\0');
    for (char& c : random)
        c = static_cast<char>(rng() & 0xFF);
    QByteArray nulInLine8 = good;
    {
        // Line 8 is the first answer of question 2.
        qsizetype at = 0;
        for (int line = 1; line < 8; ++line)
            at = nulInLine8.indexOf('\n', at) + 1;
        nulInLine8.insert(at + 1, '\0');
    }
    const struct {
        const char* what;
        QByteArray bytes;
        int line;  // 0: it loads
    } cases[] = {
        {"random bytes", random, 1},
        {"a zero byte in line 8", nulInLine8, 8},
        {"an escape sequence in line 1", "\x1b[1mСтолица?\r\n" + good, 1},
        {"tabs", Cp1251(QStringLiteral("\tВопрос\r\nа\tб\r\nв\r\nг\r\nд\r\n1\r\n")), 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        velumar::Test s;
        const LoadError e = Read(s, c.bytes);
        if (c.line == 0) {
            EXPECT_FALSE(e) << e.message.toStdString();
            continue;
        }
        EXPECT_EQ(e.kind, LoadError::Kind::NotText) << e.message.toStdString();
        EXPECT_EQ(e.line, c.line);
        EXPECT_TRUE(e.message.contains(QStringLiteral("в строке %1").arg(c.line)))
            << e.message.toStdString();
    }
}
