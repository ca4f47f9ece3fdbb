// Questions in from Aiken, GIFT and tables, and out again: what goes over
// unchanged, and what is left out with its line and reason.
#include "formats.h"
#include "aiken.h"
#include "document.h"
#include "gift.h"
#include "table.h"
#include "testfile.h"
#include "textcodec.h"
#include "xlsx.h"

#include "tables.h"

#include <QTemporaryDir>

#include <QFile>

#include <gtest/gtest.h>

using editor::Imported;
using velumar::Question;

namespace {

// Goes through TestDocument, so the questions are those the editor holds after opening a real test
// file.
std::vector<Question> Sample()
{
    const velumar::TestFileBytes file =
        velumar::ReadTestFileBytes(QStringLiteral(VELUMAR_SAMPLES_DIR "/Matematika"));
    EXPECT_FALSE(file.error);
    editor::TestDocument doc;
    EXPECT_FALSE(editor::TestDocument::FromBytes(file.bytes, QStringLiteral("M"), &doc));
    return doc.AsTest(QString()).questions;
}

// Texts that the formats must carry through their escapes and quotes.
std::vector<Question> Awkward()
{
    // The texts carry the characters that have a meaning in one format or another: = ~ { } # : for
    // GIFT, quotes, commas and semicolons for CSV, and a leading "A." for Aiken. The path contains
    // a backslash followed by n, which GIFT reads as a line break unless the backslash is escaped.
    std::vector<Question> qs;
    const QStringList texts = {
        QStringLiteral("Сколько будет 2 + 2 = ?"),
        QStringLiteral("Что значит ~ в C++ {деструктор}?"),
        QStringLiteral("Время: 12:30 # не комментарий"),
        QStringLiteral("«Ёлка» — \"ель\"; 'пихта', запятая"),
        QStringLiteral("Путь C:\\Windows\\new"),
        QStringLiteral("A. Вопрос, похожий на вариант"),
    };
    for (int i = 0; i < texts.size(); ++i) {
        // The first answer is the next text in the list, wrapping at the end, so each awkward text
        // is tried both as a question and as an answer. The right answers run 1, 2, 3, 4, 1, 2
        // over the six questions, so each position is used.
        qs.push_back(
            editor::MakeQuestion(texts[i],
                                 {texts[(i + 1) % texts.size()], QStringLiteral("ответ; два"),
                                  QStringLiteral("=три~"), QStringLiteral("четыре} {")},
                                 i % 4 + 1));
    }
    return qs;
}

// The sizes are asserted first because the loop indexes both lists. A failed ASSERT leaves this
// helper and not the calling test. The number printed with a mismatch counts from 0.
void ExpectSame(const std::vector<Question>& got, const std::vector<Question>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].text, want[k].text) << k;
        EXPECT_EQ(got[k].answers, want[k].answers) << k;
        EXPECT_EQ(got[k].rightAnswer, want[k].rightAnswer) << k;
    }
}

// One expected refusal: the line of the input where the question begins, counted from 1, and a
// fragment that its reason must contain.
struct Refused {
    int line;
    const char* says;
};

// Compares the refusals one to one and in order. An extra refusal fails the count, so the tests
// below also show that nothing else in their input was turned down.
void ExpectRefused(const Imported& in, std::initializer_list<Refused> want)
{
    ASSERT_EQ(in.refused.size(), static_cast<qsizetype>(want.size()));
    // Kept by hand because an initializer_list is walked without an index.
    qsizetype i = 0;
    for (const Refused& r : want) {
        EXPECT_EQ(in.refused[i].line, r.line) << in.refused[i].reason.toStdString();
        EXPECT_TRUE(in.refused[i].reason.contains(QString::fromUtf8(r.says)))
            << in.refused[i].reason.toStdString();
        ++i;
    }
}

}  // namespace

