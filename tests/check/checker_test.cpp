// The teacher's checker: every broken or doubtful test file gets its message
// with the right line, good files get none, and the exit status tells a
// script whether the pupils could take every test.
#include "checker.h"
#include "questiontexts.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <ostream>
#include <random>

using check::Finding;
using Severity = check::Finding::Severity;

namespace {

// Six lines of one well-formed question.
QStringList Question(int k, const QString& right = QStringLiteral("2"))
{
    // A question is six lines: its text, four answers, then the number of the right one. k goes
    // into the text and into each answer, so two questions share no line apart from that number,
    // and the four answers differ from one another.
    return {QStringLiteral("Вопрос номер %1?").arg(k), QStringLiteral("первый %1").arg(k),
            QStringLiteral("второй %1").arg(k),        QStringLiteral("третий %1").arg(k),
            QStringLiteral("четвёртый %1").arg(k),     right};
}

QStringList Questions(int n)
{
    QStringList all;
    for (int k = 1; k <= n; ++k)
        all += Question(k);
    return all;
}

// `lines` of `base` with line `at` (1-based) replaced.
QStringList With(QStringList base, int at, const QString& text)
{
    // base is a copy, so the caller's list stays as it was and these helpers can be nested. at
    // must lie within 1 to base.size(), since operator[] does not extend the list.
    base[at - 1] = text;
    return base;
}

// `lines` without line `at` (1-based).
QStringList Without(QStringList base, int at)
{
    base.removeAt(at - 1);
    return base;
}

// `lines` with `text` put in before line `at` (1-based).
QStringList Inserted(QStringList base, int at, const QString& text)
{
    // Later lines move down by one: what stood at line `at` is then at line at + 1. at may also be
    // size + 1, which appends.
    base.insert(at - 1, text);
    return base;
}

// A maths test: answers that are numbers themselves.
QStringList Sums(int n)
{
    QStringList all;
    // The right number is k + 1 held to at most 4: question 1 gets 2, question 2 gets 3, and every
    // later one gets 4. It has to stay among the four answers even where the sum has outgrown
    // them. Since the answers are digits from 1 to 4 too, an answer line by itself looks just like
    // the line that holds the right number.
    for (int k = 1; k <= n; ++k)
        all += {QStringLiteral("Сколько будет %1 + 1?").arg(k),
                "1",
                "2",
                "3",
                "4",
                QString::number(std::min(k + 1, 4))};
    return all;
}

// Utf8 goes without a byte order mark; Utf8Bom and Utf16Le carry one.
enum class Encoding { Utf8, Utf8Bom, Cp1251, Utf16Le, Koi8r };

QByteArray Bytes(const QStringList& lines, Encoding enc)
{
    // Lines are closed with CRLF, the last one too. An empty list must give no text at all:
    // without the check it would become a lone CRLF, a file with one empty line, and the row with
    // no lines would no longer test an empty file.
    const QString text = lines.isEmpty() ? QString() : lines.join(QStringLiteral("\r\n")) + "\r\n";
    if (enc == Encoding::Cp1251 || enc == Encoding::Koi8r) {
        // These two code pages have no value in QStringConverter::Encoding, so the encoder is
        // asked for by name, which works only if this Qt build knows that name.
        QStringEncoder to(enc == Encoding::Koi8r ? "KOI8-R" : "windows-1251");
        return to.encode(text);
    }
    if (enc == Encoding::Utf16Le) {
        // QStringEncoder writes no byte order mark unless told to, so it is asked for here.
        QStringEncoder to(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom);
        return to.encode(text);
    }
    return (enc == Encoding::Utf8Bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8();
}

// A failed ASSERT_TRUE leaves only this helper, not the test that called it: the test is marked
// failed but runs on. An existing file is emptied first, and the bytes have gone to the file by
// the time f is destroyed.
void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// One finding as a Fixture expects it: severity must match exactly, line unless it is 0, and says
// need only occur somewhere in the text, so the wording around it may change.
struct Expect {
    Severity severity;
    int line;          // 0: the finding names no line
    const char* says;  // a piece of its text
};

// One row of the table: the lines go in the given encoding into a file called fileName, and the
// report on that file must give this verdict and these findings.
struct Fixture {
    // Becomes the gtest name of the case, so it must be unique and made of ASCII letters and
    // digits; the Cyrillic fileName would not do.
    const char* label;
    const char* fileName;
    QStringList lines;
    Encoding encoding;
    const char* verdict;
    QList<Expect> findings;  // exactly these, in this order
};

// gtest finds this overload by argument-dependent lookup, so it has to stay in the namespace of
// Fixture. Without it a failure would print the struct as raw bytes instead of its label.
void PrintTo(const Fixture& f, std::ostream* os)
{
    *os << f.label;
}

// Words up to `length` characters.
QString Words(int length)
{
    QString text;
    // Pieces are 7 characters long for i below 10, 8 up to 99 and 9 after that, so the limit of
    // 1000 pieces allows 8890 characters.
    for (int i = 0; text.size() < length && i < 1000; ++i)
        text += QStringLiteral("слово%1 ").arg(i);
    // A cut that falls right after a space loses that space to trimmed, giving one character less
    // than asked. The lengths used here end inside a word: Words(600) is ten pieces of 7 (70), 66
    // of 8 (528) and two letters of the next, so a message can be expected to say 600.
    return text.left(length).trimmed();
}

QList<Fixture> Fixtures()
{
    // Thirty is the smallest count that draws no warning, as the row with 29 shows, so a row built
    // on this list gets no finding for its length alone.
    const QStringList thirty = Questions(30);
    return {
        {"ThirtyCleanQuestionsCp1251", "Физика", thirty, Encoding::Cp1251, "в порядке", {}},
        {"HundredCleanQuestionsUtf8Bom",
         "Химия",
         Questions(100),
         Encoding::Utf8Bom,
         "в порядке",
         {}},
        {"EndsInsideAQuestion",
         "Обрыв",
         thirty.mid(0, 6 * 29 + 2),
         Encoding::Utf8,
         "не загрузится",
         {{Severity::Error, 175, "в строках 175–176"}}},
        {"MoreThanHundredQuestions",
         "Много",
         Questions(101),
         Encoding::Utf8,
         "не загрузится",
         {{Severity::Error, 601, "в строке 601"}}},
        {"NoQuestionAtAll",
         "Пусто",
         {},
         Encoding::Utf8,
         "не загрузится",
         {{Severity::Error, 0, "нет ни одного вопроса"}}},
        {"OnlyEmptyLines",
         "Пробелы",
         {"", "", ""},
         Encoding::Utf8,
         "не загрузится",
         {{Severity::Error, 0, "нет ни одного вопроса"}}},
        {"FewerThanThirty",
         "Мало",
         Questions(29),
         Encoding::Utf8,
         "1 предупреждение",
         {{Severity::Warning, 0, "в тесте 29 вопросов"}}},
        {"RightAnswerFive",
         "Пятый",
         With(thirty, 12, "5"),
         Encoding::Utf8,
         "1 предупреждение",
         {{Severity::Warning, 12, "вопрос № 2, строка 12"}}},
        {"RightAnswerInWords",
         "Словами",
         With(thirty, 6, "второй"),
         Encoding::Cp1251,
         "1 предупреждение",
         {{Severity::Warning, 6, "«второй»"}}},
        {"RightAnswerMissing",
         "Забыт",
         With(thirty, 180, ""),
         Encoding::Utf8,
         "1 предупреждение",
         {{Severity::Warning, 180, "вопрос № 30, строка 180: номер верного ответа"}}},
        {"RightAnswerWithWordsIsFine",
         "Пояснение",
         With(thirty, 18, " 3 — Тургенев"),
         Encoding::Utf8,
         "в порядке",
         {}},
        {"TwoAnswersAlike",
         "Двойник",
         With(thirty, 10, "первый 2"),
         Encoding::Utf8,
         "1 предупреждение",
         {{Severity::Warning, 8, "ответы 1 и 3 (строки 8 и 10)"}}},
        {"EmptyAnswers",
         "Дыры",
         With(With(thirty, 4, ""), 5, ""),
         Encoding::Utf8,
         "2 предупреждения",
         {{Severity::Warning, 4, "вопрос № 1, строка 4: ответ 3 пуст"},
          {Severity::Warning, 5, "вопрос № 1, строка 5: ответ 4 пуст"}}},
        {"EmptyQuestionText",
         "Немой",
         With(thirty, 7, ""),
         Encoding::Utf8,
         "1 предупреждение",
         {{Severity::Warning, 7, "вопрос № 2, строка 7: текст вопроса пуст"}}},
        {"NameWithExtension",
         "Физика.txt",
         thirty,
         Encoding::Utf8,
         "1 предупреждение",
         {{Severity::Warning, 0, "расширение"}}},
        // A line lost or added in the middle is blamed on its question, not on the torn end.
        {"AnswerMissingInQuestion3",
         "Без ответа",
         Without(thirty, 15),
         Encoding::Cp1251,
         "не загрузится",
         {{Severity::Error, 13,
           "вопрос № 3 (начинается в строке 13): похоже, в нём не хватает "
           "одной строки — номер верного ответа стоит уже в строке 17"},
          {Severity::Error, 175, "обрывается внутри вопроса № 30"}}},
        {"ExtraLineInQuestion5",
         "Перенос",
         Inserted(thirty, 28, "продолжение ответа"),
         Encoding::Utf8,
         "не загрузится",
         {{Severity::Error, 25,
           "вопрос № 5 (начинается в строке 25): похоже, в нём одна строка "
           "лишняя — номер верного ответа стоит только в строке 31"},
          {Severity::Error, 181, "обрывается внутри вопроса № 31"}}},
        {"RightAnswerLineMissing",
         "Без номера",
         Without(thirty, 12),
         Encoding::Utf8,
         "не загрузится",
         {{Severity::Error, 7,
           "вопрос № 2 (начинается в строке 7): похоже, в нём не хватает "
           "одной строки — нет номера верного ответа, а следующий вопрос "
           "начинается уже в строке 12"},
          {Severity::Error, 175, "обрывается"}}},
        {"RightAnswerLineTwice",
         "Дважды",
         Inserted(thirty, 19, "3"),
         Encoding::Utf8,
         "не загрузится",
         {{Severity::Error, 13,
           "вопрос № 3 (начинается в строке 13): похоже, в нём одна строка лишняя"},
          {Severity::Error, 181, "обрывается"}}},
        {"TwoAnswersMissing",
         "Пропуски",
         Without(Without(thirty, 9), 9),
         Encoding::Utf8,
         "не загрузится",
         {{Severity::Error, 7,
           "не хватает двух строк — номер верного ответа стоит уже в строке 10"},
          {Severity::Error, 175, "обрывается"}}},
        {"NumbersAsAnswers",
         "Счёт",
         Without(Sums(30), 9),
         Encoding::Utf8,
         "не загрузится",
         {{Severity::Error, 7, "вопрос № 2 (начинается в строке 7): похоже, в нём не хватает"},
          {Severity::Error, 175, "обрывается"}}},
        {"ExtraLineInAHundred",
         "Сотня",
         Inserted(Questions(100), 302, "лишняя"),
         Encoding::Utf8,
         "не загрузится",
         {{Severity::Error, 301,
           "вопрос № 51 (начинается в строке 301): похоже, в нём одна строка лишняя"},
          {Severity::Error, 601, "больше 100 вопросов"}}},
        // One line lost and one added further on: it loads, but the questions between are askew.
        {"MissingThenExtraStillLoads",
         "Перекос",
         Inserted(Without(thirty, 4), 20, "лишняя"),
         Encoding::Utf8,
         "4 предупреждения",
         {{Severity::Warning, 1, "вопрос № 1 (начинается в строке 1): похоже, в нём не хватает"},
          {Severity::Warning, 6, "вопрос № 1, строка 6: номер верного ответа"},
          {Severity::Warning, 12, "вопрос № 2, строка 12: номер верного ответа"},
          {Severity::Warning, 18, "вопрос № 3, строка 18: номер верного ответа"}}},
        {"SavedAsUtf16",
         "Юникод",
         thirty,
         Encoding::Utf16Le,
         "не загрузится",
         {{Severity::Error, 0,
           "файл сохранён в кодировке UTF-16 (в Блокноте — «Юникод»); "
           "сохраните его в Windows-1251 или UTF-8"}}},
        {"SavedAsKoi8r",
         "КОИ",
         thirty,
         Encoding::Koi8r,
         "не загрузится",
         {{Severity::Error, 0,
           "файл сохранён в кодировке KOI8-R; сохраните его в Windows-1251 "
           "или UTF-8"}}},
        // Said per text, on its own line, after what else is wrong with the question.
        {"AnswerTooLongForItsBar",
         "Длинный ответ",
         With(With(thirty, 9, Words(600)), 10, Words(600)),
         Encoding::Utf8,
         "3 предупреждения",
         {{Severity::Warning, 9, "ответы 2 и 3 (строки 9 и 10) одинаковые"},
          {Severity::Warning, 9, "вопрос № 2, строка 9: ответ 2 (600 знаков) не поместится"},
          {Severity::Warning, 10, "вопрос № 2, строка 10: ответ 3 (600 знаков)"}}},
        {"QuestionTooLongForItsBox",
         "Длинный вопрос",
         With(thirty, 175, Words(3000)),
         Encoding::Cp1251,
         "1 предупреждение",
         {{Severity::Warning, 175, "вопрос № 30, строка 175: текст вопроса (3000 знаков)"}}},
        {"LongTextsThatStillFit",
         "Подробный",
         With(With(thirty, 1, Words(300)), 2, Words(90)),
         Encoding::Utf8,
         "в порядке",
         {}},
        {"SeveralMistakesInOrder",
         "Всё сразу",
         With(With(Questions(3), 11, "первый 2"), 18, "0"),
         Encoding::Utf8,
         "3 предупреждения",
         {{Severity::Warning, 0, "в тесте 3 вопроса"},
          {Severity::Warning, 8, "ответы 1 и 4 (строки 8 и 11)"},
          {Severity::Warning, 18, "вопрос № 3, строка 18"}}},
    };
}

class CheckerFixture : public ::testing::TestWithParam<Fixture> {};

// Runs once for each row of Fixtures(): writes the file into a fresh folder, checks it and
// compares the verdict, loads, the findings in order and the encoding named in the report.
TEST_P(CheckerFixture, FindsExactlyTheExpectedMistakes)
{
    const Fixture& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QString::fromUtf8(c.fileName));
    Write(path, Bytes(c.lines, c.encoding));

    const check::FileReport r = check::CheckFile(path);
    EXPECT_EQ(r.Verdict().toStdString(), c.verdict);
    // A file is expected to load unless it has an Error. Looking at the first finding is enough,
    // since a row of the table that has an Error begins with one; isEmpty is tested first, so [0]
    // is not reached on an empty list.
    EXPECT_EQ(r.loads, c.findings.isEmpty() || c.findings[0].severity != Severity::Error);
    // Fatal, since the loop below uses an index into c.findings for r.findings as well.
    ASSERT_EQ(r.findings.size(), c.findings.size()) << check::FormatReport(r).toStdString();
    for (qsizetype i = 0; i < c.findings.size(); ++i) {
        const Finding& f = r.findings[i];
        const Expect& e = c.findings[i];
        EXPECT_EQ(f.severity, e.severity) << f.text.toStdString();
        if (e.line != 0) {
            EXPECT_EQ(f.line, e.line) << f.text.toStdString();
        }
        EXPECT_TRUE(f.text.contains(QString::fromUtf8(e.says))) << f.text.toStdString();
        if (f.severity == Severity::Error) {
            EXPECT_TRUE(f.text.contains(u'«' + r.name + u'»')) << "the message names no file";
        }
    }
    const QString report = check::FormatReport(r);
    // The encoding is looked for only in files that load. The rows that do are in Windows-1251 or
    // in UTF-8, with or without a byte order mark, and both kinds of UTF-8 are reported alike.
    if (r.loads) {
        const char* page =
            c.encoding == Encoding::Cp1251 ? "кодировка: Windows-1251" : "кодировка: UTF-8";
        EXPECT_TRUE(report.contains(QString::fromUtf8(page))) << report.toStdString();
    }
}

// The count of characters that show is the test window's own measurement:
// the start it names shows whole there, one character more does not.
TEST(Checker, TooLongTextSaysHowMuchOfItShows)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QStringLiteral("Длинный"));
    const QString answer = Words(500);
    Write(path, Bytes(With(Questions(30), 2, answer), Encoding::Utf8));
    const check::FileReport r = check::CheckFile(path);
    ASSERT_EQ(r.findings.size(), 1) << check::FormatReport(r).toStdString();
    const QString text = r.findings[0].text;
    const QRegularExpressionMatch shown =
        QRegularExpression(QStringLiteral("начало, (\\d+) знак")).match(text);
    // Fatal, because captured(1) of a failed match is empty and toInt would make it 0.
    ASSERT_TRUE(shown.hasMatch()) << text.toStdString();
    const int n = shown.captured(1).toInt();
    EXPECT_GT(n, 20);
    // n has to be below the full length, or answer.left(n + 1) would be the same text as
    // answer.left(n) and the two checks below would contradict each other.
    EXPECT_LT(n, answer.size());
    EXPECT_TRUE(velumar::FitInTestWindow(answer.left(n), 0).whole) << n;
    EXPECT_FALSE(velumar::FitInTestWindow(answer.left(n + 1), 0).whole) << n;
    EXPECT_TRUE(text.contains(QStringLiteral("F2"))) << "says how the pupil reads it whole";
    // Measured on the window at its full size: the warning says so, for a
    // window shrunk to fit a small screen shows a little more or less.
    EXPECT_TRUE(text.contains(QStringLiteral("в полный размер (при масштабе экрана 100 %")))
        << text.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CheckerFixture, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& p) {
                             return std::string(p.param.label);
                         });

