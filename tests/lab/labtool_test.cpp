// velumar-lab as the admin and the teacher use it, against a real server.
#include "labtool.h"
#include "journalrecord.h"
#include "labdatabase.h"
#include "labserver.h"
#include "textcodec.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <memory>

#include <sys/stat.h>

using namespace velumar::lab;

namespace {

// What a call of labtool::Run leaves behind: the exit status it returned and the texts it filled
// in for its output and error streams.
struct Outcome {
    int status;
    QString out, err;
};

// Runs the tool inside the test process through labtool::Run, so no program is started and status
// and texts come back directly. gtest builds a new fixture for each test, hence a server and a
// folder of its own; the database does not exist until the test calls Init(), which has to come
// before anything else that uses it.
class LabToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp keeps gtest from running the test body, so no test goes on
        // without a server or a folder.
        ASSERT_EQ(server_.problem(), "");
        ASSERT_TRUE(dir_.isValid());
        db_ = QString::fromStdString(server_.adminConninfo());
    }

    Outcome Lab(QStringList args, bool asAdmin = true)
    {
        // The connection goes before the command. Pass asAdmin = false for a call that needs none
        // (join) or that brings its own --db, as the teacher's and the PC's calls do.
        if (asAdmin)
            args = QStringList{QStringLiteral("--db"), db_} + args;
        Outcome o{};
        o.status = labtool::Run(args, &o.out, &o.err);
        return o;
    }
    Outcome Init() { return Lab({QStringLiteral("init")}); }
    // add-computer's key, from its output.
    QString KeyOf(const Outcome& o)
    {
        // Tries the output line by line and returns the first that parses as a credential, trimmed
        // because the tool may indent it. The parsed parts are dropped: join takes the key as
        // text. Empty when no line is a key.
        for (const QString& line : o.out.split(u'\n')) {
            labtool::Credential c;
            if (labtool::ParseCredential(line.trimmed(), &c))
                return line.trimmed();
        }
        return {};
    }
    QString Server() const { return QStringLiteral("localhost:%1").arg(server_.port()); }
    QString Folder(const char* name) const { return dir_.filePath(QString::fromUtf8(name)); }
    // Joins as a PC would, with the key and no --db. The unit folder is put under the test's own
    // folder, so the service settings join writes can be read back there.
    Outcome Join(const QString& key, const QString& folder)
    {
        return Lab({QStringLiteral("join"), QStringLiteral("--ca"),
                    QString::fromStdString(server_.certificate()), QStringLiteral("--dir"), folder,
                    QStringLiteral("--unit-dir"), folder + QStringLiteral("/unit"),
                    QStringLiteral("--account"), QStringLiteral("velumar-labdb"), key},
                   false);
    }

    // A PC of the lab under a fresh password: its role's connection.
    QString ComputerConninfo(const QString& name)
    {
        // Adds the PC through LabDatabase itself, past the one-time key and join, for tests that
        // only need a connected PC. The checks are EXPECT and not ASSERT because gtest's fatal
        // checks work only in functions returning void; hence the explicit return of an empty
        // string.
        auto admin = LabDatabase::Open(db_);
        EXPECT_TRUE(admin.ok()) << admin.error.message.toStdString();
        if (!admin.ok())
            return {};
        const QString password = RandomPassword();
        // The result converts to true when it holds an error, so EXPECT_FALSE means the PC was
        // added.
        EXPECT_FALSE(admin.value->AddComputer(name, password)) << name.toStdString();
        return QString::fromStdString(
            server_.tcpConninfo(ComputerRole(name).toStdString(), password.toStdString()));
    }
    // The same, connected as that PC; null where it could not.
    std::unique_ptr<LabDatabase> Computer(const QString& name)
    {
        // Hands the connection over to the caller, who must check it for null before use: a failed
        // open is only an EXPECT here and does not stop the test.
        auto pc = LabDatabase::Open(ComputerConninfo(name));
        EXPECT_TRUE(pc.ok()) << pc.error.message.toStdString();
        return std::move(pc.value);
    }

    // Members are destroyed in reverse order, so the folder goes first and the server last.
    // Connections a test opens as locals are closed before either.
    labtest::LabServer server_;
    QTemporaryDir dir_;
    QString db_;
};

mode_t ModeOf(const QString& path)
{
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky: a
    // regular file's 0100600 becomes 0600. A path that cannot be read gives 0, which fails a
    // comparison with any real mode.
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 0;
}