TEST(Formats, TestToAikenGiftAndCsvAndBackGivesTheSameQuestions)
{
    // The first set is ordinary questions from a file, the second the awkward ones. Both must pass
    // through the three formats unchanged.
    for (const std::vector<Question>& qs : {Sample(), Awkward()}) {
        const editor::Exported aiken = editor::WriteAiken(qs);
        const editor::Exported gift = editor::WriteGift(qs);
        const editor::Exported csv = editor::WriteCsv(qs);
        // Checked before reading back: a question left out by a writer would otherwise appear
        // below only as a wrong count.
        EXPECT_TRUE(aiken.refused.isEmpty() && gift.refused.isEmpty() && csv.refused.isEmpty());
        // The Aiken and GIFT readers take decoded text, while ReadCsv takes the raw bytes and has
        // to find the encoding itself.
        const Imported fromAiken = editor::ReadAiken(QString::fromUtf8(aiken.bytes));
        const Imported fromGift = editor::ReadGift(QString::fromUtf8(gift.bytes));
        const Imported fromCsv = editor::ReadCsv(csv.bytes);
        EXPECT_TRUE(fromAiken.refused.isEmpty());
        EXPECT_TRUE(fromGift.refused.isEmpty()) << fromGift.refused.value(0).reason.toStdString();
        EXPECT_TRUE(fromCsv.refused.isEmpty());
        // The last awkward question begins with "A." like an option, and must still come back as
        // the question's text.
        ExpectSame(fromAiken.questions, qs);
        ExpectSame(fromGift.questions, qs);
        ExpectSame(fromCsv.questions, qs);
    }
}

TEST(Formats, ExportLeavesOutWhatTheFormatsCannotHold)
{
    std::vector<Question> qs = Awkward();
    // 0 means that no answer is marked right. Index 1 is reported below as question 2, because
    // refusals count questions from 1.
    editor::SetRightAnswer(&qs[1], 0);
    // The third answer of the fourth question, which the reason must name as answer 3.
    qs[3].answers[2].clear();
    // The three writers must agree on what they leave out and why, so one loop checks them against
    // the same expectations.
    for (const editor::Exported& x :
         {editor::WriteAiken(qs), editor::WriteGift(qs), editor::WriteCsv(qs)}) {
        // Asserted because the next lines index both entries.
        ASSERT_EQ(x.refused.size(), 2);
        EXPECT_EQ(x.refused[0].question, 2);
        EXPECT_TRUE(x.refused[0].reason.contains(QStringLiteral("верный ответ")));
        EXPECT_EQ(x.refused[1].question, 4);
        EXPECT_TRUE(x.refused[1].reason.contains(QStringLiteral("ответ 3 пуст")));
    }
}

TEST(Aiken, ReadsTheUsualLayoutAndItsVariants)
{
    // The first question has CR LF lines and "A." options, the second LF lines and "A)" options.
    // The second also has its text on two lines and a lower-case answer line with extra spaces,
    // and no blank line follows it.
    const Imported in = editor::ReadAiken(
        QStringLiteral("Какой газ преобладает в воздухе?\r\n"
                       "A.\u00A0Кислород\r\n"  // a no-break space, as a word processor leaves it
                       "B. Азот\r\n"
                       "C. Углекислый газ\r\n"
                       "D. Аргон\r\n"
                       "ANSWER: B\r\n"
                       "\r\n"
                       "Сколько сторон\n"
                       "у квадрата?\n"
                       "A) три\n"
                       "B) четыре\n"
                       "C) пять\n"
                       "D) шесть\n"
                       "answer:   b\n"));
    EXPECT_TRUE(in.refused.isEmpty());
    // The two text lines of the second question are expected joined by one space. Neither the
    // option letters nor the no-break space may stay in the answers.
    ExpectSame(in.questions,
               {editor::MakeQuestion(QStringLiteral("Какой газ преобладает в воздухе?"),
                                     {QStringLiteral("Кислород"), QStringLiteral("Азот"),
                                      QStringLiteral("Углекислый газ"), QStringLiteral("Аргон")},
                                     2),
                editor::MakeQuestion(QStringLiteral("Сколько сторон у квадрата?"),
                                     {QStringLiteral("три"), QStringLiteral("четыре"),
                                      QStringLiteral("пять"), QStringLiteral("шесть")},
                                     2)});
}

