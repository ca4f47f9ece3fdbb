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

#include <zip.h>

#include <QFile>

#include <gtest/gtest.h>

using editor::Imported;
using velumar::Question;

namespace {

// Takes the same way as the editor's document: the file's bytes, then TestDocument, then its
// questions. The checks are EXPECT because the function returns a value, where ASSERT does not
// compile. Both results are errors that count as true when something went wrong.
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
    std::vector<Question> qs;
    // Each text holds something that one of the formats gives a meaning to: the signs = ~ { } : #
    // and the backslash in GIFT, quotes, commas and semicolons in a table, a start that looks like
    // an option, a format mark or a weight. The "a)" is in small letters, which Aiken does not
    // take for an option.
    const QStringList texts = {
        QStringLiteral("Сколько будет 2 + 2 = ?"),
        QStringLiteral("Что значит ~ в C++ {деструктор}?"),
        QStringLiteral("Время: 12:30 # не комментарий"),
        QStringLiteral("«Ёлка» — \"ель\"; 'пихта', запятая"),
        QStringLiteral("Путь C:\\Windows\\new"),
        QStringLiteral("a) Вопрос, похожий на вариант"),
        QStringLiteral("[plain] похоже на отметку формата"),
        QStringLiteral("% от числа"),
    };
    for (int i = 0; i < texts.size(); ++i) {
        // The first answer is the text of the next question, and the last question takes that of
        // the first, so every text is tried both as a question and as an answer. i % 4 + 1 runs
        // through 1, 2, 3, 4 twice over the eight texts, so each place holds the right answer in
        // turn.
        qs.push_back(
            editor::MakeQuestion(texts[i],
                                 {texts[(i + 1) % texts.size()], QStringLiteral("ответ; два"),
                                  QStringLiteral("=три~"), QStringLiteral("четыре} {")},
                                 i % 4 + 1));
    }
    return qs;
}

// The size is checked with ASSERT before the loop, since the indexes below run over both lists.
// The number printed with a failure counts from 0.
void ExpectSame(const std::vector<Question>& got, const std::vector<Question>& want)
{
    ASSERT_EQ(got.size(), want.size());
    for (size_t k = 0; k < got.size(); ++k) {
        EXPECT_EQ(got[k].text, want[k].text) << k;
        EXPECT_EQ(got[k].answers, want[k].answers) << k;
        EXPECT_EQ(got[k].rightAnswer, want[k].rightAnswer) << k;
    }
}

// One expected refusal: the line of the source it is reported on, counted from 1, and a UTF-8
// piece of its reason. A piece is enough, so the rest of the wording may change without touching
// the tests.
struct Refused {
    int line;
    const char* says;
};

// Refusals are compared by position, so they must come in the order of the source, and the count
// must match: one too many fails as well as one missing.
void ExpectRefused(const Imported& in, std::initializer_list<Refused> want)
{
    ASSERT_EQ(in.refused.size(), static_cast<qsizetype>(want.size()));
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
    // The sample stands for ordinary questions, Awkward() for those that survive only if writer
    // and reader agree on every escape and quote.
    for (const std::vector<Question>& qs : {Sample(), Awkward()}) {
        const editor::Exported aiken = editor::WriteAiken(qs);
        const editor::Exported gift = editor::WriteGift(qs);
        const editor::Exported csv = editor::WriteCsv(qs);
        EXPECT_TRUE(aiken.refused.isEmpty() && gift.refused.isEmpty() && csv.refused.isEmpty());
        // The Aiken and GIFT readers take decoded text, while ReadCsv takes the bytes and has to
        // find out the encoding itself.
        const Imported fromAiken = editor::ReadAiken(QString::fromUtf8(aiken.bytes));
        const Imported fromGift = editor::ReadGift(QString::fromUtf8(gift.bytes));
        const Imported fromCsv = editor::ReadCsv(csv.bytes);
        EXPECT_TRUE(fromAiken.refused.isEmpty());
        EXPECT_TRUE(fromGift.refused.isEmpty()) << fromGift.refused.value(0).reason.toStdString();
        EXPECT_TRUE(fromCsv.refused.isEmpty());
        ExpectSame(fromAiken.questions, qs);
        ExpectSame(fromGift.questions, qs);
        ExpectSame(fromCsv.questions, qs);
    }
}