QByteArray Read(const QString& path)
{
    // A file that does not open reads as empty. A check that something is absent from it therefore
    // needs another one showing that the file exists.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST_F(LabToolTest, InitCreatesTheDatabaseAndSchemaOnceAndUpgradesNothingTwice)
{
    const Outcome first = Init();
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("База создана")));
    // The version comes from kSchemaVersion, so the test follows the schema as it grows; 0 is what
    // a database just created reports before its migration.
    EXPECT_TRUE(first.out.contains(QStringLiteral("версия %1 (была 0)").arg(kSchemaVersion)));
    // A line for PostgreSQL's pg_hba.conf, given for the admin to copy: hostssl matches TLS
    // connections only, and the plus sign matches members of the role velumar_pc, not just a role
    // of that name.
    EXPECT_TRUE(first.out.contains(QStringLiteral("hostssl velumar +velumar_pc")));
    const Outcome second = Init();
    // Running init again is a success and not an error, so the admin may repeat it without first
    // finding out whether it was done.
    ASSERT_EQ(second.status, 0) << second.err.toStdString();
    EXPECT_FALSE(second.out.contains(QStringLiteral("База создана")));
    EXPECT_TRUE(second.out.contains(QStringLiteral("уже версии %1").arg(kSchemaVersion)));
}

TEST_F(LabToolTest, AComputerJoinsWithItsOneTimeKeyWhichIsSpentThen)
{
    ASSERT_EQ(Init().status, 0);
    const Outcome added = Lab({QStringLiteral("add-computer"), QStringLiteral("pc01"),
                               QStringLiteral("--server"), Server()});
    ASSERT_EQ(added.status, 0) << added.err.toStdString();
    const QString key = KeyOf(added);
    // Fatal, since the joins below mean nothing without a key.
    ASSERT_FALSE(key.isEmpty()) << added.out.toStdString();
    EXPECT_TRUE(added.out.contains(QStringLiteral("velumar-lab join --ca")));

    const QString folder = Folder("etc-lab");
    const Outcome joined = Join(key, folder);
    ASSERT_EQ(joined.status, 0) << joined.err.toStdString();
    EXPECT_TRUE(joined.out.contains(QStringLiteral("pc01")));

    // The PC's own password, readable by its service alone; the key is not it.
    const QString password = folder + QStringLiteral("/password");
    // Also shows that the file is there, which the check of its content below relies on.
    EXPECT_EQ(ModeOf(password), 0600u);
    EXPECT_EQ(ModeOf(folder), 0750u);
    // Cuts the one-time password out of the key: from "pc01:SECRET@localhost:5432" the first
    // section() keeps all after the first colon, "SECRET@localhost:5432", and the second keeps
    // what stands before the @, "SECRET".
    EXPECT_FALSE(Read(password).contains(key.section(u':', 1).section(u'@', 0, 0).toUtf8()));
    const QByteArray connection = Read(folder + QStringLiteral("/connection")).trimmed();
    // verify-full makes libpq check the server's certificate and that it was issued for the host
    // name. With hostaddr given too, libpq connects to that address without looking the name up,
    // and the name still serves for the check.
    EXPECT_TRUE(connection.contains("sslmode=verify-full"));
    EXPECT_TRUE(connection.contains("hostaddr=127.0.0.1"));
    // The link's sandbox reaches the database's address alone.
    EXPECT_TRUE(Read(folder + QStringLiteral("/unit/database.conf"))
                    .contains("[Service]\nIPAddressAllow=127.0.0.1\n"));
    // The text carries no password, and yet the open just below succeeds with this text alone.
    EXPECT_FALSE(connection.contains("password="));
    auto pc = LabDatabase::Open(QString::fromUtf8(connection));
    ASSERT_TRUE(pc.ok()) << pc.error.message.toStdString();
    // Opening proves only the login; the heartbeat shows that the PC's role may also do its work
    // in the database.
    EXPECT_TRUE(pc.value->Heartbeat().ok());

    // Spent: a second join with it is refused and leaves the PC's files alone.
    const Outcome again = Join(key, Folder("etc-lab-2"));
    EXPECT_EQ(again.status, 1);
    EXPECT_TRUE(again.err.contains(QStringLiteral("уже использован")));
    EXPECT_TRUE(LabDatabase::Open(QString::fromUtf8(connection)).ok());

    // The same name is not added twice; --again gives a new key (a PC set up anew).
    EXPECT_EQ(Lab({QStringLiteral("add-computer"), QStringLiteral("pc01")}).status, 1);
    const Outcome renewed = Lab({QStringLiteral("add-computer"), QStringLiteral("pc01"),
                                 QStringLiteral("--again"), QStringLiteral("--server"), Server()});
    ASSERT_EQ(renewed.status, 0) << renewed.err.toStdString();
    // The first connection is tried again only after this join, so the check holds whether the old
    // password ends with the new key or with its use.
    ASSERT_EQ(Join(KeyOf(renewed), Folder("etc-lab-3")).status, 0);
    // The old PC's password went with it.
    EXPECT_EQ(LabDatabase::Open(QString::fromUtf8(connection)).error.kind, LabError::Kind::Refused);

    const Outcome status = Lab({QStringLiteral("status")});
    ASSERT_EQ(status.status, 0) << status.err.toStdString();
    EXPECT_TRUE(status.out.contains(QStringLiteral("pc01  на связи")));
}

