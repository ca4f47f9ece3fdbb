// The saved state of a running test: what it reads back, what it refuses and
// why, and how it lies in a class folder other pupils can write to.
#include "savedtest.h"
#include "mustrun.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velumar;
using Kind = SavedTestProblem::Kind;

namespace {

// Takes the saved state from its text to its place on disk. The first tests serialise a sample,
// parse it back, and damage it in one spot at a time to see which refusal comes out; the next
// compare a state with the facts of its test file and check how a pupil and a test become a file
// name. The rest run the store in a temporary folder, with other accounts, a concurrent writer,
// links and stray files. Sample() is the common starting point, and the tables hold literal pieces
// of its text, so changing a value there means changing those rows too.
const QByteArray kPrint = QByteArray(64, 'a');

// Question 4 of a five-question test on screen, three answered, two right.
SavedTest Sample()
{
    // The values depend on one another: position is one more than the number of answers, `right`
    // does not exceed that number, and `hinted` rises without passing position. Two hints taken
    // and one left make up the three that SampleFacts() grants.
    SavedTest s;
    s.testName = QStringLiteral("Физика");
    s.fingerprint = kPrint;
    s.surname = QStringLiteral("Ёжиков");
    s.order = {3, 0, 4, 1, 2};
    s.position = 4;
    s.answers = {2, 1, 4};
    s.right = 2;
    s.hinted = {2, 4};
    s.hintsLeft = 1;
    s.minutes = 12;
    s.seconds = 7;
    s.savedAt = QDateTime(QDate(2026, 12, 22), QTime(8, 30, 5), Qt::UTC);
    return s;
}

// The same, begun under the exam service: an account, an attempt, its clock.
SavedTest ServiceSample()
{
    SavedTest s = Sample();
    s.account = QStringLiteral("1001");
    s.attempt = 2;
    // The 727400 ms used must agree with the sample's clock: 12 * 60 + 7 = 727 whole seconds. The
    // last two values say that nothing is carried over from an earlier boot.
    s.exam = ExamClockMark{QByteArray(32, 'c'), 931250, 1798619405250, 727400, -1, 0};
    return s;
}

// Right answers, in file order, that make Sample() hold: questions 3 and 0 right, 4 wrong.
TestFacts SampleFacts()
{
    // Traced through the order 3, 0, 4: the answers 2, 1, 4 meet the right answers 2, 1, 3, which
    // gives the sample's right = 2. The last two numbers are the hints granted and the limit in
    // minutes.
    return {QStringLiteral("Физика"), kPrint, {1, 3, 3, 2, 3}, 3, 30};
}

// Cuts the text at its last "sha256=" and hashes all that stands before it, so a damaged field
// reaches the checks that come after the checksum. The text must already have such a line; callers
// that cut it off append an empty one first.
QByteArray Resign(QByteArray text)
{
    const qsizetype at = text.lastIndexOf("sha256=");
    text.truncate(at);
    return text + "sha256=" + QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex() +
           '\n';
}

// The serialised sample with line `key=` given `value`, checksum made good again.
QByteArray WithLine(const QByteArray& key, const QByteArray& value,
                    const SavedTest& sample = Sample())
{
    QByteArray text = SerializeSavedTest(sample);
    // Searching with the line end in front keeps a key from matching the tail of a longer one. A
    // key that is absent gives -1 + 1 = 0 and would replace the first line instead, so the key has
    // to exist and must not be the first line. The value goes in raw, without escaping, which lets
    // a row plant a broken escape.
    const qsizetype at = text.indexOf('\n' + key + '=') + 1;
    const qsizetype end = text.indexOf('\n', at);
    text.replace(at, end - at, key + '=' + value);
    return Resign(text);
}

TEST(SavedTestText, ReadsBackWhatItWrites)
{
    std::vector<SavedTest> cases;
    cases.push_back(Sample());
    SavedTest first = Sample();  // the first question, nothing answered yet
    first.position = 1;
    first.answers.clear();
    first.right = 0;
    first.hinted.clear();
    first.minutes = first.seconds = 0;
    cases.push_back(first);
    SavedTest odd = Sample();  // text that needs escaping, and the last of 100 questions
    // The typed "%0A" has to come back as those three characters, not as a line end, so the
    // percent sign itself must be escaped.
    odd.surname = QStringLiteral("100% Петров-Водкин мл. = «ё» %0A");
    odd.testName = QStringLiteral("Тест_№1");
    odd.order.clear();
    for (int k = 99; k >= 0; --k)
        odd.order.push_back(k);
    // Position 100 with 99 answers is the largest state the format allows; 29 min 59 s is likewise
    // the last second under the 30-minute bound.
    odd.position = 100;
    odd.answers.assign(99, 4);
    odd.right = 99;
    odd.hinted = {1, 50, 100};
    odd.hintsLeft = 0;
    odd.minutes = 29;
    odd.seconds = 59;
    cases.push_back(odd);
    cases.push_back(ServiceSample());
    SavedTest bridged = ServiceSample();  // carried over from the boot before
    bridged.exam->bridgeWallMs = 1798610000000;
    bridged.exam->bridgeUsedMs = 1;
    cases.push_back(bridged);
    SavedTest unknownBoot = ServiceSample();
    // An empty boot id is a legal value, unlike the short one that the table of damages has
    // refused.
    unknownBoot.exam->boot.clear();
    cases.push_back(unknownBoot);

    for (const SavedTest& s : cases) {
        const QByteArray text = SerializeSavedTest(s);
        EXPECT_LT(text.size(), kMaxSavedTestBytes);
        const SavedTestOrProblem back = ParseSavedTest(text);
        ASSERT_TRUE(back.ok()) << back.problem.message.toStdString() << "\n" << text.toStdString();
        EXPECT_EQ(back.value, s);
        // Each of these states has one spelling only. The parser keeps to that by refusing
        // variants such as a leading zero or a needless escape.
        EXPECT_EQ(SerializeSavedTest(back.value), text);
        // The count is the same for all the cases: fields with no value still take a line, and a
        // raw line end in a surname would raise it.
        EXPECT_EQ(text.count('\n'), 22) << "escaped text never breaks a line";
    }
}

// One row of the table below. The bytes are built when the row is run, and the message has only to
// occur somewhere in the reason given.
struct Damage {
    const char* what;
    std::function<QByteArray()> bytes;
    Kind kind;
    const char* message;  // part of the Russian reason
};

TEST(SavedTestText, RefusesEveryDamageWithItsReason)
{
    const QByteArray good = SerializeSavedTest(Sample());
    // The checksum is left as it was, so it alone gives the damage away. In the surname the offset
    // 9 passes "surname=" and the first byte of "Ё"; flipping the low bit of the second byte still
    // yields a valid letter, which no check of the field itself would notice.
    const auto flipped = [good](qsizetype at) {
        QByteArray b = good;
        b[at] = static_cast<char>(b[at] ^ 0x01);
        return b;
    };
    // The kinds follow the depth at which reading stops: Damaged for bytes whose end or sum is
    // wrong, Malformed for a line that does not parse, Impossible for values that parse but
    // contradict each other. Rows past the first group are signed again, or the checksum would
    // hide what they test. The two clock rows also change `used` to match, 30 * 60 = 1800 and 12 *
    // 60 + 60 = 780, so that the range of minutes or seconds is what refuses them and not the
    // comparison of the two lines.
    const std::vector<Damage> table = {
        {"empty", [] { return QByteArray(); }, Kind::Damaged, "пуст"},
        {"torn in the middle", [good] { return good.left(good.size() / 2); }, Kind::Damaged,
         "обрезан"},
        {"torn in the checksum", [good] { return good.left(good.size() - 10); }, Kind::Damaged,
         "обрезан"},
        {"last line end lost", [good] { return good.chopped(1); }, Kind::Damaged, "обрезан"},
        {"a bit flipped in the order", [=] { return flipped(good.indexOf("order=") + 6); },
         Kind::Damaged, "контрольная сумма"},
        {"a bit flipped in the surname", [=] { return flipped(good.indexOf("surname=") + 9); },
         Kind::Damaged, "контрольная сумма"},
        {"zeroed block",
         [good] {
             // The length and the final line end stay as they were, so this cannot pass for a torn
             // file; only the sum differs.
             QByteArray b = good;
             b.replace(20, 40, QByteArray(40, '\0'));
             return b;
         },
         Kind::Damaged, "контрольная сумма"},
        {"too big", [] { return QByteArray(kMaxSavedTestBytes + 1, 'x'); }, Kind::TooBig, "велик"},
        {"another program's file", [] { return Resign("hello\nsha256=\n"); }, Kind::Malformed,
         "не сохранённый тест"},
        {"a later version", [] { return WithLine("version", "4"); }, Kind::Version,
         "другой версией"},
        {"version 0", [] { return WithLine("version", "0"); }, Kind::Version, "другой версией"},
        {"lines after the last",
         [good] {
             // Put right before the checksum, the extra line is met after all the expected ones
             // have been read.
             QByteArray b = good;
             b.insert(b.indexOf("sha256="), "extra=1\n");
             return Resign(b);
         },
         Kind::Malformed, "лишние строки"},
        {"a version 2 state with version 3's lines", [] { return WithLine("version", "2"); },
         Kind::Malformed, "лишние строки"},
        {"a line missing",
         [good] {
             // Lines are read in a fixed order, and the reason names the key that was expected
             // where another one stood.
             QByteArray b = good;
             b.replace("hints=1\n", "");
             return Resign(b);
         },
         Kind::Malformed, "hints="},
        {"lines swapped",
         [good] {
             // Both lines are there and valid, yet the order is part of the format: "right=" is
             // expected first and is the one named.
             QByteArray b = good;
             b.replace("right=2\nanswers=2,1,4\n", "answers=2,1,4\nright=2\n");
             return Resign(b);
         },
         Kind::Malformed, "right="},
        {"a line added",
         [good] {
             // Unlike the row with lines after the last, this one breaks the sequence midway, so
             // the reason names "saved=", the line that should have stood there.
             QByteArray b = good;
             b.replace("saved=", "extra=1\nsaved=");
             return Resign(b);
         },
         Kind::Malformed, "saved="},
        {"CR LF line ends",
         [good] {
             // Resign() writes the checksum line anew with a plain line end, so the file counts as
             // complete and fails on its first line instead.
             QByteArray b = good;
             b.replace("\n", "\r\n");
             return Resign(b);
         },
         Kind::Malformed, "не сохранённый тест"},
        {"a leading zero", [] { return WithLine("position", "04"); }, Kind::Malformed,
         "номер вопроса"},
        {"a sign", [] { return WithLine("right", "-1"); }, Kind::Malformed, "верных"},
        {"a huge number", [] { return WithLine("hints", "99999999999"); }, Kind::Malformed,
         "подсказок"},
        {"an empty list item", [] { return WithLine("order", "3,0,,4,1,2"); }, Kind::Malformed,
         "порядок"},
        {"a needless escape", [] { return WithLine("surname", "%D0%81жиков"); }, Kind::Malformed,
         "фамилия"},
        {"a broken escape", [] { return WithLine("surname", "Ёж%4"); }, Kind::Malformed, "фамилия"},
        {"invalid UTF-8", [] { return WithLine("test", "\xD0\xD0"); }, Kind::Malformed,
         "имя теста"},
        {"uppercase fingerprint", [] { return WithLine("fingerprint", QByteArray(64, 'A')); },
         Kind::Malformed, "отпечаток"},
        {"short fingerprint", [] { return WithLine("fingerprint", "abc"); }, Kind::Malformed,
         "отпечаток"},
        {"clock without seconds", [] { return WithLine("clock", "12"); }, Kind::Malformed, "часы"},
        {"a local time", [] { return WithLine("saved", "2026-12-22T08:30:05+03:00"); },
         Kind::Malformed, "время сохранения"},
        {"February 30", [] { return WithLine("saved", "2026-02-30T08:30:05Z"); }, Kind::Malformed,
         "время сохранения"},
        // Well-formed, but no test can be in such a state.
        {"order with a repeat", [] { return WithLine("order", "3,0,4,1,1"); }, Kind::Impossible,
         "перестановка"},
        {"order beyond the test", [] { return WithLine("order", "3,0,5,1,2"); }, Kind::Impossible,
         "перестановка"},
        {"no questions", [] { return WithLine("order", ""); }, Kind::Impossible, "число вопросов"},
        {"101 questions",
         [] {
             // The numbers 0 to 100 hold no repeat, so only their count is wrong. The list itself
             // is refused as too long, which is why the kind is Malformed and not Impossible.
             QByteArray o;
             for (int k = 0; k <= 100; ++k)
                 o += (k ? "," : "") + QByteArray::number(k);
             return WithLine("order", o);
         },
         Kind::Malformed, "порядок"},
        {"position 0", [] { return WithLine("position", "0"); }, Kind::Impossible, "номер вопроса"},
        {"position past the end", [] { return WithLine("position", "6"); }, Kind::Impossible,
         "номер вопроса"},
        {"answers without a position", [] { return WithLine("answers", "2,1"); }, Kind::Impossible,
         "число ответов"},
        {"answer 5", [] { return WithLine("answers", "2,5,4"); }, Kind::Impossible, "номер ответа"},
        {"answer 0", [] { return WithLine("answers", "2,0,4"); }, Kind::Impossible, "номер ответа"},
        {"more right than answered", [] { return WithLine("right", "4"); }, Kind::Impossible,
         "верных ответов больше"},
        {"hint beyond the position", [] { return WithLine("hinted", "2,5"); }, Kind::Impossible,
         "подсказкой"},
        {"hints out of order", [] { return WithLine("hinted", "4,2"); }, Kind::Impossible,
         "подсказкой"},
        {"a hint counted twice", [] { return WithLine("hinted", "2,2"); }, Kind::Impossible,
         "подсказкой"},
        {"more hints than questions", [] { return WithLine("hints", "6"); }, Kind::Impossible,
         "подсказок"},
        {"the 30th minute",
         [] { return Resign(WithLine("clock", "30.0").replace("used=727", "used=1800")); },
         Kind::Impossible, "сверх предела"},
        {"60 seconds",
         [] { return Resign(WithLine("clock", "12.60").replace("used=727", "used=780")); },
         Kind::Impossible, "сверх предела"},
        {"clock and used time apart", [] { return WithLine("used", "100"); }, Kind::Impossible,
         "не сходятся"},
        {"empty surname", [] { return WithLine("surname", "  "); }, Kind::Impossible, "фамилия"},
        {"control character in the surname", [] { return WithLine("surname", "%0Aroot"); },
         Kind::Impossible, "фамилия"},
        {"a path for a test name", [] { return WithLine("test", "../Itog.mp3"); }, Kind::Impossible,
         "имя теста"},
        {"a zero-width space in the surname",
         [] { return WithLine("surname", "\xD0\x98\xD0\xB2\xE2\x80\x8B\xD0\xBE\xD0\xB2"); },
         Kind::Impossible, "фамилия"},
        {"attempt 0", [] { return WithLine("attempt", "0", ServiceSample()); }, Kind::Impossible,
         "номер попытки"},
        {"attempt x", [] { return WithLine("attempt", "x", ServiceSample()); }, Kind::Malformed,
         "номер попытки"},
        {"an 11-digit account", [] { return WithLine("account", "12345678901", ServiceSample()); },
         Kind::Impossible, "учётная запись"},
        {"a letter in the account", [] { return WithLine("account", "100a", ServiceSample()); },
         Kind::Impossible, "учётная запись"},
        // The exam service's clock: its tests have it, the open mode's never.
        {"the open mode's test with the service's clock",
         [] {
             // The serialiser writes whatever it is given, contradictions included, and signs it,
             // so no Resign() is needed here.
             SavedTest s = ServiceSample();
             s.account.clear();
             return SerializeSavedTest(s);
         },
         Kind::Impossible, "часы службы"},
        {"half of the service's clock", [] { return WithLine("walltime", "", ServiceSample()); },
         Kind::Malformed, "часы службы"},
        {"the clock's milliseconds apart from its time used",
         [] { return WithLine("usedms", "728000", ServiceSample()); }, Kind::Impossible,
         "часы службы"},
        {"more carried over from the boot before than used",
         [] { return WithLine("bridge", "1798610000000,727401", ServiceSample()); },
         Kind::Impossible, "часы службы"},
        {"a bridge without its time used",
         [] { return WithLine("bridge", "1798610000000", ServiceSample()); }, Kind::Malformed,
         "часы службы"},
        {"a boot id in capitals",
         [] { return WithLine("boot", QByteArray(32, 'C'), ServiceSample()); }, Kind::Malformed,
         "загрузка"},
        {"a short boot id", [] { return WithLine("boot", "abc", ServiceSample()); },
         Kind::Impossible, "часы службы"},
    };
    for (const Damage& d : table) {
        const SavedTestOrProblem r = ParseSavedTest(d.bytes());
        // Expectations that do not stop the test, so that one run reports all the failing rows,
        // each under its own name.
        EXPECT_EQ(r.problem.kind, d.kind) << d.what << ": " << r.problem.message.toStdString();
        EXPECT_TRUE(r.problem.message.contains(QString::fromUtf8(d.message)))
            << d.what << ": " << r.problem.message.toStdString();
    }
}

// What the programs before the service's clock saved still reads.
TEST(SavedTestText, StatesOfEarlierVersionsAreRead)
{
    // Rebuilds an older text from today's: everything from the "boot=" line on is cut, the line
    // end before it kept, and an empty checksum line added for Resign() to fill. Version 1 also
    // lacks the account and attempt lines; the replacement matches only their open-mode values, so
    // that version can be made only from a state without an account.
    const auto earlier = [](const SavedTest& s, int version) {
        QByteArray b = SerializeSavedTest(s);
        b.truncate(b.indexOf("\nboot=") + 1);
        b.replace("version=3", "version=" + QByteArray::number(version));
        if (version == 1)
            b.replace("account=\nattempt=1\n", "");
        return Resign(b + "sha256=\n");
    };
    SavedTestOrProblem open = ParseSavedTest(earlier(Sample(), 1));
    ASSERT_TRUE(open.ok()) << open.problem.message.toStdString();
    EXPECT_EQ(open.value, Sample());
    open = ParseSavedTest(earlier(Sample(), 2));
    ASSERT_TRUE(open.ok()) << open.problem.message.toStdString();
    EXPECT_EQ(open.value, Sample());

    // The service's, of version 2: read without a clock of the service
    // (its session counts the time since the save by the wall clock).
    SavedTest service = ServiceSample();
    // Version 2 had no place for the service's clock, so the expected value must not have one
    // either. The account and attempt number do survive.
    service.exam.reset();
    const SavedTestOrProblem read = ParseSavedTest(earlier(service, 2));
    ASSERT_TRUE(read.ok()) << read.problem.message.toStdString();
    EXPECT_EQ(read.value, service);
}

TEST(SavedTestText, ChecksTheStateAgainstTheTestFile)
{
    // The returned problem converts to true when there is one, so a false result means that the
    // state fits the file.
    EXPECT_FALSE(CheckSavedTest(Sample(), SampleFacts()));

    struct Case {
        const char* what;
        std::function<void(SavedTest&, TestFacts&)> change;
        Kind kind;
        const char* message;
    };
    // Each row breaks one agreement between state and file. A right count of 3 is possible with
    // three answers and is caught only by marking them again; three hints left of three granted
    // contradicts the two positions marked as hinted; 12 min 7 s is over a limit of 10 minutes.
    // The added question keeps the fingerprint, so the number of questions alone, six against
    // five, gives it away.
    const std::vector<Case> table = {
        {"the file was edited",
         [](SavedTest&, TestFacts& t) { t.fingerprint = QByteArray(64, 'b'); }, Kind::TestChanged,
         "«Физика» изменён"},
        {"a question added, same print",
         [](SavedTest&, TestFacts& t) { t.rightAnswers.push_back(1); }, Kind::TestChanged,
         "изменён"},
        {"another test", [](SavedTest&, TestFacts& t) { t.name = QStringLiteral("Химия"); },
         Kind::OtherPupil, "другой тест"},
        {"a right count the answers do not give", [](SavedTest& s, TestFacts&) { s.right = 1; },
         Kind::Impossible, "не сходится с ответами"},
        {"a right count raised with one answer", [](SavedTest& s, TestFacts&) { s.right = 3; },
         Kind::Impossible, "не сходится с ответами"},
        {"more hints left than granted", [](SavedTest& s, TestFacts&) { s.hintsLeft = 4; },
         Kind::Impossible, "подсказок больше"},
        {"hints taken but none spent", [](SavedTest& s, TestFacts&) { s.hintsLeft = 3; },
         Kind::Impossible, "подсказок больше"},
        {"a shorter time limit", [](SavedTest&, TestFacts& t) { t.timeLimitMinutes = 10; },
         Kind::Impossible, "сверх предела"},
        {"a broken order", [](SavedTest& s, TestFacts&) { s.order[0] = 0; }, Kind::Impossible,
         "перестановка"},
    };
    for (const Case& c : table) {
        // Fresh copies for each row, because the change is made in place and would otherwise carry
        // over into the next one.
        SavedTest s = Sample();
        TestFacts t = SampleFacts();
        c.change(s, t);
        const SavedTestProblem p = CheckSavedTest(s, t);
        EXPECT_EQ(p.kind, c.kind) << c.what << ": " << p.message.toStdString();
        EXPECT_TRUE(p.message.contains(QString::fromUtf8(c.message)))
            << c.what << ": " << p.message.toStdString();
    }
}

TEST(SavedTestText, NoTypedSurnameReachesAnAccountsState)
{
    // The service keeps an account's test under "account 1001"; an open-mode
    // pupil typing that as a surname has a state of their own.
    QTemporaryDir dir;
    AttemptStore store(dir.path());
    const SavedTest service = ServiceSample();
    SavedTest typed = Sample();
    // Saved with a capital letter and loaded below in lower case: names are folded before they
    // become a key, and the folded form must still miss the account's key.
    typed.surname = QStringLiteral("Account 1001");
    typed.position = 2;
    typed.answers = {2};
    typed.right = 0;
    typed.hinted = {2};
    ASSERT_FALSE(store.Save(service));
    ASSERT_FALSE(store.Save(typed));
    const SavedTestOrProblem own =
        store.Load(StateOwner(QStringLiteral("1001"), QString()), service.testName);
    ASSERT_TRUE(own.ok()) << own.problem.message.toStdString();
    EXPECT_EQ(own.value, service);
    const SavedTestOrProblem theirs = store.Load(QStringLiteral("account 1001"), typed.testName);
    ASSERT_TRUE(theirs.ok()) << theirs.problem.message.toStdString();
    EXPECT_EQ(theirs.value, typed);
    // Two entries show that neither save replaced the other.
    EXPECT_EQ(store.List().size(), 2);
}

TEST(SavedTestText, OneKeyPerPupilAndTestThatNeverMakesAPath)
{
    // The name is the key: the same pupil and test must lead to it from any computer, or a test
    // begun on one could not be found on another.
    const QString name = SavedTestFileName(QStringLiteral("Ёжиков"), QStringLiteral("Физика"));
    EXPECT_TRUE(
        QRegularExpression(QStringLiteral("^[0-9a-f]{64}\\.state$")).match(name).hasMatch());
    // The same pupil typed a little differently, and "й" typed as и + breve.
    EXPECT_EQ(SavedTestFileName(QStringLiteral("  ежиков "), QStringLiteral("Физика")), name);
    // Case, outer spaces, "ё" for "е" and composed or decomposed letters are all folded away, so a
    // pupil who types the surname a little differently still finds the test.
    EXPECT_EQ(SavedTestFileName(QStringLiteral("ЁЖИКОВ"), QStringLiteral("Физика")), name);
    EXPECT_EQ(SavedTestFileName(QStringLiteral("Чайкин"), QStringLiteral("Физика")),
              SavedTestFileName(QStringLiteral("Чаи\u0306кин"), QStringLiteral("Физика")));
    EXPECT_NE(SavedTestFileName(QStringLiteral("Ежиков"), QStringLiteral("Химия")), name);
    EXPECT_NE(SavedTestFileName(QStringLiteral("Ежов"), QStringLiteral("Физика")), name);
    // Surname and test name cannot trade characters.
    EXPECT_NE(SavedTestFileName(QStringLiteral("аб"), QStringLiteral("в")),
              SavedTestFileName(QStringLiteral("а"), QStringLiteral("бв")));
    // What was typed goes into the name only as hex digits, so a slash or dots in a surname cannot
    // lead out of the folder.
    for (const char* hostile : {"../../etc/passwd", "/tmp/x", "a\nb", ".."})
        EXPECT_FALSE(
            SavedTestFileName(QString::fromUtf8(hostile), QStringLiteral("Физика")).contains(u'/'));
}

// A class folder with the bits a school gives it.
class ClassFolder : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir_.isValid());
        // The mask belongs to the whole process, so the old one is kept for TearDown() to put
        // back. With 022 a file created as 0666 ends up 0644, which is the loss that the store has
        // to make good in a shared folder.
        previousMask_ = ::umask(022);  // a pupil's usual umask
    }
    void TearDown() override { ::umask(previousMask_); }
    QString path() const { return dir_.path(); }
    QString sub() const { return dir_.filePath(kUnfinishedFolderName); }
    // Builds the key from the surname, so it holds for open-mode states only; an account's state
    // lies under the name that StateOwner() gives.
    QString statePath(const SavedTest& s) const
    {
        return sub() + u'/' + SavedTestFileName(s.surname, s.testName);
    }
    // Uses lstat(), so a link is reported as itself and not as its target. The mask keeps the
    // setuid, setgid and sticky bits besides the permissions; 0 stands for a path that cannot be
    // examined.
    static mode_t ModeOf(const QString& p)
    {
        struct stat st {};
        return ::lstat(QFile::encodeName(p).constData(), &st) == 0 ? (st.st_mode & 07777) : 0;
    }
    // Writes past the store, without its checks, to plant files that it would never make. A failed
    // ASSERT returns from this helper only, and the calling test runs on.
    static void Write(const QString& p, const QByteArray& bytes)
    {
        QFile f(p);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    }

    QTemporaryDir dir_;
    mode_t previousMask_ = 0;
};