TEST(Formats, ExportLeavesOutWhatTheFormatsCannotHold)
{
    std::vector<Question> qs = Awkward();
    // 0 stands for no right answer chosen. This is question 2 of the list; the next line empties
    // answer 3 of question 4.
    editor::SetRightAnswer(&qs[1], 0);
    qs[3].answers[2].clear();
    // The three writers must refuse the same two questions for the same reasons, for neither can
    // be read back as a question with four answers and a key.
    for (const editor::Exported& x :
         {editor::WriteAiken(qs), editor::WriteGift(qs), editor::WriteCsv(qs)}) {
        ASSERT_EQ(x.refused.size(), 2);
        // `question` counts from 1 in the list handed to the writer, so qs[1] is reported as 2 and
        // qs[3] as 4.
        EXPECT_EQ(x.refused[0].question, 2);
        EXPECT_TRUE(x.refused[0].reason.contains(QStringLiteral("верный ответ")));
        EXPECT_EQ(x.refused[1].question, 4);
        EXPECT_TRUE(x.refused[1].reason.contains(QStringLiteral("ответ 3 пуст")));
    }
}

TEST(Aiken, ReadsTheUsualLayoutAndItsVariants)
{
    // The first question has CR LF and "A." with a no-break space, the second has plain LF, "A)"
    // and no space after "ANSWER:". Both kinds stand in one text, so the reader may not settle on
    // one style for the whole file.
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
                       "ANSWER:B\n"));
    EXPECT_TRUE(in.refused.isEmpty());
    // The two lines of the second question are joined by a single space, as a question in a test
    // file takes one line.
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
    // One fault to a block, with the line the block starts on noted at its right. The last block
    // ends with the text, so its missing key shows only at the end of the input.
    const Imported in = editor::ReadAiken(
        QStringLiteral("Три варианта\nA. 1\nB. 2\nC. 3\nANSWER: A\n\n"                       // 1
                       "Пять\nA. 1\nB. 2\nC. 3\nD. 4\nE. 5\nANSWER: E\n\n"                   // 7
                       "Два верных\nA. 1\nB. 2\nC. 3\nD. 4\nANSWER: A, C\n\n"                // 15
                       "Не та буква\nA. 1\nB. 2\nC. 3\nD. 4\nANSWER: Я\n\n"                  // 22
                       "Лишняя строка\nA. 1\nB. 2\nпросто текст\nC. 3\nD. 4\nANSWER: A\n\n"  // 29
                       "Хороший\nA. 1\nB. 2\nC. 3\nD. 4\nANSWER: D\n\n"                      // 37
                       "Без ответа\nA. 1\nB. 2\nC. 3\nD. 4\n"));                             // 44
    ExpectRefused(in, {{1, "вариантов ответа 3"},
                       {7, "вариантов ответа 5"},
                       {15, "больше одного"},
                       {22, "буквы от A до D"},
                       {29, "строка 32"},
                       {44, "до строки ANSWER"}});
    // The good question stands between broken ones, so the reader has to find its place again
    // after a refusal and still refuse what follows.
    ASSERT_EQ(in.questions.size(), 1u);
    EXPECT_EQ(in.questions[0].text, QStringLiteral("Хороший"));
    EXPECT_EQ(in.questions[0].rightAnswer, 4);
}

// A fifth option written after the key is no question of its own, and the
// question after it is read as it stands.
TEST(Aiken, AStrayOptionAfterTheKeyIsLeftOutAndTheNextQuestionKept)
{
    const Imported in = editor::ReadAiken(
        QStringLiteral("Первый\nA. 1\nB. 2\nC. 3\nD. 4\nANSWER: A\nE. 5\n\n"  // 1, 7
                       "Второй\nA. 1\nB. 2\nC. 3\nD. 4\nANSWER: B\n"));       // 9
    ExpectRefused(in, {{7, "начинается с «E.»"}});
    // Two questions and one refusal: the stray option must neither spoil the question before it
    // nor become the first line of the one after it.
    ASSERT_EQ(in.questions.size(), 2u);
    EXPECT_EQ(in.questions[1].text, QStringLiteral("Второй"));
    EXPECT_EQ(in.questions[1].rightAnswer, 2);
}

