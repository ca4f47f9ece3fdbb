// The teacher's checker: every broken or doubtful test file gets its message
// with the right line, good files get none, and the exit status tells a
// script whether the pupils could take every test.
#include "checker.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <ostream>

using check::Finding;
using Severity = check::Finding::Severity;

namespace {

// Six lines of one well-formed question.
QStringList Question(int k, const QString& right = QStringLiteral("2"))
{
    return {QStringLiteral("Вопрос номер %1?").arg(k), QStringLiteral("первый %1").arg(k),
            QStringLiteral("второй %1").arg(k), QStringLiteral("третий %1").arg(k),
            QStringLiteral("четвёртый %1").arg(k), right};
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
    base[at - 1] = text;
    return base;
}

enum class Encoding { Utf8, Utf8Bom, Cp1251 };

QByteArray Bytes(const QStringList& lines, Encoding enc)
{
    const QString text = lines.isEmpty() ? QString() : lines.join(QStringLiteral("\r\n")) + "\r\n";
    if (enc == Encoding::Cp1251) {
        QStringEncoder to("windows-1251");
        return to.encode(text);
    }
    return (enc == Encoding::Utf8Bom ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8();
}

void Write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

struct Expect {
    Severity severity;
    int line;          // 0: the finding names no line
    const char* says;  // a piece of its text
};

struct Fixture {
    const char* label;
    const char* fileName;
    QStringList lines;
    Encoding encoding;
    const char* verdict;
    QList<Expect> findings;  // exactly these, in this order
};

void PrintTo(const Fixture& f, std::ostream* os) { *os << f.label; }

QList<Fixture> Fixtures()
{
    const QStringList thirty = Questions(30);
    return {
        {"ThirtyCleanQuestionsCp1251", "Физика", thirty, Encoding::Cp1251, "в порядке", {}},
        {"HundredCleanQuestionsUtf8Bom", "Химия", Questions(100), Encoding::Utf8Bom, "в порядке",
         {}},
        {"EndsInsideAQuestion", "Обрыв", thirty.mid(0, 6 * 29 + 2), Encoding::Utf8,
         "не загрузится",
         {{Severity::Error, 175, "в строках 175–176"}}},
        {"MoreThanHundredQuestions", "Много", Questions(101), Encoding::Utf8, "не загрузится",
         {{Severity::Error, 601, "в строке 601"}}},
        {"NoQuestionAtAll", "Пусто", {}, Encoding::Utf8, "не загрузится",
         {{Severity::Error, 0, "нет ни одного вопроса"}}},
        {"OnlyEmptyLines", "Пробелы", {"", "", ""}, Encoding::Utf8, "не загрузится",
         {{Severity::Error, 0, "нет ни одного вопроса"}}},
        {"FewerThanThirty", "Мало", Questions(29), Encoding::Utf8, "1 предупреждение",
         {{Severity::Warning, 0, "в тесте 29 вопросов"}}},
        {"RightAnswerFive", "Пятый", With(thirty, 12, "5"), Encoding::Utf8, "1 предупреждение",
         {{Severity::Warning, 12, "вопрос № 2, строка 12"}}},
        {"RightAnswerInWords", "Словами", With(thirty, 6, "второй"), Encoding::Cp1251,
         "1 предупреждение",
         {{Severity::Warning, 6, "«второй»"}}},
        {"RightAnswerMissing", "Забыт", With(thirty, 180, ""), Encoding::Utf8, "1 предупреждение",
         {{Severity::Warning, 180, "вопрос № 30, строка 180: номер верного ответа"}}},
        {"RightAnswerWithWordsIsFine", "Пояснение", With(thirty, 18, " 3 — Тургенев"),
         Encoding::Utf8, "в порядке", {}},
        {"TwoAnswersAlike", "Двойник", With(thirty, 10, "первый 2"), Encoding::Utf8,
         "1 предупреждение",
         {{Severity::Warning, 8, "ответы 1 и 3 (строки 8 и 10)"}}},
        {"EmptyAnswers", "Дыры", With(With(thirty, 4, ""), 5, ""), Encoding::Utf8,
         "2 предупреждения",
         {{Severity::Warning, 4, "вопрос № 1, строка 4: ответ 3 пуст"},
          {Severity::Warning, 5, "вопрос № 1, строка 5: ответ 4 пуст"}}},
        {"EmptyQuestionText", "Немой", With(thirty, 7, ""), Encoding::Utf8, "1 предупреждение",
         {{Severity::Warning, 7, "вопрос № 2, строка 7: текст вопроса пуст"}}},
        {"NameWithExtension", "Физика.txt", thirty, Encoding::Utf8, "1 предупреждение",
         {{Severity::Warning, 0, "расширение"}}},
        {"SeveralMistakesInOrder", "Всё сразу", With(With(Questions(3), 11, "первый 2"), 18, "0"),
         Encoding::Utf8, "3 предупреждения",
         {{Severity::Warning, 0, "в тесте 3 вопроса"},
          {Severity::Warning, 8, "ответы 1 и 4 (строки 8 и 11)"},
          {Severity::Warning, 18, "вопрос № 3, строка 18"}}},
    };
}

class CheckerFixture : public ::testing::TestWithParam<Fixture> {};

TEST_P(CheckerFixture, FindsExactlyTheExpectedMistakes)
{
    const Fixture& c = GetParam();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = QDir(dir.path()).filePath(QString::fromUtf8(c.fileName));
    Write(path, Bytes(c.lines, c.encoding));

    const check::FileReport r = check::CheckFile(path);
    EXPECT_EQ(r.Verdict().toStdString(), c.verdict);
    EXPECT_EQ(r.loads, c.findings.isEmpty() || c.findings[0].severity != Severity::Error);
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
    if (r.loads) {
        const char* page = c.encoding == Encoding::Cp1251 ? "кодировка: Windows-1251"
                                                         : "кодировка: UTF-8";
        EXPECT_TRUE(report.contains(QString::fromUtf8(page))) << report.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, CheckerFixture, ::testing::ValuesIn(Fixtures()),
                         [](const ::testing::TestParamInfo<Fixture>& p) {
                             return std::string(p.param.label);
                         });

TEST(Checker, MissingFileWillNotLoadAndSaysSo)
{
    QTemporaryDir dir;
    const check::FileReport r = check::CheckFile(QDir(dir.path()).filePath("Нет"));
    EXPECT_FALSE(r.loads);
    ASSERT_EQ(r.findings.size(), 1);
    EXPECT_TRUE(r.findings[0].text.contains(QStringLiteral("«Нет»"))) << r.findings[0].text.toStdString();
    EXPECT_EQ(r.Verdict(), QStringLiteral("не загрузится"));
}

TEST(Checker, FolderListsWhatThePupilSees)
{
    QTemporaryDir dir;
    const QDir d(dir.path());
    Write(d.filePath("Физика"), Bytes(Questions(30), Encoding::Utf8));
    Write(d.filePath("Алгебра"), Bytes(Questions(30), Encoding::Utf8));
    Write(d.filePath("Itog.mp3"), "Петров Оценка 4 Время 12 минут 5 секунд\r\n");
    Write(d.filePath("Черновик.txt"), Bytes(Questions(30), Encoding::Utf8));
    ASSERT_TRUE(d.mkdir("Архив"));

    QStringList names;
    for (const QString& p : check::TestFilesIn(dir.path()))
        names.append(QFileInfo(p).fileName());
    EXPECT_EQ(names, (QStringList{"Алгебра", "Физика"}));
    EXPECT_EQ(check::SkippedFilesIn(dir.path()), QStringList{"Черновик.txt"});
}

// The binary as a script or the teacher calls it.
struct Outcome {
    int status;
    QString out;
    QString err;
};

Outcome RunChecker(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(VELUMAR_CHECK_BIN), args);
    if (!p.waitForFinished(30000))
        return {-1, QString(), QStringLiteral("did not finish")};
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString out = utf8.decode(p.readAllStandardOutput());
    const bool badUtf8 = utf8.hasError();
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            badUtf8 ? QStringLiteral("<not UTF-8>") : out, QString::fromUtf8(p.readAllStandardError())};
}

TEST(CheckerBinary, ExitStatusTellsWhetherEveryTestLoads)
{
    QTemporaryDir good, bad;
    Write(QDir(good.path()).filePath("Физика"), Bytes(Questions(30), Encoding::Cp1251));
    Write(QDir(good.path()).filePath("Мало"), Bytes(Questions(5), Encoding::Utf8));
    Write(QDir(good.path()).filePath("Itog.mp3"), "garbage");
    Write(QDir(bad.path()).filePath("Физика"), Bytes(Questions(30), Encoding::Utf8));
    Write(QDir(bad.path()).filePath("Обрыв"), Bytes(Questions(30).mid(0, 9), Encoding::Utf8));

    const Outcome ok = RunChecker({good.path()});
    EXPECT_EQ(ok.status, 0) << ok.out.toStdString() << ok.err.toStdString();
    EXPECT_TRUE(ok.out.contains(QStringLiteral("«Физика» — в порядке\n"))) << ok.out.toStdString();
    EXPECT_TRUE(ok.out.contains(QStringLiteral("«Мало» — 1 предупреждение\n"))) << ok.out.toStdString();
    EXPECT_FALSE(ok.out.contains(QStringLiteral("Itog.mp3"))) << ok.out.toStdString();

    const Outcome broken = RunChecker({bad.path()});
    EXPECT_EQ(broken.status, 1) << broken.out.toStdString();
    EXPECT_TRUE(broken.out.contains(QStringLiteral("в строках 7–9"))) << broken.out.toStdString();
    EXPECT_TRUE(broken.out.contains(QStringLiteral("«Обрыв» — не загрузится\n")))
        << broken.out.toStdString();

    // One bad file among good ones is enough to fail.
    const Outcome mixed = RunChecker({QDir(good.path()).filePath("Физика"),
                                  QDir(bad.path()).filePath("Обрыв")});
    EXPECT_EQ(mixed.status, 1);

    QTemporaryDir empty;
    EXPECT_EQ(RunChecker({empty.path()}).status, 1) << "an empty folder gives the pupil nothing";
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
    const QList<Case> cases = {
        {{}, 2, false},
        {{"--verbose", dir.path()}, 2, false},
        {{"-x"}, 2, false},
        {{"--help"}, 0, true},
        {{dir.path(), "--help"}, 0, true},
        {{"--", dir.path()}, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.join(' ').toStdString());
        const Outcome r = RunChecker(c.args);
        EXPECT_EQ(r.status, c.status) << r.out.toStdString() << r.err.toStdString();
        const QString usage = QStringLiteral("Использование: velumar-check");
        if (c.status == 2) {
            EXPECT_TRUE(r.err.contains(usage)) << r.err.toStdString();
            EXPECT_TRUE(r.out.isEmpty()) << r.out.toStdString();
        }
        EXPECT_EQ(r.out.contains(usage), c.usageOnStdout) << r.out.toStdString();
    }
}

}  // namespace