TEST_F(ClassFolder, SavesLoadsReplacesAndRemoves)
{
    AttemptStore store(path());
    ASSERT_FALSE(store.openProblem());
    EXPECT_EQ(store.Load(QStringLiteral("Ёжиков"), QStringLiteral("Физика")).problem.kind,
              Kind::Missing);

    SavedTest s = Sample();
    // The second Save() is evaluated only if the first one failed, to obtain its reason for the
    // report.
    ASSERT_FALSE(store.Save(s)) << store.Save(s).message.toStdString();
    // Position and answers must move together, since Save() refuses a state that contradicts
    // itself: question 5 on screen means four answers given.
    s.position = 5;
    s.answers.push_back(3);
    s.seconds = 9;
    ASSERT_FALSE(store.Save(s));  // replaces the first

    // Looked up with "е", yet the loaded state still has the surname as it was saved, with "Ё";
    // folding affects the file name alone.
    const SavedTestOrProblem back = store.Load(QStringLiteral("ежиков"), QStringLiteral("Физика"));
    ASSERT_TRUE(back.ok()) << back.problem.message.toStdString();
    EXPECT_EQ(back.value, s);
    // Only the state itself: no temporary file left beside it, nothing the test list shows.
    EXPECT_EQ(QDir(sub()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{SavedTestFileName(s.surname, s.testName)});
    EXPECT_EQ(QDir(path()).entryList(QDir::Files | QDir::Hidden), QStringList());

    EXPECT_FALSE(store.Remove(QStringLiteral("Ёжиков"), QStringLiteral("Физика")));
    EXPECT_EQ(store.Load(QStringLiteral("Ёжиков"), QStringLiteral("Физика")).problem.kind,
              Kind::Missing);
    // Removing what is no longer there is reported as Missing, not passed over as success.
    EXPECT_EQ(store.Remove(QStringLiteral("Ёжиков"), QStringLiteral("Физика")).kind, Kind::Missing);
}

// Test after test under new surnames cannot fill the disk: a new state is
// refused once the folder holds the bound, a saved one is still replaced.
TEST_F(ClassFolder, HoldsABoundedNumberOfUnfinishedTests)
{
    AttemptStore store(path());
    SavedTest first = Sample();
    ASSERT_FALSE(store.Save(first));
    // Starts at 1 because the state saved above is already one of the number. The names are 64 hex
    // digits like real ones, while the content is no state at all: the bound goes by file names
    // and does not need the files to be readable.
    for (int i = 1; i < kMaxUnfinishedTests; ++i)
        Write(sub() + QStringLiteral("/%1.state").arg(i, 64, 16, QChar(u'0')), "x");

    SavedTest another = Sample();
    another.surname = QStringLiteral("Новиков");
    const SavedTestProblem full = store.Save(another);
    EXPECT_EQ(full.kind, Kind::Full);
    EXPECT_TRUE(full.message.contains(QStringLiteral("velumar-check --unfinished")))
        << full.message.toStdString();
    // The refused save must leave nothing behind, or each attempt would still add a file.
    EXPECT_EQ(store.Load(another.surname, another.testName).problem.kind, Kind::Missing);

    first.position = 5;
    first.answers.push_back(3);
    EXPECT_FALSE(store.Save(first));  // the pupil who has one goes on saving
    EXPECT_EQ(store.Load(first.surname, first.testName).value.position, 5);

    // Removing a single file brings the folder under the bound again, so the same save now goes
    // through.
    ASSERT_TRUE(QFile::remove(sub() + QStringLiteral("/%1.state").arg(1, 64, 16, QChar(u'0'))));
    EXPECT_FALSE(store.Save(another));
}

TEST_F(ClassFolder, WorksOnAnOpenDirectoryDescriptor)
{
    const int fd =
        ::open(QFile::encodeName(path()).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    AttemptStore store = AttemptStore::FromDirectoryFd(fd);
    ::close(fd);  // the store keeps its own copy
    ASSERT_FALSE(store.Save(Sample()));
    // A second store opened by path finds the state, so the descriptor led to the same folder. A
    // folder that does not exist is reported by openProblem() when the store is made, before
    // anything is saved.
    EXPECT_TRUE(AttemptStore(path()).Load(QStringLiteral("Ёжиков"), QStringLiteral("Физика")).ok());
    EXPECT_FALSE(AttemptStore(path() + QStringLiteral("/нет")).openProblem().message.isEmpty());
}

TEST_F(ClassFolder, TakesItsBitsFromTheFolderNotFromTheUmask)
{
    struct Case {
        mode_t folder, sub, file;
    };
    // The sticky bit of 01777 is not handed down: in a sticky folder only the owner of a file may
    // replace or remove it, and another account could not go on with the test. Setgid is handed
    // down, so that new files keep the class's group. Files get the folder's read and write bits
    // without execute.
    for (const Case c :
         {Case{01777, 0777, 0666}, Case{02770, 02770, 0660}, Case{0700, 0700, 0600}}) {
        QTemporaryDir d;
        ASSERT_EQ(::chmod(QFile::encodeName(d.path()).constData(), c.folder), 0);
        AttemptStore store(d.path());
        ASSERT_FALSE(store.Save(Sample()));
        const QString sub = d.filePath(kUnfinishedFolderName);
        EXPECT_EQ(ModeOf(sub), c.sub) << std::oct << c.folder;
        EXPECT_EQ(ModeOf(sub + u'/' + SavedTestFileName(Sample().surname, Sample().testName)),
                  c.file)
            << std::oct << c.folder;
    }
}

TEST_F(ClassFolder, AnotherAccountContinuesInASharedFolder)
{
    // Only root may switch to another user id, which the child below has to do.
    if (::geteuid() != 0)
        VELUMAR_MUST_RUN_OR_SKIP("needs root to act as a second account");
    ASSERT_EQ(::chmod(QFile::encodeName(path()).constData(), 01777), 0);
    ASSERT_FALSE(AttemptStore(path()).Save(Sample()));  // begun by one account...

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The group is changed first: once setuid() has given up root, setgid() would be refused. Each
    // step leaves with a code of its own, because the parent sees nothing of the child but its
    // exit status.
    if (child == 0) {
        // ...continued by another (nobody), which must read, replace and remove it.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(10);
        AttemptStore store(path());
        SavedTestOrProblem got = store.Load(QStringLiteral("Ёжиков"), QStringLiteral("Физика"));
        if (!got.ok())
            ::_exit(11);
        got.value.seconds = 30;
        if (store.Save(got.value))
            ::_exit(12);
        if (store.Load(QStringLiteral("Ёжиков"), QStringLiteral("Физика")).value.seconds != 30)
            ::_exit(13);
        ::_exit(store.Remove(QStringLiteral("Ёжиков"), QStringLiteral("Физика")) ? 14 : 0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "10 setuid, 11 load, 12 save, 13 reload, 14 remove";
}

TEST_F(ClassFolder, AReaderNeverSeesAHalfWrittenState)
{
    // Saved before the fork, so that the reader has a state to find from its first load and a
    // Missing counts as a failure.
    ASSERT_FALSE(AttemptStore(path()).Save(Sample()));
    const pid_t writer = ::fork();
    ASSERT_GE(writer, 0);
    if (writer == 0) {
        // Another PC of the class saving the same pupil's test over and over.
        AttemptStore store(path());
        SavedTest s = Sample();
        // The seconds run from 0 to 59 over and over, which keeps each version valid at 12 minutes
        // and makes neighbouring ones differ.
        for (int i = 0; i < 300; ++i) {
            s.seconds = i % 60;
            if (store.Save(s))
                ::_exit(1);
        }
        ::_exit(0);
    }
    AttemptStore store(path());
    int loads = 0, bad = 0, status = 0;
    bool reaped = false;
    // Reads for as long as the writer lives; the bound only keeps a stuck writer from holding the
    // loop for good.
    for (; loads < 100000 && !reaped; ++loads) {
        const SavedTestOrProblem r = store.Load(QStringLiteral("Ёжиков"), QStringLiteral("Физика"));
        bad += r.ok() ? 0 : 1;
        // With WNOHANG the call returns 0 while the child still runs and its pid once it has
        // ended, so the child is reaped right here.
        reaped = ::waitpid(writer, &status, WNOHANG) == writer;
    }
    // The loop may also end at its bound; the writer must then be waited for, or its status would
    // be read before it is set.
    if (!reaped) {
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
    }
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(bad, 0) << "of " << loads << " loads";
    // A handful of loads would mean that reading and writing hardly overlapped, and zero bad ones
    // would then prove nothing.
    EXPECT_GT(loads, 10);
}

TEST_F(ClassFolder, NeverFollowsLinksNorWaitsOnAPipe)
{
    AttemptStore store(path());
    ASSERT_FALSE(store.Save(Sample()));
    const QString state = statePath(Sample());
    QTemporaryDir elsewhere;
    const QString target = elsewhere.filePath(QStringLiteral("secret"));
    Write(target, "не трогать");

    // A link planted in the state's place is neither read nor written through.
    ASSERT_TRUE(QFile::remove(state));
    ASSERT_TRUE(QFile::link(target, state));
    EXPECT_EQ(store.Load(QStringLiteral("Ёжиков"), QStringLiteral("Физика")).problem.kind,
              Kind::NotAFile);
    // The save puts a new file in place of the link itself. Writing through the link would have
    // overwritten the target, which is read again below.
    ASSERT_FALSE(store.Save(Sample()));
    EXPECT_FALSE(QFileInfo(state).isSymLink());
    QFile t(target);
    ASSERT_TRUE(t.open(QIODevice::ReadOnly));
    EXPECT_EQ(t.readAll(), QByteArray("не трогать"));

    // A FIFO: refused at once, not waited on for a writer.
    ASSERT_TRUE(QFile::remove(state));
    ASSERT_EQ(::mkfifo(QFile::encodeName(state).constData(), 0666), 0);
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does here. The time limit tells an immediate refusal from one that came after a wait.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(store.Load(QStringLiteral("Ёжиков"), QStringLiteral("Физика")).problem.kind,
              Kind::NotAFile);
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(2));
    ASSERT_TRUE(QFile::remove(state));

    // An oversized file is not read in.
    Write(state, QByteArray(kMaxSavedTestBytes * 4, 'x'));
    // The content is no state either, so the kind shows that the size is judged before the text.
    EXPECT_EQ(store.Load(QStringLiteral("Ёжиков"), QStringLiteral("Физика")).problem.kind,
              Kind::TooBig);

    // The hidden folder itself replaced by a link to another folder.
    ASSERT_TRUE(QDir(sub()).removeRecursively());
    // The same trick one level up: the check on the state file alone would not help if its folder
    // led elsewhere. Both saving and loading must refuse, and the other folder must end up with
    // nothing but its own file.
    ASSERT_TRUE(QFile::link(elsewhere.path(), sub()));
    const SavedTestProblem notSaved = store.Save(Sample());
    EXPECT_EQ(notSaved.kind, Kind::NoFolder);
    EXPECT_EQ(notSaved.message,
              QStringLiteral(
                  "ход теста не сохранён: на месте папки «.velumar-unfinished» ссылка или файл"));
    EXPECT_EQ(store.Load(QStringLiteral("Ёжиков"), QStringLiteral("Физика")).problem.kind,
              Kind::NoFolder);
    EXPECT_EQ(QDir(elsewhere.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"secret"});
}

TEST_F(ClassFolder, AStateCopiedUnderAnotherPupilsNameIsRefused)
{
    AttemptStore store(path());
    SavedTest mine = Sample();
    ASSERT_FALSE(store.Save(mine));
    SavedTest other = Sample();
    other.surname = QStringLiteral("Петров");
    // The copy is intact, with a good checksum; only the surname inside disagrees with the name
    // that the file lies under.
    ASSERT_TRUE(QFile::copy(statePath(mine), statePath(other)));

    const SavedTestOrProblem r = store.Load(QStringLiteral("Петров"), QStringLiteral("Физика"));
    EXPECT_EQ(r.problem.kind, Kind::OtherPupil);
    EXPECT_TRUE(r.problem.message.contains(QStringLiteral("другому ученику")));
    const QList<UnfinishedEntry> listed = store.List();
    ASSERT_EQ(listed.size(), 2);
    for (const UnfinishedEntry& e : listed) {
        // Load() knows whom it was asked for and can say that the state belongs to another pupil.
        // List() has no such name to go by, so it compares the file name with the one that the
        // contents would give, and calls a mismatch Impossible.
        const bool copy = e.fileName == SavedTestFileName(other.surname, other.testName);
        EXPECT_EQ(e.state.problem.kind,
                  copy ? Kind::Impossible : Kind::None);  // the copy lies under a wrong name
    }
}

TEST_F(ClassFolder, ListsEveryUnfinishedTestForTheTeacher)
{
    AttemptStore store(path());
    EXPECT_TRUE(store.List().isEmpty());  // no hidden folder yet
    SavedTest a = Sample();
    a.surname = QStringLiteral("Яковлев");
    SavedTest b = Sample();
    b.surname = QStringLiteral("Алексеева");
    SavedTest c = Sample();
    c.surname = QStringLiteral("Алексеева");
    c.testName = QStringLiteral("Биология");
    for (const SavedTest& s : {a, b, c})
        ASSERT_FALSE(store.Save(s));
    Write(sub() + QStringLiteral("/readme.txt"), "не состояние");
    SavedTest torn = Sample();
    torn.surname = QStringLiteral("Борисов");
    // The first 100 bytes under a proper name: the entry must still be listed, so that the teacher
    // can see it and remove it.
    Write(statePath(torn), SerializeSavedTest(torn).left(100));

    const QList<UnfinishedEntry> listed = store.List();
    // Three whole states and the torn one; readme.txt has no state's name and is left out.
    ASSERT_EQ(listed.size(), 4);
    // A damaged file has no surname to sort by: it comes first, with its reason.
    EXPECT_EQ(listed[0].state.problem.kind, Kind::Damaged);
    EXPECT_EQ(listed[0].fileName, SavedTestFileName(torn.surname, torn.testName));
    // Sorted by surname, then by test name: Алексеева with Биология, Алексеева with Физика, then
    // Яковлев. They were saved in another order.
    EXPECT_EQ(listed[1].state.value, c);
    EXPECT_EQ(listed[2].state.value, b);
    EXPECT_EQ(listed[3].state.value, a);
    EXPECT_EQ(store.List(2).size(), 2);

    EXPECT_FALSE(store.RemoveFile(listed[0].fileName));
    // Only names shaped like a state's are taken. A path out of the folder and an existing file of
    // another kind both get the answer Missing, and the latter stays where it is.
    EXPECT_EQ(store.RemoveFile(QStringLiteral("../savedtest")).kind, Kind::Missing);
    EXPECT_EQ(store.RemoveFile(QStringLiteral("readme.txt")).kind, Kind::Missing);
    EXPECT_EQ(store.List().size(), 3);
    EXPECT_TRUE(QFile::exists(sub() + QStringLiteral("/readme.txt")));
}

TEST_F(ClassFolder, RefusesToSaveAnImpossibleState)
{
    SavedTest s = Sample();
    s.right = 9;
    const SavedTestProblem p = AttemptStore(path()).Save(s);
    EXPECT_EQ(p.kind, Kind::Impossible);
    // The state is checked before anything is created, so a refused save does not leave even the
    // hidden folder behind. Nine right answers out of three given is the contradiction here.
    EXPECT_FALSE(QFileInfo::exists(sub()));
}

}  // namespace

TEST_F(ClassFolder, KeepsEveryFinishedTestUnderTheNameItWasGiven)
{
    // Every new name is one the store takes: a shorter one would leave the
    // record in memory only, lost with the program.
    std::set<QString> names;
    const QRegularExpression shape(QStringLiteral("^[0-9a-f]{16}\\.done$"));
    for (int i = 0; i < 2000; ++i) {
        const QString name = AttemptStore::NewFinishedFileName();
        EXPECT_TRUE(shape.match(name).hasMatch()) << name.toStdString();
        names.insert(name);
    }
    // The set drops duplicates, so a size of 2000 means that no name was drawn twice; a repeated
    // name could cost a finished record its file.
    EXPECT_EQ(names.size(), 2000u);
    AttemptStore store(path());
    QStringList kept;
    for (int i = 0; i < 3; ++i) {
        const FinishedTest f{AttemptStore::NewFinishedFileName(),
                             QStringLiteral("Физика"),
                             QStringLiteral("Иванов"),
                             1,
                             QStringLiteral("Иванов Оценка 5"),
                             QByteArray("2;…")};
        ASSERT_FALSE(store.SaveFinished(f));
        kept << f.fileName;
    }
    QStringList listed;
    for (const FinishedTest& f : store.ListFinished())
        listed << f.fileName;
    // The names are random and say nothing of the order of saving, so the list is compared with
    // the names sorted, which is how the store returns them.
    kept.sort();
    EXPECT_EQ(listed, kept);
}