TEST(Checker, MissingFileWillNotLoadAndSaysSo)
{
    QTemporaryDir dir;
    // No file is written. The folder exists, so what is missing is the file itself, and the report
    // must still carry one finding that names it.
    const check::FileReport r = check::CheckFile(QDir(dir.path()).filePath("Нет"));
    EXPECT_FALSE(r.loads);
    ASSERT_EQ(r.findings.size(), 1);
    EXPECT_TRUE(r.findings[0].text.contains(QStringLiteral("«Нет»")))
        << r.findings[0].text.toStdString();
    EXPECT_EQ(r.Verdict(), QStringLiteral("не загрузится"));
}

TEST(Checker, FolderListsWhatThePupilSees)
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    Write(d.filePath("Физика"), Bytes(Questions(30), Encoding::Utf8));
    Write(d.filePath("Алгебра"), Bytes(Questions(30), Encoding::Utf8));
    // Itog.mp3 and the subfolder made below must show up in neither list, while Черновик.txt,
    // whose content is a good test, is skipped for its name alone.
    Write(d.filePath("Itog.mp3"), "Петров Оценка 4 Время 12 минут 5 секунд\r\n");
    Write(d.filePath("Черновик.txt"), Bytes(Questions(30), Encoding::Utf8));
    ASSERT_TRUE(d.mkdir("Архив"));

    QStringList names;
    for (const QString& p : check::TestFilesIn(dir.path()))
        names.append(QFileInfo(p).fileName());
    // Физика was written first, so the expected order is by name and not by creation.
    EXPECT_EQ(names, (QStringList{"Алгебра", "Физика"}));
    EXPECT_EQ(check::SkippedFilesIn(dir.path()), QStringList{"Черновик.txt"});
}