TEST_F(LabToolTest, WrongCallsAndRefusalsHaveTheirExitStatus)
{
    ASSERT_EQ(Init().status, 0);
    // Well formed, but for a PC that was never added: it gets past the parser and is turned down
    // by the server, unlike "not-a-key" below.
    const QString key = QStringLiteral("pc02:abcdefgh2345@localhost:%1").arg(server_.port());
    // Status 2 is for a missing or unknown command, an unknown option or the wrong number of
    // arguments. Status 1 is for a call that was understood but refused or failed, a join without
    // --ca among them. The last field is a piece of the expected error text, in UTF-8.
    struct Case {
        QStringList args;
        bool asAdmin;
        int status;
        const char* says;
    } cases[] = {
        {{}, true, 2, "не указана команда"},
        {{QStringLiteral("fly")}, true, 2, "неизвестная команда"},
        {{QStringLiteral("status"), QStringLiteral("--bogus")}, true, 2, "неизвестный ключ"},
        {{QStringLiteral("add-computer")}, true, 2, "неверные аргументы"},
        {{QStringLiteral("add-computer"), QStringLiteral("Bad Name")}, true, 1, "не подходит"},
        {{QStringLiteral("join"), key}, false, 1, "--ca"},
        {{QStringLiteral("join"), QStringLiteral("--tls-unverified"), QStringLiteral("not-a-key")},
         false,
         1,
         "не понят"},
        {{QStringLiteral("join"), QStringLiteral("--tls-unverified"), QStringLiteral("--dir"),
          dir_.filePath(QStringLiteral("x")), QStringLiteral("--account"),
          QStringLiteral("velumar-labdb"), key},
         false,
         1,
         "не принял ключ"},
        {{QStringLiteral("--db"), QStringLiteral("host=/nonexistent dbname=velumar"),
          QStringLiteral("status")},
         false,
         1,
         "нет связи"},
        {{QStringLiteral("publish"), dir_.filePath(QStringLiteral("missing"))},
         true,
         1,
         "не открыть"},
        {{QStringLiteral("withdraw")}, true, 2, "неверные аргументы"},
        {{QStringLiteral("withdraw"), QStringLiteral("Никогда-не-было")},
         true,
         1,
         "снимать нечего"},
    };
    // EXPECT and not ASSERT, so one wrong row does not hide the others; the message names the row
    // by its arguments.
    for (const Case& c : cases) {
        const Outcome o = Lab(c.args, c.asAdmin);
        EXPECT_EQ(o.status, c.status)
            << c.args.join(u' ').toStdString() << ": " << o.err.toStdString();
        EXPECT_TRUE(o.err.contains(QString::fromUtf8(c.says)))
            << c.args.join(u' ').toStdString() << ": " << o.err.toStdString();
    }
}

