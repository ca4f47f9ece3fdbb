// The teacher's list of unfinished tests and the commands that discard them.
#include "unfinished.h"

#include "savedtest.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace velumar;

namespace {

struct Outcome {
    int status = -1;
    QString out, err;
};

Outcome Unfinished(const QStringList& args)
{
    Outcome r;
    // RunUnfinished gives no value for arguments that are not its own; -1 stands for that, which
    // keeps it apart from the statuses 0, 1 and 2.
    r.status = check::RunUnfinished(args, &r.out, &r.err).value_or(-1);
    return r;
}

// Gives each test a fresh folder with two test files in it, Физика and Химия. They hold no real
// questions: here only their bytes count, for the fingerprint.
class TeacherFolder : public ::testing::Test {
protected:
    // If an assertion here or in WriteTest fails, gtest does not run the test body.
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        WriteTest(QStringLiteral("Физика"), "вопросы по физике");
        WriteTest(QStringLiteral("Химия"), "вопросы по химии");
    }
    QString path() const { return dir_.path(); }
    void WriteTest(const QString& name, const QByteArray& bytes)
    {
        QFile f(dir_.filePath(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // bytes are the content of the test when the pupil left it. If they equal what SetUp wrote,
    // the saved test still matches its file; other bytes make it a test changed since.
    SavedTest Saved(const QString& surname, const QString& test, const QByteArray& bytes)
    {
        SavedTest s;
        s.testName = test;
        s.fingerprint = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
        s.surname = surname;
        // The five entries give the total of 5 in the list's "question 4 of 5", position gives the
        // 4, and right gives the count of correct answers.
        s.order = {2, 0, 1, 3, 4};
        s.position = 4;
        s.answers = {1, 2, 3};
        s.right = 2;
        s.minutes = 12;
        s.seconds = 7;
        s.savedAt = QDateTime::currentDateTimeUtc();
        return s;
    }
    // A file among the unfinished tests that no save wrote, as a torn write
    // or a planted one leaves it: its path, or none where it cannot be written.
    QString Plant(const QString& surname, const QString& test, const QByteArray& bytes)
    {
        // The name is the one the store would use for this pupil and test, so the store comes
        // across the file as one of its own. QFile creates no folders: the unfinished folder must
        // exist already, so the tests plant a file only after a Save.
        const QString name =
            path() + u'/' + kUnfinishedFolderName + u'/' + SavedTestFileName(surname, test);
        QFile f(name);
        // The empty path is what callers test for; the write is tried only if the open succeeded.
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return {};
        return name;
    }

    QTemporaryDir dir_;
};

TEST_F(TeacherFolder, ListsWhoLeftWhichTestWhereAndWhetherItCanGoOn)
{
    EXPECT_TRUE(Unfinished({"--unfinished", path()})
                    .out.contains(QStringLiteral("незаконченных тестов нет")));

    AttemptStore store(path());
    // Save's result tests true when something went wrong, hence ASSERT_FALSE. The pupils are saved
    // out of alphabetical order, so the order checked below has to come from sorting.
    ASSERT_FALSE(
        store.Save(Saved(QStringLiteral("Ёжиков"), QStringLiteral("Физика"), "вопросы по физике")));
    // These are other bytes than Химия has in the folder, so the fingerprint no longer agrees;
    // Астрономия below has no file there at all.
    ASSERT_FALSE(
        store.Save(Saved(QStringLiteral("Алексеева"), QStringLiteral("Химия"), "старая химия")));
    ASSERT_FALSE(store.Save(Saved(QStringLiteral("Борисов"), QStringLiteral("Астрономия"), "x")));
    // Begins as a saved test but stops after the version, so it must be listed as damaged.
    ASSERT_FALSE(Plant(QStringLiteral("Некто"), QStringLiteral("Физика"),
                       "velumar-unfinished-test\nversion=1\n")
                     .isEmpty());

    const Outcome r = Unfinished({"--unfinished", path()});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
    // A heading, the damaged file, three pupils and the total. Fatal, since the lines are then
    // taken by index.
    ASSERT_EQ(lines.size(), 6) << r.out.toStdString();
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("Незаконченные тесты в папке «")))
        << r.out.toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("не читается: файл сохранённого теста повреждён")))
        << r.out.toStdString();
    EXPECT_TRUE(
        lines[2].startsWith(QStringLiteral("  Алексеева — «Химия»: вопрос № 4 из 5, верных 2, "
                                           "время 12 мин 7 с, сохранён ")));
    EXPECT_TRUE(
        lines[2].endsWith(QStringLiteral("; тест с тех пор изменён, продолжить его нельзя")));
    EXPECT_TRUE(lines[3].startsWith(QStringLiteral("  Борисов — «Астрономия»")));
    EXPECT_TRUE(lines[3].endsWith(QStringLiteral("; файла теста в папке уже нет")));
    // Ё (U+0401) comes before А (U+0410) by code, so a plain comparison of strings would put
    // Ёжиков first; the list has to follow the alphabet.
    EXPECT_TRUE(lines[4].startsWith(QStringLiteral("  Ёжиков — «Физика»: вопрос № 4 из 5")));
    EXPECT_FALSE(lines[4].contains(u';')) << "an unchanged test has no note";
    // The damaged file is counted too: three saves and one planted.
    EXPECT_EQ(lines[5], QStringLiteral("Всего: 4."));

    const Outcome missing = Unfinished({"--unfinished", path() + QStringLiteral("/нет")});
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(missing.err.contains(QStringLiteral("папки класса нет")))
        << missing.err.toStdString();
}