// A folder the teacher may not read is said to be unreadable, not empty.
// As root every folder reads, so the check runs as another account.
TEST(Checker, AFolderItCannotReadSaysSoNotThatItIsEmpty)
{
    QTemporaryDir dir;
    const QString folder = QDir(dir.path()).filePath(QStringLiteral("Класс"));
    ASSERT_TRUE(QDir().mkdir(folder));
    Write(QDir(folder).filePath("Физика"), Bytes(Questions(30), Encoding::Utf8));
    // QTemporaryDir makes its folder for the owner alone. Others need the right to pass through
    // it, or the child's other account would be stopped here and never reach the folder under
    // test.
    ASSERT_EQ(::chmod(QFile::encodeName(dir.path()).constData(), 0711), 0);
    // The owner's bits lack read, so an ordinary account cannot list its own folder; the other
    // account used under root has no bits here at all. Listing fails either way.
    ASSERT_EQ(::chmod(QFile::encodeName(folder).constData(), 0300), 0);  // entered, not listed

    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    // Giving up root cannot be undone, so it happens in a child process; the pipe brings back what
    // the checker said, the exit status how it ended.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        // The group goes first: once setuid has given up root, setgid would no longer be allowed.
        // Under an ordinary account geteuid is not 0 and both calls are skipped. 99 here and 98
        // below keep a failed setup apart from the checker's own status 1.
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(99);
        QString out, err;
        const int status = check::Run({folder}, &out, &err);
        // Both streams are sent back as one, so the message is found on either. The child leaves
        // through _exit, which skips exit handlers and does not flush stdio buffers copied from
        // the parent, so gtest's output is not written twice.
        const QByteArray bytes = (out + err).toUtf8();
        if (::write(pipeFds[1], bytes.constData(), static_cast<size_t>(bytes.size())) < 0)
            ::_exit(98);
        ::_exit(status);
    }
    ::close(pipeFds[1]);
    QByteArray said;
    char buffer[4096];
    // The parent has closed its own write end just above; otherwise read would never return 0 once
    // the child is gone. The loop ends at that 0, on an error or after 1000 reads. It comes before
    // waitpid, so that a child with much to say does not block on a full pipe while the parent
    // waits for it to end.
    for (int reads = 0; reads < 1000; ++reads) {
        const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0)
            break;
        said.append(buffer, n);
    }
    ::close(pipeFds[0]);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ::chmod(QFile::encodeName(folder).constData(), 0700);
    // The folder has its read bit back by now, so even if an assertion ends the test here,
    // QTemporaryDir can list it and clean up. WEXITSTATUS means something only when WIFEXITED
    // holds.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    const QString text = QString::fromUtf8(said);
    EXPECT_TRUE(text.contains(QStringLiteral("не прочитать: нет прав на чтение папки")))
        << text.toStdString();
    EXPECT_FALSE(text.contains(QStringLiteral("нет ни одного файла теста"))) << text.toStdString();
}