TEST(Aiken, LeavesOutWhatDoesNotFitAndSaysWhereAndWhy)
{
    const Imported in = editor::ReadAiken(
        QStringLiteral("Три варианта\nA. 1\nB. 2\nC. 3\nANSWER: A\n\n"                       // 1
                       "Пять\nA. 1\nB. 2\nC. 3\nD. 4\nE. 5\nANSWER: E\n\n"                   // 7
                       "Два верных\nA. 1\nB. 2\nC. 3\nD. 4\nANSWER: A, C\n\n"                // 15
                       "Не та буква\nA. 1\nB. 2\nC. 3\nD. 4\nANSWER: Я\n\n"                  // 22
                       "Лишняя строка\nA. 1\nB. 2\nпросто текст\nC. 3\nD. 4\nANSWER: A\n\n"  // 29
                       "Хороший\nA. 1\nB. 2\nC. 3\nD. 4\nANSWER: D\n\n"                      // 37
                       "Без ответа\nA. 1\nB. 2\nC. 3\nD. 4\n"));                             // 44
    // A refusal points at the first line of its block. For the stray text the reason also names
    // the exact line: the block begins at 29, two options follow, and the stray line is 32. The
    // last block runs into the end of the input with no ANSWER line, which is a refusal too.
    ExpectRefused(in, {{1, "вариантов ответа 3"},
                       {7, "вариантов ответа 5"},
                       {15, "больше одного"},
                       {22, "нет буквы от A до D"},
                       {29, "строка 32"},
                       {44, "до строки ANSWER"}});
    // The one sound question stands after five refused blocks and before another, so the reader
    // must pick up again at the next block after an error.
    ASSERT_EQ(in.questions.size(), 1u);
    EXPECT_EQ(in.questions[0].text, QStringLiteral("Хороший"));
    EXPECT_EQ(in.questions[0].rightAnswer, 4);
}

TEST(Gift, ReadsMultipleChoiceWithTitlesCommentsEscapesAndCategories)
{
    // The doubled backslashes are C++ spelling: the reader sees \{ or \: with a single one. The
    // second question spreads its text and answers over several lines, and its answers carry
    // feedback after an unescaped #.
    const Imported in = editor::ReadGift(
        QStringLiteral("// Тест по физике\n"
                       "$CATEGORY: $course$/Физика\n"
                       "\n"
                       "::Q1:: Единица силы? {=ньютон ~джоуль ~ватт ~паскаль}\n"
                       "\n"
                       "// ответы на отдельных строках, с отзывами\n"
                       "[plain]Что больше:\n"
                       "  2\\{3\\} или 5\\:6? {\n"
                       "  ~2\\{3\\} # не то\n"
                       "  =5\\:6 # верно\n"
                       "  ~они равны\n"
                       "  ~\\=\\~\\#\n"
                       "}\n"
                       "\n"
                       "Столица Франции — {~Лион =Париж ~Марсель ~Ницца}, это известно.\n"
                       "\n"
                       "::Вес:: Какой ответ верен? {~%0%нет =да ~%-50%совсем нет ~никак}\n"));
    EXPECT_TRUE(in.refused.isEmpty()) << in.refused.value(0).reason.toStdString();
    // Titles, comments, the category line, the [plain] marker and the feedback must be gone, and
    // escaped characters must stand as themselves. The third question has its answers in
    // mid-sentence, so a row of underscores marks the gap. In the fourth, weights of 0% and -50%
    // count as wrong answers, which leaves "да", the second, as the right one.
    ExpectSame(in.questions,
               {editor::MakeQuestion(QStringLiteral("Единица силы?"),
                                     {QStringLiteral("ньютон"), QStringLiteral("джоуль"),
                                      QStringLiteral("ватт"), QStringLiteral("паскаль")},
                                     1),
                editor::MakeQuestion(QStringLiteral("Что больше: 2{3} или 5:6?"),
                                     {QStringLiteral("2{3}"), QStringLiteral("5:6"),
                                      QStringLiteral("они равны"), QStringLiteral("=~#")},
                                     2),
                editor::MakeQuestion(QStringLiteral("Столица Франции — _____ , это известно."),
                                     {QStringLiteral("Лион"), QStringLiteral("Париж"),
                                      QStringLiteral("Марсель"), QStringLiteral("Ницца")},
                                     2),
                editor::MakeQuestion(QStringLiteral("Какой ответ верен?"),
                                     {QStringLiteral("нет"), QStringLiteral("да"),
                                      QStringLiteral("совсем нет"), QStringLiteral("никак")},
                                     2)});
}