TEST_F(LabToolTest, PublishPutsATestThePupilsProgramReadsOnEveryPcsListAndWithdrawTakesItOff)
{
    ASSERT_EQ(Init().status, 0);
    // Published without --name, so the test takes the file's own name, which the PC's list must
    // show.
    const QString file = Folder("Дроби");
    {
        // The inner block closes the file, and so flushes it, before the tool reads it.
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Сколько будет 1/2 + 1/2?\n1\n2\n1/4\n0\n1\n");
    }
    const Outcome published = Lab({QStringLiteral("publish"), file});
    ASSERT_EQ(published.status, 0) << published.err.toStdString();
    auto pc = Computer(QStringLiteral("pub"));
    ASSERT_TRUE(pc);
    auto list = pc->PublishedTests();
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list.value.size(), 1u);
    EXPECT_EQ(list.value[0].name, QStringLiteral("Дроби"));
    // The teacher is shown the same fingerprint that the PCs get with the list.
    EXPECT_TRUE(published.out.contains(list.value[0].fingerprint));

    // What the pupil's program would refuse is not published, nor a name it never lists.
    const QString notTest = Folder("Пусто");
    // Opening for writing creates the file and the temporary closes it at once. The tool thus
    // finds a file that exists but is empty, a different refusal from the missing file in the
    // table above.
    QFile(notTest).open(QIODevice::WriteOnly);
    EXPECT_EQ(Lab({QStringLiteral("publish"), notTest}).status, 1);
    // The file is the good one, so only the name can be the reason for the refusal.
    EXPECT_EQ(Lab({QStringLiteral("publish"), file, QStringLiteral("--name"),
                   QStringLiteral("Дроби.txt")})
                  .status,
              1);
    EXPECT_EQ(pc->PublishedTests().value.size(), 1u);

    // Withdrawn: off the list, once; published again: back on it.
    const Outcome withdrawn = Lab({QStringLiteral("withdraw"), QStringLiteral("Дроби")});
    EXPECT_EQ(withdrawn.status, 0) << withdrawn.err.toStdString();
    EXPECT_TRUE(withdrawn.out.contains(QStringLiteral("«Дроби» снят")))
        << withdrawn.out.toStdString();
    EXPECT_TRUE(pc->PublishedTests().value.empty());
    // A second withdrawal finds nothing on the list and is an error, unlike a second init.
    EXPECT_EQ(Lab({QStringLiteral("withdraw"), QStringLiteral("Дроби")}).status, 1);
    ASSERT_EQ(Lab({QStringLiteral("publish"), file}).status, 0);
    list = pc->PublishedTests();
    ASSERT_EQ(list.value.size(), 1u);
    EXPECT_EQ(list.value[0].name, QStringLiteral("Дроби"));
}

TEST_F(LabToolTest, ImportBringsAFoldersJournalInOnce)
{
    ASSERT_EQ(Init().status, 0);
    using namespace velumar::journal;
    Record a;
    // A fixed offset of three hours, not local time, so the record written and read back does not
    // depend on the machine's time zone.
    a.when = QDateTime(QDate(2026, 12, 21), QTime(10, 0), Qt::OffsetFromUTC, 3 * 3600);
    a.testName = QStringLiteral("Дроби");
    a.fingerprint = QString(64, u'b');
    a.computer = QStringLiteral("kab12-pc3");
    a.login = QStringLiteral("uchenik");
    a.surname = QStringLiteral("Иванов");
    a.questions = 1;
    a.asked = 1;
    a.right = 1;
    a.percent = 100;
    a.grade = 5;
    a.answers = {{1, 2, true}};
    // Differs from the first in the surname alone: an import that told records apart by time, test
    // or computer would take the two for one.
    Record b = a;
    b.surname = QStringLiteral("Петрова");
    const QString folder = Folder("class");
    ASSERT_TRUE(QDir().mkpath(folder));
    {
        QFile f(QDir(folder).filePath(kJournalFileName));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The unreadable line stands between two good ones, so the import must skip it and read
        // on: two records added, one line not read.
        f.write(JournalHeader() + RecordLine(a) + "не запись\r\n" + RecordLine(b));
    }
    const Outcome first = Lab({QStringLiteral("import"), folder});
    ASSERT_EQ(first.status, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("добавлено записей: 2;")))
        << first.out.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("Не прочитано строк: 1")));
    const Outcome second = Lab({QStringLiteral("import"), folder});
    ASSERT_EQ(second.status, 0);
    EXPECT_TRUE(
        second.out.contains(QStringLiteral("добавлено записей: 0; уже были в лаборатории: 2")))
        << second.out.toStdString();

    auto rows = LabDatabase::Open(db_).value->JournalAfter(0);
    ASSERT_TRUE(rows.ok());
    ASSERT_EQ(rows.value.size(), 2u);
    // The stored lines keep their line ends: joined with nothing between them and no header, they
    // still parse as two records.
    const ParsedJournal back = ParseJournal(rows.value[0].line + rows.value[1].line);
    ASSERT_EQ(back.records.size(), 2u);
    EXPECT_EQ(back.records[0], a);
    // The computer comes from the record, not from the machine that runs the import, while the
    // class below is named after the imported folder.
    EXPECT_EQ(rows.value[0].computer, QStringLiteral("kab12-pc3"));
    EXPECT_EQ(rows.value[0].className, QStringLiteral("class"));
}