// The binary as a script or the teacher calls it.
struct Outcome {
    // -1 when the program crashed, did not start or did not finish in time.
    int status;
    QString out;
    QString err;
};

Outcome RunChecker(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(VELUMAR_CHECK_BIN), args);
    // False both when 30 seconds have passed and when the program could not be started. Returning
    // here destroys p, which kills a process that still runs.
    if (!p.waitForFinished(30000))
        return {-1, QString(), QStringLiteral("did not finish")};
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString out = utf8.decode(p.readAllStandardOutput());
    // Read only after decode has been turned into a QString above, since the flag reflects the
    // bytes decoded so far. Plain fromUtf8 would hide bad bytes behind replacement characters;
    // here they replace the output with a marker.
    const bool badUtf8 = utf8.hasError();
    // exitCode is valid only after a normal exit, so a crash is given as -1, a status that no test
    // here expects.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            badUtf8 ? QStringLiteral("<not UTF-8>") : out,
            QString::fromUtf8(p.readAllStandardError())};
}

TEST(CheckerBinary, ExitStatusTellsWhetherEveryTestLoads)
{
    QTemporaryDir good, bad;
    Write(QDir(good.path()).filePath("Физика"), Bytes(Questions(30), Encoding::Cp1251));
    // Five questions draw a warning, and Itog.mp3 holds no test at all; neither may turn the exit
    // status from 0.
    Write(QDir(good.path()).filePath("Мало"), Bytes(Questions(5), Encoding::Utf8));
    Write(QDir(good.path()).filePath("Itog.mp3"), "garbage");
    Write(QDir(bad.path()).filePath("Физика"), Bytes(Questions(30), Encoding::Utf8));
    Write(QDir(bad.path()).filePath("Обрыв"), Bytes(Questions(30).mid(0, 9), Encoding::Utf8));

    const Outcome ok = RunChecker({good.path()});
    EXPECT_EQ(ok.status, 0) << ok.out.toStdString() << ok.err.toStdString();
    EXPECT_TRUE(ok.out.contains(QStringLiteral("«Физика» — в порядке\n"))) << ok.out.toStdString();
    EXPECT_TRUE(ok.out.contains(QStringLiteral("«Мало» — 1 предупреждение\n")))
        << ok.out.toStdString();
    EXPECT_FALSE(ok.out.contains(QStringLiteral("Itog.mp3"))) << ok.out.toStdString();

    const Outcome broken = RunChecker({bad.path()});
    EXPECT_EQ(broken.status, 1) << broken.out.toStdString();
    EXPECT_TRUE(broken.out.contains(QStringLiteral("в строках 7–9"))) << broken.out.toStdString();
    EXPECT_TRUE(broken.out.contains(QStringLiteral("«Обрыв» — не загрузится\n")))
        << broken.out.toStdString();

    // One bad file among good ones is enough to fail.
    const Outcome mixed =
        RunChecker({QDir(good.path()).filePath("Физика"), QDir(bad.path()).filePath("Обрыв")});
    EXPECT_EQ(mixed.status, 1);

    QTemporaryDir empty;
    EXPECT_EQ(RunChecker({empty.path()}).status, 1) << "an empty folder gives the pupil nothing";
}