TEST(Gift, ReadsMultipleChoiceWithTitlesCommentsEscapesAndCategories)
{
    // Comment lines, the category, the ::titles::, the [plain] mark and the feedback after # must
    // all disappear without a refusal, as a test has no place for them. In the last question the
    // weights 0 and -50 belong to wrong answers, so they are dropped and the question is kept.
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
    // The backslashes are gone: 2\{3\} has become 2{3} and \=\~\# has become =~#. Where the
    // answers stood in the middle of a sentence, the text gets a gap of underscores, so that the
    // pupil sees where the word belongs.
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
    // Ten questions that a test with four answers and one key cannot hold, then a good one. Each
    // takes one line and a blank one, which gives the odd line numbers on the right. The \\n in
    // "Перенос" reaches the reader as a backslash and n, the way GIFT writes a line break.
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
    ASSERT_EQ(in.questions.size(), 1u);
    EXPECT_EQ(in.questions[0].text, QStringLiteral("Хороший"));
}

TEST(Table, ReadsCsvAsSpreadsheetsWriteIt)
{
    // Three spellings of one and the same question, so a single expected value serves them all.
    // The text contains a semicolon on purpose: with commas or tabs between the cells it must not
    // be taken for the separator. In the tab case nothing is quoted, and the quote inside a cell
    // stays as it is.
    const struct {
        const char* what;
        QByteArray bytes;
    } cases[] = {
        {"semicolons, a header, Windows-1251",
         [] {
             // The encoder writes through a pointer, so a lambda called on the spot turns it into
             // a value for the table.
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
        // The reader is told neither the separator nor the encoding; it has to work out both from
        // the bytes. The header and the trailing empty cells must not show up as refusals, and 1.0
        // must count as the key 1.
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
    // The key has to be a number from 1 to 4: 5 is out of range, and the letter B is not
    // translated into 2. The reason quotes the cell, so that the teacher can find it.
    ExpectRefused(
        in, {{2, "5 столбцов"}, {3, "7 столбцов"}, {4, "«5»"}, {5, "«B»"}, {6, "перенос строки"}});
    ASSERT_EQ(in.questions.size(), 1u);
    EXPECT_EQ(in.questions[0].rightAnswer, 4);
}

TEST(Formats, TellsTheFormatFromTheNameOrTheContent)
{
    using editor::Format;
    // An empty `bytes` means that the name alone must settle the format. For reading, the content
    // decides for .txt and for the unknown ending .dat, where the opening bytes of a zip archive
    // mean a workbook. For writing there is only the name. Some formats go one way: .xlsx is read
    // but not written, .pdf is written but not read.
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
    // The titles become row 1 of the sheet, so the first question is row 2 and the refused one row
    // 3.
    for (const char* title : {"Вопрос", "1", "2", "3", "4", "Верный"})
        table.columns.push_back({QString::fromUtf8(title), 10});
    table.rows.push_back({Cell::Text(QStringLiteral("Столица «России»?")),
                          Cell::Text(QStringLiteral("Москва")), Cell::Text(QStringLiteral("Киев")),
                          Cell::Text(QStringLiteral("Минск")), Cell::Text(QStringLiteral("Рига")),
                          Cell::Number(1, 0)});
    // The key 7 is outside 1 to 4, and the refusal has to quote it as a person sees it, «7»,
    // without decimals.
    table.rows.push_back({Cell::Text(QStringLiteral("Без ответа")), Cell::Text(QStringLiteral("a")),
                          Cell::Text(QStringLiteral("b")), Cell::Text(QStringLiteral("c")),
                          Cell::Text(QStringLiteral("d")), Cell::Number(7, 0)});
    // Answers may be numbers in the sheet, but a test holds text: 3 must come back as "3" and 2.5
    // as "2.5", with no zeros added.
    table.rows.push_back({Cell::Text(QStringLiteral("2 + 2 = ?")), Cell::Number(3, 0),
                          Cell::Number(4, 0), Cell::Number(5, 0), Cell::Number(2.5, 1),
                          Cell::Number(2, 0)});
    ASSERT_TRUE(velumar::journal::SaveXlsx(path, {table}).isEmpty());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    QString error;
    const Imported in = editor::ReadXlsx(f.readAll(), &error);
    EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    // Only the bad row is listed; the question in the row after it is still read.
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

    // The second one begins like a zip archive, so a look at its first bytes would take it for a
    // workbook; the failure comes only on unpacking.
    for (const QByteArray& broken : {QByteArray("not a zip"), QByteArray("PK\x03\x04garbage")}) {
        // Cleared in each round, so that the message of the previous one cannot pass for this one.
        error.clear();
        EXPECT_TRUE(editor::ReadXlsx(broken, &error).questions.empty());
        EXPECT_TRUE(error.contains(QStringLiteral("xlsx"))) << error.toStdString();
    }
}

// What the other side would read otherwise: escaped where the format can say
// it, left out and listed where it cannot.
TEST(Formats, ExportsNothingTheFormatWouldReadAsSomethingElse)
{
    // Only the text and the first answer change from case to case. The right answer is the second,
    // so the first is written as a wrong one.
    const auto question = [](const QString& text, const QString& first) {
        return editor::MakeQuestion(
            text, {first, QStringLiteral("б"), QStringLiteral("в"), QStringLiteral("г")}, 2);
    };
    // Aiken has no escapes, so a question that starts like a key or an option has to be left out,
    // while GIFT can keep it. GIFT in turn cannot hold an answer that starts like a weight, even
    // after spaces. The last case shows the limits: the key's word in small letters and a single %
    // are ordinary text for both.
    const struct {
        Question q;
        const char* aiken;  // the reason Aiken leaves it out, or null
        const char* gift;
    } cases[] = {
        {question(QStringLiteral("ANSWER: B — что это?"), QStringLiteral("а")), "«ANSWER:»",
         nullptr},
        {question(QStringLiteral("A) первый"), QStringLiteral("а")), "«A)»", nullptr},
        {question(QStringLiteral("B.5 — это что?"), QStringLiteral("а")), "«B.»", nullptr},
        {question(QStringLiteral("Сколько воды?"), QStringLiteral("%50% воды")), nullptr,
         "ответ 1 начинается с «%50%»"},
        {question(QStringLiteral("Сколько?"), QStringLiteral("  %100%")), nullptr,
         "ответ 1 начинается с «%100%»"},
        {question(QStringLiteral("answer: b — так можно"), QStringLiteral("% и всё")), nullptr,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.q.text.toStdString());
        const std::vector<Question> one{c.q};
        using Written = std::pair<editor::Exported, const char*>;
        // Each writer is paired with the reason expected from it. The table has none in any case,
        // since its cells give no meaning to how a text begins.
        for (const auto& [x, why] :
             {Written{editor::WriteAiken(one), c.aiken}, Written{editor::WriteGift(one), c.gift},
              Written{editor::WriteCsv(one), nullptr}}) {
            // The question is alone in the list, so it is either refused once or not at all.
            ASSERT_EQ(x.refused.size(), why ? 1 : 0);
            if (why) {
                EXPECT_TRUE(x.refused[0].reason.contains(QString::fromUtf8(why)))
                    << x.refused[0].reason.toStdString();
            }
        }
    }
}

// The bytes themselves: a reader of ours that forgives a missing escape would
// not see it missing.
TEST(Formats, TheExportsBytes)
{
    // The question and its first answer begin with a format mark that is meant as text, and the
    // others hold the signs GIFT has to escape. The right answer is the second.
    const std::vector<Question> qs{
        editor::MakeQuestion(QStringLiteral("[html] Время 12:30?"),
                             {QStringLiteral("[plain]"), QStringLiteral("a=b #1"),
                              QStringLiteral("~{}"), QStringLiteral("C:\\new")},
                             2)};
    // [moodle] goes in front of a text that begins with a mark of its own, so that [html] and
    // [plain] are read as words and not as the format. The signs : = # ~ { } and the backslash
    // each get a backslash before them.
    EXPECT_EQ(QString::fromUtf8(editor::WriteGift(qs).bytes),
              QStringLiteral("::Вопрос 1:: [moodle][html] Время 12\\:30? {\n"
                             "\t~[moodle][plain]\n"
                             "\t=a\\=b \\#1\n"
                             "\t~\\~\\{\\}\n"
                             "\t~C\\:\\\\new\n"
                             "}\n\n"));
    // An answer on its own line that would start like a comment.
    const std::vector<Question> slashes{
        editor::MakeQuestion(QStringLiteral("Комментарий в C++?"),
                             {QStringLiteral("/* */"), QStringLiteral("// до конца строки"),
                              QStringLiteral("#"), QStringLiteral("//")},
                             2)};
    // Answers stand on lines of their own after a tab and a sign, and one that begins with //
    // needs a weight between the sign and the slashes to keep them from the start of the text. The
    // weight has to agree with the key: 100 for the right answer, which is the second, and 0 for a
    // wrong one.
    const QString gift = QString::fromUtf8(editor::WriteGift(slashes).bytes);
    EXPECT_TRUE(gift.contains(QStringLiteral("\t~%100%// до конца строки\n\t~\\#\n\t~%0%//\n")))
        << gift.toStdString();
    // Read back, the weights must vanish again: 100 marks the right answer, 0 a wrong one, and
    // neither becomes part of the text.
    const Imported back = editor::ReadGift(gift);
    EXPECT_TRUE(back.refused.isEmpty()) << back.refused.value(0).reason.toStdString();
    ExpectSame(back.questions, slashes);
    // Aiken writes the texts exactly as they are, as it has nothing to escape them with. Key 2
    // becomes the letter B.
    EXPECT_EQ(QString::fromUtf8(editor::WriteAiken(qs).bytes),
              QStringLiteral("[html] Время 12:30?\nA. [plain]\nB. a=b #1\nC. ~{}\nD. C:\\new\n"
                             "ANSWER: B\n\n"));
    // The byte order mark comes first, which lets spreadsheet programs recognise UTF-8. No cell
    // here holds a semicolon, a quote or a line break, so none is quoted.
    EXPECT_EQ(editor::WriteCsv(qs).bytes,
              QByteArray("\xEF\xBB\xBF") +
                  QStringLiteral("Вопрос;Ответ 1;Ответ 2;Ответ 3;Ответ 4;Верный ответ\r\n"
                                 "[html] Время 12:30?;[plain];a=b #1;~{};C:\\new;2\r\n")
                      .toUtf8());
}

// Each layout as the documented syntax has it: the questions taken, or the
// line and reason of the one left out.
TEST(Aiken, EachLayoutTakenOrLeftOutAsTheSyntaxSays)
{
    const std::array<QString, 4> abcd{QStringLiteral("один"), QStringLiteral("два"),
                                      QStringLiteral("три"), QStringLiteral("четыре")};
    const struct {
        const char* what;
        QString text;
        int right;            // the question taken with answers abcd, or 0
        const char* refused;  // the reason, of the question on line 1
    } cases[] = {
        {"no space after the letter",
         QStringLiteral("Q\nA)один\nB.два\nC)три\nD.четыре\nANSWER: C\n"), 3, nullptr},
        {"a blank line before the options",
         QStringLiteral("Q\n\nA. один\nB. два\nC. три\nD. четыре\nANSWER: D\n"), 4, nullptr},
        {"letters out of order",
         QStringLiteral("Q\nB. один\nA. два\nC. три\nD. четыре\nANSWER: A\n"), 0, "по порядку"},
        {"a key beyond the options",
         QStringLiteral("Q\nA. один\nB. два\nC. три\nD. четыре\nANSWER: E\n"), 0,
         "нет заглавной буквы от A до D"},
        {"two keys with a space",
         QStringLiteral("Q\nA. один\nB. два\nC. три\nD. четыре\nANSWER: A C\n"), 0,
         "больше одного (ANSWER: A C)"},
        {"the key's word in small letters",
         QStringLiteral("Q\nA. один\nB. два\nC. три\nD. четыре\nanswer: b\n"), 0,
         "строка 6 «answer: b»"},
        {"the key's letter in small letters",
         QStringLiteral("Q\nA. один\nB. два\nC. три\nD. четыре\nANSWER: b\n"), 0,
         "нет заглавной буквы"},
        {"options with small letters are not options",
         QStringLiteral("Q\na) один\nb) два\nc) три\nd) четыре\nANSWER: A\n"), 0,
         "нет вариантов ответа"},
        {"a question line that reads as an option",
         QStringLiteral("A. Q\nA. один\nB. два\nC. три\nD. четыре\nANSWER: A\n"), 0,
         "начинается с «A.»"},
        {"a question line that reads as the key",
         QStringLiteral("ANSWER: Q\nA. один\nB. два\nC. три\nD. четыре\nANSWER: A\n"), 0,
         "начинается с «ANSWER:»"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Imported in = editor::ReadAiken(c.text);
        // `right` is never 0 for a question that is taken, so it also tells which of the two
        // outcomes to expect; `refused` is null in exactly those cases.
        if (c.right) {
            EXPECT_TRUE(in.refused.isEmpty()) << in.refused.value(0).reason.toStdString();
            ExpectSame(in.questions, {editor::MakeQuestion(QStringLiteral("Q"), abcd, c.right)});
        } else {
            // A refused question must not turn up among the good ones as well, not even in part.
            EXPECT_TRUE(in.questions.empty());
            ExpectRefused(in, {{1, c.refused}});
        }
    }
}

TEST(Gift, WeightsMarksAndBackslashesAsTheSyntaxSays)
{
    // Cyrillic letters, not their Latin look-alikes; the GIFT texts below use the same ones.
    const std::array<QString, 4> abcd{QStringLiteral("а"), QStringLiteral("б"), QStringLiteral("в"),
                                      QStringLiteral("г")};
    // ~%100% counts the same as =, and a space between the sign and the weight does not turn the
    // weight into text. In the last case \W and \s are not escapes, so the backslash stays, unlike
    // the \n that is refused as a line break.
    const struct {
        const char* what;
        QString text;
        const char* question;  // the text taken with answers abcd, or null
        int right;
        const char* refused;
    } cases[] = {
        {"a full weight is the right answer", QStringLiteral("Q {~а ~%100%б ~в ~г}"), "Q", 2,
         nullptr},
        {"a space before a weight", QStringLiteral("Q {~а =б ~ %50%в ~г}"), nullptr, 0,
         "частичный вес 50%"},
        {"a weight that is no number", QStringLiteral("Q {~а =б ~%много%в ~г}"), nullptr, 0,
         "не число"},
        {"the text's format mark", QStringLiteral("::T::[html]Q {~а =б ~в ~г}"), "Q", 2, nullptr},
        {"an answer's format mark", QStringLiteral("Q {~[plain]а =[moodle]б ~в ~г}"), "Q", 2,
         nullptr},
        {"a backslash before a letter stays",
         QStringLiteral("Путь C:\\Windows\\system? {=а ~б ~в ~г}"), "Путь C:\\Windows\\system?", 1,
         nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const Imported in = editor::ReadGift(c.text);
        if (c.question) {
            EXPECT_TRUE(in.refused.isEmpty()) << in.refused.value(0).reason.toStdString();
            ExpectSame(in.questions,
                       {editor::MakeQuestion(QString::fromUtf8(c.question), abcd, c.right)});
        } else {
            EXPECT_TRUE(in.questions.empty());
            ExpectRefused(in, {{1, c.refused}});
        }
    }
}

TEST(Table, RefusedRowsKeepTheirLineNumbersAndEmptyCellsAreRefused)
{
    const Imported in = editor::ReadCsv(QStringLiteral("Вопрос;a;b;c;d;Верный\r\n"  // 1, header
                                                       "Дробь;a;b;c;d;2,5\r\n"      // 2
                                                       "\"Две\r\nстроки\";a;b;c;d;1\r\n"  // 3
                                                       "Пусто;a;;c;d;1\r\n"               // 5
                                                       ";a;b;c;d;1\r\n"                   // 6
                                                       "Хороший;a;b;c;d;4\r\n"            // 7
                                                       "Пробел;a;b;c; ;3\r\n")            // 8
                                            .toUtf8());
    ExpectRefused(in, {{2, "«2,5»"},
                       {3, "перенос строки"},
                       {5, "ответ 2 пуст"},
                       {6, "текст вопроса пуст"},
                       {8, "ответ 4 пуст"}});
    ASSERT_EQ(in.questions.size(), 1u);
    EXPECT_EQ(in.questions[0].text, QStringLiteral("Хороший"));
}

namespace {

// A workbook made by hand, part by part, for what a spreadsheet program may
// write that the journal's writer never does.
QByteArray Zip(const std::vector<std::pair<const char*, QByteArray>>& parts)
{
    QTemporaryDir dir;
    const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("book.xlsx")));
    int zerr = 0;
    zip_t* zip = zip_open(path.constData(), ZIP_CREATE | ZIP_TRUNCATE, &zerr);
    EXPECT_NE(zip, nullptr);
    if (!zip)
        return {};
    // libzip reads the buffers only when it closes the archive.
    for (const auto& [name, bytes] : parts) {
        // The last argument, 0, leaves the buffer with its owner: libzip neither copies nor frees
        // it. `bytes` therefore has to be a reference into `parts`, which lives through the call;
        // a copy made for each round would be gone before zip_close reads it.
        zip_source_t* s =
            zip_source_buffer(zip, bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0);
        EXPECT_GE(zip_file_add(zip, name, s, ZIP_FL_OVERWRITE), 0) << name;
    }
    // The archive is written only here, so the file can be read back only after this call.
    EXPECT_EQ(zip_close(zip), 0);
    QFile f(QFile::decodeName(path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Wraps the rows as they are, with nothing escaped, so a caller has to pass ready XML.
QByteArray Sheet(const QByteArray& rows)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet "
           "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>" +
           rows + "</sheetData></worksheet>";
}

// `r` is the number written into the row and into its cell names, and it need not match the row's
// place in the sheet; this is how the tests make gaps. Row(9, kGood) names its cells A9 to F9.
QByteArray Row(int r, const QList<QByteArray>& cells)
{
    QByteArray row = "<row r=\"" + QByteArray::number(r) + "\">";
    for (qsizetype c = 0; c < cells.size(); ++c) {
        // One letter to a column, which is enough for up to 26 cells.
        const QByteArray ref = QByteArray(1, char('A' + c)) + QByteArray::number(r);
        // "<v>…" as it stands, "#N" the N-th shared string, else an inline string.
        if (cells[c].startsWith('<'))
            row += "<c r=\"" + ref + "\">" + cells[c] + "</c>";
        else if (cells[c].startsWith('#'))
            row += "<c r=\"" + ref + "\" t=\"s\"><v>" + cells[c].mid(1) + "</v></c>";
        else
            row += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t>" + cells[c] + "</t></is></c>";
    }
    return row + "</row>";
}

// Lists the sheets by name in the order given. Sheet i gets the id rId(i+1), the same one
// Relations() gives to target i, so the two lists must be in the same order.
QByteArray Workbook(const QList<QByteArray>& sheets)
{
    QByteArray xml =
        "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
        "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/"
        "relationships\"><sheets>";
    for (qsizetype i = 0; i < sheets.size(); ++i)
        xml += "<sheet name=\"" + sheets[i] + "\" sheetId=\"" + QByteArray::number(i + 1) +
               "\" r:id=\"rId" + QByteArray::number(i + 1) + "\"/>";
    return xml + "</sheets></workbook>";
}

// Says which part holds each sheet. A target is either relative to xl/, such as
// worksheets/sheet1.xml, or absolute with a leading slash.
QByteArray Relations(const QList<QByteArray>& targets)
{
    QByteArray xml =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (qsizetype i = 0; i < targets.size(); ++i)
        xml += "<Relationship Id=\"rId" + QByteArray::number(i + 1) + "\" Target=\"" + targets[i] +
               "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
               "worksheet\"/>";
    return xml + "</Relationships>";
}

// A row that must be taken. The key is a bare <v>, so it becomes a number cell, while the others
// are inline strings. The test below builds the question it expects from the same values, so the
// two have to change together.
const QList<QByteArray> kGood{"Q", "a", "b", "c", "d", "<v>3</v>"};

}  // namespace

// What a spreadsheet program may write: the questions taken, the rows left
// out with their own numbers and reasons, and what was not read said.
TEST(Table, ReadsWhatSpreadsheetProgramsWriteAndSaysWhatItCannot)
{
    // The hint in <rPh> has a <t> of its own. A reader that collected every <t> of the string
    // would get "Qкью" instead of "Q".
    const QByteArray phonetic =
        "<sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><si><r><t>Q</t>"
        "</r><rPh sb=\"0\" eb=\"1\"><t>кью</t></rPh></si></sst>";
    // A book may lack its workbook part; the reader is then expected to find
    // xl/worksheets/sheet1.xml by itself. In the case with gaps the rows are numbered 1, 4 and 9,
    // and those numbers, not 1, 2 and 3, must be reported. The formula 1+2 would make a good key,
    // but its value was not stored and the reader does not compute it.
    const struct {
        const char* what;
        QByteArray book;
        std::vector<int> taken;  // the lines of the questions taken, each kGood
        std::vector<std::pair<int, const char*>> refused;
        const char* note;  // in the notes, or null for none
    } cases[] = {
        {"phonetic hints left out of a shared string",
         Zip({{"xl/sharedStrings.xml", phonetic},
              {"xl/worksheets/sheet1.xml", Sheet(Row(1, {"#0", "a", "b", "c", "d", "<v>3</v>"}))}}),
         {1},
         {},
         nullptr},
        {"an absolute target for the first sheet",
         Zip({{"xl/workbook.xml", Workbook({"Вопросы"})},
              {"xl/_rels/workbook.xml.rels", Relations({"/xl/worksheets/questions.xml"})},
              {"xl/worksheets/questions.xml", Sheet(Row(1, kGood))}}),
         {1},
         {},
         nullptr},
        {"gaps between the rows' numbers",
         Zip({{"xl/worksheets/sheet1.xml",
               Sheet(Row(1, {"Вопрос", "1", "2", "3", "4", "Верный"}) +
                     Row(4, {"Q", "a", "b", "c", "d", "<v>7</v>"}) + Row(9, kGood))}}),
         {9},
         {{4, "«7»"}},
         nullptr},
        {"a formula never computed",
         Zip({{"xl/worksheets/sheet1.xml",
               Sheet(Row(2, {"Q", "a", "b", "c", "d", "<f>1+2</f>"}) + Row(3, kGood))}}),
         {3},
         {{2, "в ячейке F2 формула без сохранённого значения"}},
         nullptr},
        {"a second sheet not read",
         Zip({{"xl/workbook.xml", Workbook({"Вопросы", "Ответы"})},
              {"xl/_rels/workbook.xml.rels",
               Relations({"worksheets/sheet1.xml", "worksheets/sheet2.xml"})},
              {"xl/worksheets/sheet1.xml", Sheet(Row(1, kGood))},
              {"xl/worksheets/sheet2.xml", Sheet(Row(1, kGood) + Row(2, kGood))}}),
         {1},
         {},
         "листов: 2; прочитан только первый, «Вопросы»"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        const Imported in = editor::ReadXlsx(c.book, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        std::vector<Question> want;
        // Each line taken stands for one copy of the kGood question, so only the length of `taken`
        // is used here.
        for (size_t k = 0; k < c.taken.size(); ++k)
            want.push_back(editor::MakeQuestion(QStringLiteral("Q"),
                                                {QStringLiteral("a"), QStringLiteral("b"),
                                                 QStringLiteral("c"), QStringLiteral("d")},
                                                3));
        ExpectSame(in.questions, want);
        // Compared by hand because ExpectRefused takes an initializer list, while these cases keep
        // their refusals in a vector.
        ASSERT_EQ(in.refused.size(), static_cast<qsizetype>(c.refused.size()));
        for (size_t k = 0; k < c.refused.size(); ++k) {
            EXPECT_EQ(in.refused[static_cast<qsizetype>(k)].line, c.refused[k].first);
            EXPECT_TRUE(in.refused[static_cast<qsizetype>(k)].reason.contains(
                QString::fromUtf8(c.refused[k].second)))
                << in.refused[static_cast<qsizetype>(k)].reason.toStdString();
        }
        // A sheet passed over is neither an error nor a refusal, so it has to be told in the
        // notes. The case with a single sheet in its workbook expects none.
        if (c.note) {
            ASSERT_EQ(in.notes.size(), 1);
            EXPECT_TRUE(in.notes[0].contains(QString::fromUtf8(c.note)))
                << in.notes[0].toStdString();
        } else {
            EXPECT_TRUE(in.notes.isEmpty());
        }
    }
}

TEST(Table, AnXlsxThatCannotBeReadSaysWhy)
{
    // Far more than any sheet of questions once unpacked, little when packed.
    const QByteArray bomb = Sheet(QByteArray(33 << 20, ' ') + Row(1, kGood));
    // In the second case a good sheet1.xml lies in the archive, but the relations point to another
    // part. The reader must report the missing part by its full path and not fall back on the
    // sheet it could find.
    const struct {
        const char* what;
        QByteArray book;
        const char* says;
    } cases[] = {
        {"a part that unpacks beyond the bound", Zip({{"xl/worksheets/sheet1.xml", bomb}}),
         "больше 32 МБ"},
        {"no sheet where the relations say",
         Zip({{"xl/workbook.xml", Workbook({"Вопросы"})},
              {"xl/_rels/workbook.xml.rels", Relations({"worksheets/lost.xml"})},
              {"xl/worksheets/sheet1.xml", Sheet(Row(1, kGood))}}),
         "нет части xl/worksheets/lost.xml"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QString error;
        // An error concerns the whole workbook, so no question may come with it.
        EXPECT_TRUE(editor::ReadXlsx(c.book, &error).questions.empty());
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
    }
}