TEST(Gift, LeavesOutOtherQuestionTypesAndSaysWhereAndWhy)
{
    // Each question takes one line and is followed by a blank one, so the starting lines are the
    // odd numbers at the right.
    const Imported in = editor::ReadGift(
        QStringLiteral("Земля круглая. {T}\n\n"                                   // 1
                       "Сколько будет 2+2? {#4}\n\n"                              // 3
                       "Кто написал «Муму»? {=Тургенев =И. С. Тургенев}\n\n"      // 5
                       "Сопоставьте. {=кот -> мяу =пёс -> гав =утка -> кря}\n\n"  // 7
                       "Напишите эссе. {}\n\n"                                    // 9
                       "Три варианта {=а ~б ~в}\n\n"                              // 11
                       "Два верных {=а =б ~в ~г}\n\n"                             // 13
                       "Частично {~%50%а =б ~в ~г}\n\n"                           // 15
                       "Просто текст без ответов\n\n"                             // 17
                       "Перенос {=а\\nб ~в ~г ~д}\n\n"                            // 19
                       "Хороший {=а ~б ~в ~г}\n"));                               // 21
    // The kind of question is told from what the braces hold: T, a number after #, several =
    // without any ~, arrows, or nothing. Text without braces is a description. A positive weight
    // such as 50% is refused even beside a full = answer, unlike the zero and negative weights
    // accepted above. The last reason is for the \n escape, which would put a line break inside an
    // answer.
    ExpectRefused(in, {{1, "верно/неверно"},
                       {3, "числовой"},
                       {5, "кратким ответом"},
                       {7, "соответствие"},
                       {9, "эссе"},
                       {11, "вариантов ответа 3"},
                       {13, "верных ответов 2"},
                       {15, "частичный вес 50%"},
                       {17, "описание"},
                       {19, "перенос строки"}});
    // Shows that the ten refusals before it did not stop the reader.
    ASSERT_EQ(in.questions.size(), 1u);
    EXPECT_EQ(in.questions[0].text, QStringLiteral("Хороший"));
}

TEST(Table, ReadsCsvAsSpreadsheetsWriteIt)
{
    // One and the same question written in three ways, so a single expectation serves the three
    // rows. The semicolon inside its text must not be taken for a separator, and Ки"ев has its
    // quote doubled inside a quoted cell but plain in the tab-separated row.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"semicolons, a header, Windows-1251",
         [] {
             // EncodeWindows1251 writes through a pointer, so a lambda is needed to build the
             // bytes inside the table.
             QByteArray b;
             velumar::EncodeWindows1251(
                 QStringLiteral("Вопрос;1;2;3;4;Верный\r\n"
                                "\"Столица; России\";Москва;\"Ки\"\"ев\";Минск;Рига;1\r\n"),
                 &b);
             return b;
         }()},
        {"commas, UTF-8 with its mark, no header, number as 1.0",
         QByteArray("\xEF\xBB\xBF") +
             QStringLiteral("\"Столица; России\",Москва,\"Ки\"\"ев\",Минск,Рига,1.0\n").toUtf8()},
        {"tabs, trailing empty cells",
         QStringLiteral("Столица; России\tМосква\tКи\"ев\tМинск\tРига\t1\t\t\n").toUtf8()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The header row must not come back as a question or a refusal, 1.0 must be read as answer
        // 1, and the two empty cells after the sixth must not count as columns.
        const Imported in = editor::ReadCsv(c.bytes);
        EXPECT_TRUE(in.refused.isEmpty()) << in.refused.value(0).reason.toStdString();
        ExpectSame(in.questions,
                   {editor::MakeQuestion(QStringLiteral("Столица; России"),
                                         {QStringLiteral("Москва"), QStringLiteral("Ки\"ев"),
                                          QStringLiteral("Минск"), QStringLiteral("Рига")},
                                         1)});
    }
}

TEST(Table, LeavesOutRowsThatAreNotQuestions)
{
    const Imported in = editor::ReadCsv(QStringLiteral("Вопрос;a;b;c;d;Верный\n"      // 1, header
                                                       "Мало;a;b;c;1\n"               // 2
                                                       "Много;a;b;c;d;e;1\n"          // 3
                                                       "Номер;a;b;c;d;5\n"            // 4
                                                       "Буква;a;b;c;d;B\n"            // 5
                                                       "\"Две\nстроки\";a;b;c;d;1\n"  // 6
                                                       ";;;;;\n"                      // 8, empty
                                                       "Хороший;a;b;c;d;4\n")         // 9
                                            .toUtf8());
    // A question needs six columns: its text, four answers and the number of the right one. That
    // number must be 1 to 4, so both 5 and the letter B are refused with the value quoted. The
    // header and the empty row are passed over without a refusal, and the broken cell is reported
    // at the line where its row starts.
    ExpectRefused(
        in, {{2, "5 столбцов"}, {3, "7 столбцов"}, {4, "«5»"}, {5, "«B»"}, {6, "перенос строки"}});
    // The row after the empty one is still read, so an empty row does not end the table.
    ASSERT_EQ(in.questions.size(), 1u);
    EXPECT_EQ(in.questions[0].rightAnswer, 4);
}