TEST_F(LabToolTest, LogWritesTheWholeLabsLogAsItogDoes)
{
    ASSERT_EQ(Init().status, 0);
    auto pc = Computer(QStringLiteral("log-pc"));
    ASSERT_TRUE(pc);
    const QString first = QStringLiteral("Иванов Оценка 4 Время 12 минут 5 секунд");
    const QString second = QStringLiteral("Петрова Оценка 5 Время 9 минут 0 секунд");
    ASSERT_TRUE(pc->AddRecord(QStringLiteral("1/log"), RecordKind::Log, first.toUtf8()).ok());
    // A journal record between the two log records; the exact comparison at the end fails if it
    // gets into the file.
    ASSERT_TRUE(pc->AddRecord(QStringLiteral("1/journal"), RecordKind::Journal, "x").ok());
    ASSERT_TRUE(pc->AddRecord(QStringLiteral("2/log"), RecordKind::Log, second.toUtf8()).ok());
    const QString file = Folder("Itog.mp3");
    const Outcome o = Lab({QStringLiteral("log"), file});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    QByteArray one, two;
    ASSERT_TRUE(velumar::EncodeWindows1251(first, &one));
    ASSERT_TRUE(velumar::EncodeWindows1251(second, &two));
    // Compares whole bytes: the records went in as UTF-8 and come out in Windows-1251, in the
    // order they were added, with CRLF after the last one too.
    EXPECT_EQ(Read(file), one + "\r\n" + two + "\r\n");
}