TEST_F(TeacherFolder, DiscardsOneTestOrTheDamagedFiles)
{
    AttemptStore store(path());
    ASSERT_FALSE(
        store.Save(Saved(QStringLiteral("Ёжиков"), QStringLiteral("Физика"), "вопросы по физике")));
    ASSERT_FALSE(
        store.Save(Saved(QStringLiteral("Ёжиков"), QStringLiteral("Химия"), "вопросы по химии")));

    // Small letters and е for ё must still find the test saved for Ёжиков.
    const Outcome gone =
        Unfinished({"--discard", QStringLiteral("ежиков"), QStringLiteral("Физика"), path()});
    EXPECT_EQ(gone.status, 0) << gone.err.toStdString();
    EXPECT_TRUE(gone.out.contains(QStringLiteral("начнётся заново")));
    EXPECT_EQ(store.Load(QStringLiteral("Ёжиков"), QStringLiteral("Физика")).problem.kind,
              SavedTestProblem::Kind::Missing);
    EXPECT_TRUE(store.Load(QStringLiteral("Ёжиков"), QStringLiteral("Химия")).ok())
        << "the other test stays";

    const Outcome again =
        Unfinished({"--discard", QStringLiteral("Ёжиков"), QStringLiteral("Физика"), path()});
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(
        again.err.contains(QStringLiteral("нет незаконченного теста «Физика» ученика «Ёжиков»")))
        << again.err.toStdString();

    const QString junk = Plant(QStringLiteral("Некто"), QStringLiteral("Физика"), "мусор");
    ASSERT_FALSE(junk.isEmpty());
    const Outcome damaged = Unfinished({"--discard-damaged", path()});
    EXPECT_EQ(damaged.status, 0);
    EXPECT_TRUE(damaged.out.contains(QStringLiteral("Удалено повреждённых файлов: 1.")));
    EXPECT_FALSE(QFile::exists(junk));
    // Физика was discarded and the junk file removed, so only Химия is left.
    EXPECT_EQ(store.List().size(), 1);
}