TEST(CheckerBinary, NeverHangsOnWhatIsNotAFile)
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    Write(d.filePath("Физика"), Bytes(Questions(30), Encoding::Cp1251));
    // The system calls take bytes, so the path goes through encodeName, which gives the form Qt
    // itself uses for file names.
    const auto native = [&](const char* name) { return QFile::encodeName(d.filePath(name)); };
    // A FIFO with no writer blocks a plain open for reading, and /dev/zero below never comes to an
    // end, so the checker has to find out what a path is before it reads from it.
    ASSERT_EQ(::mkfifo(native("Канал").constData(), 0600), 0);
    ASSERT_EQ(::symlink(native("Канал").constData(), native("Ссылка").constData()), 0);
    // Nothing called Нет exists in the folder, so this link points nowhere.
    ASSERT_EQ(::symlink(native("Нет").constData(), native("Висячая").constData()), 0);
    ASSERT_EQ(::symlink("/dev/zero", native("Ноль").constData()), 0);

    QElapsedTimer timer;
    timer.start();
    const Outcome folder = RunChecker({dir.path()});
    // Such entries in a folder are named in the output but do not change the status, while the
    // three named directly below give 1.
    EXPECT_EQ(folder.status, 0) << folder.out.toStdString();
    EXPECT_TRUE(folder.out.contains(QStringLiteral("«Физика» — в порядке")))
        << folder.out.toStdString();
    // The two links to something real are described by their target, not as links.
    for (const char* says :
         {"«Канал»: это канал (FIFO)", "«Ссылка»: это канал (FIFO)",
          "«Висячая»: это ссылка на файл, которого нет", "«Ноль»: это устройство"}) {
        EXPECT_TRUE(folder.out.contains(QString::fromUtf8(says))) << says << "\n"
                                                                  << folder.out.toStdString();
    }
    // Named one by one, each is a file that will not load, and says why.
    for (const char* name : {"Канал", "Ссылка", "Ноль"}) {
        const Outcome one = RunChecker({d.filePath(QString::fromUtf8(name))});
        EXPECT_EQ(one.status, 1) << name;
        EXPECT_TRUE(
            one.out.contains(QStringLiteral("«%1» — не загрузится").arg(QString::fromUtf8(name))))
            << one.out.toStdString();
    }
    // One clock covers the folder run and the three single runs. RunChecker waits up to 30
    // seconds, so a single hang is already far over this limit.
    EXPECT_LT(timer.elapsed(), 10000) << "the checker must not wait on a FIFO";
}