TEST_F(LabToolTest, ReleaseMovesALiveTestToAnotherPcAtOnceAndFencesTheFirst)
{
    ASSERT_EQ(Init().status, 0);
    auto admin = LabDatabase::Open(db_);
    ASSERT_TRUE(admin.ok());
    auto a = Computer(QStringLiteral("pc-a"));
    auto b = Computer(QStringLiteral("pc-b"));
    ASSERT_TRUE(a && b);
    ASSERT_FALSE(admin.value->AddTeacher(QStringLiteral("uchitel"), QStringLiteral("pw-rel")));
    const QString teacher = QString::fromStdString(server_.tcpConninfo("uchitel", "pw-rel"));
    // Brings the teacher's own --db and turns the admin's off, so the release runs with the
    // teacher's rights.
    auto asTeacher = [&](QStringList args) {
        return Lab(QStringList{QStringLiteral("--db"), teacher} + args, false);
    };
    const QString account = QStringLiteral("ivanov");
    const QString test = QStringLiteral("Дроби");
    const QString release = QStringLiteral("release");

    auto held = a->ClaimTest(account, test, QString(64, u'c'));
    ASSERT_TRUE(held.ok()) << held.error.message.toStdString();
    // The attempt's id stays the same wherever the test goes on, while the epoch belongs to one
    // holding of it. A save or record must give both, and a stale epoch is how the lab knows a PC
    // that has lost the test.
    const qint64 id = held.value.attempt;
    ASSERT_TRUE(a->SaveState(id, held.value.epoch, 1, "answered one").value);
    // PC A is alive: without the teacher the pupil cannot move.
    ASSERT_EQ(b->ClaimTest(account, test, QString()).error.kind, LabError::Kind::Busy);

    // A PC's role cannot release, not even its own pupil's test.
    const QString pcConninfo = ComputerConninfo(QStringLiteral("pc-c"));
    const Outcome byPc = Lab({QStringLiteral("--db"), pcConninfo, release, account, test}, false);
    EXPECT_EQ(byPc.status, 1);
    EXPECT_TRUE(byPc.err.contains(QStringLiteral("нет прав"))) << byPc.err.toStdString();
    // The refused release changed nothing: pc-a still saves under the same epoch.
    ASSERT_TRUE(a->SaveState(id, held.value.epoch, 2, "answered two").value);

    const Outcome freed = asTeacher({release, account, test});
    ASSERT_EQ(freed.status, 0) << freed.err.toStdString();
    EXPECT_TRUE(freed.out.contains(QStringLiteral("освобождён на компьютере pc-a")))
        << freed.out.toStdString();
    // Fenced at the release, before any PC claims: nothing A sends is merged.
    EXPECT_EQ(a->SaveState(id, held.value.epoch, 3, "late on A").error.kind, LabError::Kind::Stale);
    // Released again before anyone claimed: it says nobody held it.
    const Outcome again = asTeacher({release, account, test});
    // Status 0, since the attempt is still open though nobody holds it. Once the test has ended,
    // the same command gives 1, as the end of this test checks.
    EXPECT_EQ(again.status, 0) << again.err.toStdString();
    EXPECT_TRUE(again.out.contains(QStringLiteral("не был занят"))) << again.out.toStdString();

    auto taken = b->ClaimTest(account, test, QString());
    ASSERT_TRUE(taken.ok()) << taken.error.message.toStdString();
    EXPECT_EQ(taken.value.attempt, id);
    // The last state saved before the release. The save pc-a tried afterwards, with number 3, left
    // no trace, so the sequence stands at 2.
    EXPECT_EQ(taken.value.state, QByteArray("answered two"));
    EXPECT_EQ(taken.value.seq, 2);
    EXPECT_EQ(taken.value.begunAt, held.value.begunAt);  // the same deadline
    EXPECT_EQ(taken.value.takenFrom, QStringLiteral("pc-a"));
    EXPECT_GT(taken.value.epoch, held.value.epoch);

    // A, still alive, writes on: refused, and B's test goes on untouched.
    EXPECT_EQ(a->SaveState(id, held.value.epoch, 3, "late on A").error.kind, LabError::Kind::Stale);
    EXPECT_EQ(a->AddRecord(QStringLiteral("late/journal"), RecordKind::Journal, "late", id,
                           held.value.epoch)
                  .error.kind,
              LabError::Kind::Stale);
    EXPECT_EQ(a->ClaimTest(account, test, QString()).error.kind, LabError::Kind::Busy);
    // Number 3 again, the one pc-a was refused with: it is accepted here because it comes with the
    // current epoch.
    EXPECT_TRUE(b->SaveState(id, taken.value.epoch, 3, "answered three on B").value);
    EXPECT_TRUE(b->AddRecord(QStringLiteral("1/journal"), RecordKind::Journal, "line", id,
                             taken.value.epoch)
                    .value);

    // The test has ended: there is nothing to release, and it says so.
    const Outcome none = asTeacher({release, account, test});
    EXPECT_EQ(none.status, 1);
    EXPECT_TRUE(none.err.contains(QStringLiteral("нет идущего теста"))) << none.err.toStdString();
    EXPECT_EQ(asTeacher({release, account}).status, 2);
}

TEST_F(LabToolTest, StatusSaysWhichTestsGoOnWithoutTheDatabase)
{
    ASSERT_EQ(Init().status, 0);
    auto admin = LabDatabase::Open(db_);
    ASSERT_TRUE(admin.ok());
    auto cut = Computer(QStringLiteral("pc-cut"));
    auto live = Computer(QStringLiteral("pc-live"));
    auto left = Computer(QStringLiteral("pc-left"));
    ASSERT_TRUE(cut && live && left);
    // A lease of one second, so the wait below can be short.
    ASSERT_FALSE(admin.value->SetLeaseSeconds(1));
    const QString test = QStringLiteral("Дроби");
    const QString fingerprint(64, u'd');
    ASSERT_TRUE(cut->ClaimTest(QStringLiteral("ivanov"), test, fingerprint).ok());
    ASSERT_TRUE(live->ClaimTest(QStringLiteral("petrova"), test, fingerprint).ok());
    auto gone = left->ClaimTest(QStringLiteral("sidorov"), test, fingerprint);
    ASSERT_TRUE(gone.ok());
    // Gives its test up itself, so this PC's silence later must show as a free test and not as one
    // going on without the database.
    ASSERT_TRUE(left->ReleaseTest(gone.value.attempt, gone.value.epoch).ok());
    QThread::msleep(1500);  // past the lease: only pc-cut stays silent
    // Comes after the wait and right before status: with a lease of one second, a heartbeat sent
    // earlier could have run out by then.
    ASSERT_TRUE(live->Heartbeat().ok());

    const Outcome o = Lab({QStringLiteral("status")});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    // One row for each state a test can show here: held by a silent PC, held by one that answers,
    // and given up.
    struct Case {
        const char* account;
        bool silent, left;
    } cases[] = {{"ivanov", true, false}, {"petrova", false, false}, {"sidorov", false, true}};
    const QStringList lines = o.out.split(u'\n');
    for (const Case& c : cases) {
        const auto line = std::find_if(lines.begin(), lines.end(), [&](const QString& l) {
            return l.contains(QLatin1StringView(c.account));
        });
        // Fatal, because the iterator is read just below and must not be the end.
        ASSERT_NE(line, lines.end()) << c.account << "\n" << o.out.toStdString();
        EXPECT_EQ(line->contains(QStringLiteral("без базы")), c.silent) << line->toStdString();
        EXPECT_EQ(line->contains(QStringLiteral("свободен")), c.left) << line->toStdString();
    }
}