TEST(Formats, TellsTheFormatFromTheNameOrTheContent)
{
    using editor::Format;
    // Reading is decided from the name and the content, writing from the name alone, so the two
    // can differ. A .txt name with braces in its content reads as GIFT but is written as Aiken,
    // and plain notes in a .txt file have no format for reading. Xlsx is read but not written, Pdf
    // the other way round. A name without an extension means a test file.
    const struct {
        const char* name;
        QByteArray bytes;
        Format reading;
        Format writing;
    } cases[] = {
        {"Istoriya", "", Format::TestFile, Format::TestFile},
        {"bank.gift", "", Format::Gift, Format::Gift},
        {"bank.TXT", "Вопрос {=а ~б ~в ~г}", Format::Gift, Format::Aiken},
        {"bank.txt", "Вопрос\nA. а\nB. б\nC. в\nD. г\nANSWER: A\n", Format::Aiken, Format::Aiken},
        {"bank.csv", "", Format::Csv, Format::Csv},
        {"bank.xlsx", "", Format::Xlsx, Format::Unknown},
        {"bank.dat", "PK\x03\x04", Format::Xlsx, Format::Unknown},
        {"test.pdf", "", Format::Unknown, Format::Pdf},
        {"notes.txt", "просто заметки", Format::Unknown, Format::Aiken},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // "bank.TXT" checks that the case of the extension does not matter. "bank.dat" is known by
        // its first four bytes, the signature of a zip archive, which is what an xlsx file is.
        EXPECT_EQ(editor::FormatForReading(QString::fromUtf8(c.name), c.bytes), c.reading);
        EXPECT_EQ(editor::FormatForWriting(QString::fromUtf8(c.name)), c.writing);
    }
}

// A workbook as a spreadsheet writes it (libxlsxwriter, as the journal uses):
// shared strings, numbers, a header row.
TEST(Table, ReadsTheFirstSheetOfAnXlsxWorkbook)
{
    using velumar::journal::Cell;
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bank.xlsx"));
    velumar::journal::Table table;
    table.name = QStringLiteral("Вопросы");
    for (const char* title : {"Вопрос", "1", "2", "3", "4", "Верный"})
        table.columns.push_back({QString::fromUtf8(title), 10});
    table.rows.push_back({Cell::Text(QStringLiteral("Столица «России»?")),
                          Cell::Text(QStringLiteral("Москва")), Cell::Text(QStringLiteral("Киев")),
                          Cell::Text(QStringLiteral("Минск")), Cell::Text(QStringLiteral("Рига")),
                          Cell::Number(1, 0)});
    table.rows.push_back({Cell::Text(QStringLiteral("Без ответа")), Cell::Text(QStringLiteral("a")),
                          Cell::Text(QStringLiteral("b")), Cell::Text(QStringLiteral("c")),
                          Cell::Text(QStringLiteral("d")), Cell::Number(7, 0)});
    // Answers stored as numbers must come back as plain text: 3 as "3" with no decimal part, and
    // 2.5 as "2.5".
    table.rows.push_back({Cell::Text(QStringLiteral("2 + 2 = ?")), Cell::Number(3, 0),
                          Cell::Number(4, 0), Cell::Number(5, 0), Cell::Number(2.5, 1),
                          Cell::Number(2, 0)});
    // SaveXlsx returns an error text, and an empty one means that the workbook was written.
    ASSERT_TRUE(velumar::journal::SaveXlsx(path, {table}).isEmpty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString error;
    // Faults come back by two ways: error is for a workbook that cannot be read as a whole,
    // refused for single rows of one that can.
    const Imported in = editor::ReadXlsx(f.readAll(), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    ExpectRefused(in, {{3, "«7»"}});
    ExpectSame(in.questions,
               {editor::MakeQuestion(QStringLiteral("Столица «России»?"),
                                     {QStringLiteral("Москва"), QStringLiteral("Киев"),
                                      QStringLiteral("Минск"), QStringLiteral("Рига")},
                                     1),
                editor::MakeQuestion(QStringLiteral("2 + 2 = ?"),
                                     {QStringLiteral("3"), QStringLiteral("4"), QStringLiteral("5"),
                                      QStringLiteral("2.5")},
                                     2)});

    // The first input lacks the zip signature. The second has it with no archive behind it, so a
    // check of the first bytes alone would let it through.
    for (const QByteArray& broken : {QByteArray("not a zip"), QByteArray("PK\x03\x04garbage")}) {
        // Cleared so that the second input cannot pass on the message left by the first.
        error.clear();
        EXPECT_TRUE(editor::ReadXlsx(broken, &error).questions.empty());
        EXPECT_TRUE(error.contains(QStringLiteral("xlsx"))) << error.toStdString();
    }
}