// A guarded-mode test is the account's: the teacher discards it by the
// surname it was begun with, and another account's test of that surname stays.
TEST_F(TeacherFolder, DiscardsAnAccountsTestByItsSurname)
{
    AttemptStore store(path());
    // Two saves of the same test that differ in account and surname: 1001 with Ёжиков, 1002 with
    // Петров.
    SavedTest mine = Saved(QStringLiteral("Ёжиков"), QStringLiteral("Физика"), "вопросы по физике");
    mine.account = QStringLiteral("1001");
    SavedTest other = mine;
    other.account = QStringLiteral("1002");
    other.surname = QStringLiteral("Петров");
    ASSERT_FALSE(store.Save(mine));
    ASSERT_FALSE(store.Save(other));

    const Outcome listed = Unfinished({"--unfinished", path()});
    EXPECT_TRUE(listed.out.contains(QStringLiteral("Ёжиков (учётная запись 1001) — «Физика»")))
        << listed.out.toStdString();
    const Outcome gone =
        Unfinished({"--discard", QStringLiteral("ежиков"), QStringLiteral("Физика"), path()});
    EXPECT_EQ(gone.status, 0) << gone.err.toStdString();
    // A save with an account is found by the account, so StateOwner is given an empty surname.
    EXPECT_EQ(store.Load(StateOwner(QStringLiteral("1001"), QString()), QStringLiteral("Физика"))
                  .problem.kind,
              SavedTestProblem::Kind::Missing);
    EXPECT_TRUE(
        store.Load(StateOwner(QStringLiteral("1002"), QString()), QStringLiteral("Физика")).ok());
    // The save of account 1002 is still there, but under Петров, so nothing is left to discard for
    // Ёжиков.
    const Outcome again =
        Unfinished({"--discard", QStringLiteral("Ёжиков"), QStringLiteral("Физика"), path()});
    EXPECT_EQ(again.status, 1);
}

TEST(UnfinishedCommands, UsageErrorsAndOtherArguments)
{
    struct Case {
        QStringList args;
        int status;  // -1: not for these commands
    };
    // An argument too few or too many is a usage error. A bare name or no arguments is not an
    // error here: no value comes back, which leaves them to the caller.
    const QList<Case> cases = {
        {{"--unfinished"}, 2},
        {{"--discard", "Ёжиков", "Физика"}, 2},
        {{"--discard", "Ёжиков", "Физика", "a", "b"}, 2},
        {{"--discard-damaged"}, 2},
        {{"Физика"}, -1},
        {{}, -1},
    };
    for (const Case& c : cases) {
        const Outcome r = Unfinished(c.args);
        EXPECT_EQ(r.status, c.status) << c.args.join(' ').toStdString();
        if (c.status == 2) {
            EXPECT_TRUE(
                r.err.contains(QStringLiteral("velumar-check --discard ФАМИЛИЯ ТЕСТ ПАПКА ")));
        }
    }
}

// The other tests call RunUnfinished in-process; this one shows that the built program takes these
// commands and that its help lists them beside the ordinary use.
TEST_F(TeacherFolder, TheBinaryTakesTheCommands)
{
    AttemptStore store(path());
    ASSERT_FALSE(
        store.Save(Saved(QStringLiteral("Ёжиков"), QStringLiteral("Физика"), "вопросы по физике")));
    QProcess p;
    p.start(QStringLiteral(VELUMAR_CHECK_BIN), {QStringLiteral("--unfinished"), path()});
    ASSERT_TRUE(p.waitForFinished(30000));
    EXPECT_EQ(p.exitCode(), 0);
    EXPECT_TRUE(
        QString::fromUtf8(p.readAllStandardOutput()).contains(QStringLiteral("Ёжиков — «Физика»")));

    // p can be started again because waitForFinished above saw the first run end.
    p.start(QStringLiteral(VELUMAR_CHECK_BIN), {QStringLiteral("--help")});
    ASSERT_TRUE(p.waitForFinished(30000));
    const QString help = QString::fromUtf8(p.readAllStandardOutput());
    EXPECT_TRUE(help.contains(QStringLiteral("--unfinished ПАПКА")) &&
                help.contains(QStringLiteral("ФАЙЛ_ИЛИ_ПАПКА")))
        << help.toStdString();
}

}  // namespace