TEST(CheckerBinary, UsageErrorsAndHelp)
{
    struct Case {
        QStringList args;
        int status;
        bool usageOnStdout;
    };
    QTemporaryDir dir;
    Write(QDir(dir.path()).filePath("Физика"), Bytes(Questions(30), Encoding::Utf8));
    // --help counts even after a path, and after -- the folder is checked as usual. No arguments
    // at all is a usage error like an unknown option.
    const QList<Case> cases = {
        {{}, 2, false},
        {{"--verbose", dir.path()}, 2, false},
        {{"-x"}, 2, false},
        {{"--help"}, 0, true},
        {{dir.path(), "--help"}, 0, true},
        {{"--", dir.path()}, 0, false},
        {{"--version"}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome r = RunChecker(c.args);
        EXPECT_EQ(r.status, c.status) << r.out.toStdString() << r.err.toStdString();
        const QString usage = QStringLiteral("Использование: velumar-check");
        // On a usage error stdout stays empty, so a script that reads it does not take the usage
        // text for a report.
        if (c.status == 2) {
            EXPECT_TRUE(r.err.contains(usage)) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        }
        EXPECT_EQ(r.out.contains(usage), c.usageOnStdout) << r.out.toStdString();
    }
    const Outcome version = RunChecker({"--version"});
    EXPECT_TRUE(version.out.startsWith(QStringLiteral("velumar-check 2.")))
        << version.out.toStdString();
    EXPECT_EQ(version.out.count(u'\n'), 1);
}

TEST(Checker, SaysWhatThePupilsProgramSaysOfAFileItRefuses)
{
    // The pupil's program reads a test by its path, its helper in the guarded
    // mode by an open descriptor: all three must give one reading, one message.
    QTemporaryDir dir;
    const QStringList lines = Questions(30);
    // A fixed seed gives the same bytes on every run.
    std::mt19937 rng(11);
    QByteArray random(200 << 10, '\0');
    for (char& c : random)
        c = static_cast<char>(rng() & 0xFF);
    const QByteArray utf8 = Bytes(lines, Encoding::Utf8);
    QByteArray mixed = utf8;
    const QByteArray answer = lines[3].toUtf8();
    QStringEncoder to1251("windows-1251");
    mixed.replace(mixed.indexOf(answer), answer.size(), QByteArray(to1251.encode(lines[3])));
    const struct {
        const char* name;
        QByteArray bytes;
        qint64 sparse;  // size to grow the file to with holes, 0 for none
        const char* says;
    } cases[] = {
        {"Огромный", {}, qint64(8) << 30, "слишком большой (8.0 ГБ)"},
        {"Двоичный", random, 0, "— не текст: в строке"},
        {"Смесь", mixed, 0, "строка 4 — в другой кодировке"},
        {"Метка", "\xEF\xBB\xBF" + Bytes(lines, Encoding::Cp1251), 0, "метки UTF-8 (BOM)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = QDir(dir.path()).filePath(QString::fromUtf8(c.name));
        Write(path, c.bytes);
        // resize grows the file without writing data, so the 8 << 30 = 8589934592 bytes, reported
        // as 8.0 ГБ, take next to no room where the file system supports holes.
        if (c.sparse) {
            QFile f(path);
            ASSERT_TRUE(f.resize(c.sparse));
        }
        velumar::Test test;
        const QString program = velumar::LoadTestFile(path, &test).message;
        QFile byDescriptor;
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
        ASSERT_GE(fd, 0);
        // AutoCloseHandle makes QFile close fd along with itself; by default a descriptor opened
        // elsewhere is left open.
        ASSERT_TRUE(byDescriptor.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle));
        // An open descriptor brings no name with it, so the name for the message is passed
        // separately.
        const QString helper =
            velumar::ReadTest(byDescriptor, QString::fromUtf8(c.name), &test).message;
        const check::FileReport report = check::CheckFile(path);
        EXPECT_FALSE(report.loads);
        ASSERT_EQ(report.findings.size(), 1);
        // Equal as a whole, not just in a piece: the checker, the load by path and the load by
        // descriptor must give the same text. The piece in says then ties that text to the actual
        // reason.
        EXPECT_EQ(report.findings[0].text.toStdString(), program.toStdString());
        EXPECT_EQ(helper.toStdString(), program.toStdString());
        EXPECT_TRUE(program.contains(QString::fromUtf8(c.says))) << program.toStdString();
        // byDescriptor is still open, so the space is given back when it closes at the end of this
        // pass.
        QFile::remove(path);
    }
}

}  // namespace