TEST_F(LabToolTest, StatusShowsWhatEachPcWentThroughWithoutTheLab)
{
    ASSERT_EQ(Init().status, 0);
    auto pc = Computer(QStringLiteral("pc-withdraw-out"));
    ASSERT_TRUE(pc);
    const QDateTime began = QDateTime::currentDateTimeUtc().addSecs(-600);
    // Sent twice (a reply lost), and an earlier one.
    for (int i = 0; i < 2; ++i)
        ASSERT_TRUE(pc->ReportOutage({{}, began, began.addSecs(125), 3, 2}).ok());
    // Reported last though it happened first, so the order checked below must come from the
    // outage's time and not from its arrival. It lasts 10 seconds; the one above lasts 125, shown
    // as 2 min 5 s. Three reports make two outages, the repeated one counting once.
    ASSERT_TRUE(pc->ReportOutage({{}, began.addSecs(-3600), began.addSecs(-3590), 0, 0}).ok());

    const Outcome o = Lab({QStringLiteral("status")});
    ASSERT_EQ(o.status, 0) << o.err.toStdString();
    EXPECT_TRUE(
        o.out.contains(QStringLiteral("Обрывы связи с базой (последние 5 на компьютер): 2")))
        << o.out.toStdString();
    // The outages are reported in UTC and status prints local time, so the expected text is
    // converted the same way.
    const auto local = [](const QDateTime& t) {
        return t.toLocalTime().toString(QStringLiteral("dd.MM.yyyy HH:mm:ss"));
    };
    EXPECT_TRUE(o.out.contains(QStringLiteral("  pc-withdraw-out  с %1 по %2 (2 мин 5 с); не дали "
                                              "начать тестов: 3; тестов шло без связи: 2\n")
                                   .arg(local(began), local(began.addSecs(125)))))
        << o.out.toStdString();
    // The latest first.
    EXPECT_LT(o.out.indexOf(QStringLiteral("(2 мин 5 с)")),
              o.out.indexOf(QStringLiteral("(0 мин 10 с)")))
        << o.out.toStdString();
}

TEST(LabCredential, ReadsWhatItWrites)
{
    labtool::Credential c{QStringLiteral("pc-7"), QStringLiteral("abcdefgh2345"),
                          QStringLiteral("server.school.local"), QStringLiteral("lab2"), 6432};
    labtool::Credential back;
    ASSERT_TRUE(labtool::ParseCredential(labtool::CredentialText(c), &back));
    EXPECT_EQ(back.computer, c.computer);
    EXPECT_EQ(back.password, c.password);
    EXPECT_EQ(back.host, c.host);
    EXPECT_EQ(back.port, 6432);
    EXPECT_EQ(back.database, QStringLiteral("lab2"));
    // Neither port nor database given. The same object still holds 6432 and "lab2" from the parse
    // above, so the defaults must really be written and not merely left alone.
    ASSERT_TRUE(labtool::ParseCredential(QStringLiteral("pc:abcdefgh2345@10.0.0.5"), &back));
    EXPECT_EQ(back.port, 5432);
    EXPECT_EQ(back.database, QStringLiteral("velumar"));
    // In turn: password too short, capitals in the PC's name, port above 65535, a stray character
    // after the host, a space in the password, no host at all.
    for (const char* bad : {"pc:short@h", "PC:abcdefgh2345@h", "pc:abcdefgh2345@h:99999",
                            "pc:abcdefgh2345@h;rm", "pc:abcd efgh2345@h", "pc:abcdefgh2345"})
        EXPECT_FALSE(labtool::ParseCredential(QString::fromUtf8(bad), &back)) << bad;
}

}  // namespace
