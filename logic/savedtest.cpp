/*
 * Keeps unfinished tests and finished results as small checksummed text files in a subfolder of
 * the class folder, so that a later session can go on from them. Save writes a state through
 * SerializeSavedTest and Replace; Load comes back through ReadBytes and ParseSavedTest, and
 * CheckShape guards both directions. The name of a state file is a hash of its owner and test
 * name, so it can be found without a search. UnfinishedTests holds one descriptor of the class
 * folder, from which its operations open the subfolder anew. A loaded state still needs
 * CheckSavedTest, as parsing never sees the test itself.
 */
#include "savedtest.h"

#include "rules.h"
#include "surname.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <tuple>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velumar {

namespace {

using Kind = SavedTestProblem::Kind;

constexpr char kMagic[] = "velumar-unfinished-test";
constexpr int kMaxQuestionsSaved = kMaxQuestions;
// A SHA-256 digest has 32 bytes, hence 64 hex digits.
constexpr qsizetype kHexHashLength = 64;
const QString kStateSuffix = QStringLiteral(".state");

SavedTestProblem Problem(Kind kind, const QString& message, int error = 0)
{
    SavedTestProblem p;
    p.kind = kind;
    p.error = error;
    p.message = message;
    return p;
}

// The value stays default-constructed, so a caller has to look at the problem first.
SavedTestOrProblem Failed(SavedTestProblem problem)
{
    SavedTestOrProblem r;
    r.problem = std::move(problem);
    return r;
}

// The line number counts from 1 and includes the magic line, as a text editor would show it.
SavedTestProblem Malformed(const QString& what, int line)
{
    return Problem(
        Kind::Malformed,
        QStringLiteral("файл сохранённого теста испорчен: %1 (строка %2)").arg(what).arg(line));
}

SavedTestProblem Impossible(const QString& what)
{
    return Problem(Kind::Impossible,
                   QStringLiteral("в сохранённом тесте невозможные данные: %1").arg(what));
}

// A missing file and a wrong kind of file get their own kinds whatever the fallback is. The
// fallback applies to rights, space and other errors, whose text opens with the words in doing. A
// caller that needs one fixed kind sets it again afterwards, as OpenSubfolder does.
SavedTestProblem FromErrno(int error, Kind fallback, const QString& doing)
{
    switch (error) {
        case ENOENT:
            return Problem(Kind::Missing, QStringLiteral("сохранённого теста нет"), error);
        case ELOOP:
        case ENOTDIR:
        case EISDIR:
        case ENXIO:
            return Problem(
                Kind::NotAFile,
                QStringLiteral("на месте сохранённого теста ссылка, папка или канал, а не файл"),
                error);
        case EACCES:
        case EPERM:
        case EROFS:
            return Problem(fallback, QStringLiteral("%1: нет прав на папку класса").arg(doing),
                           error);
        case ENOSPC:
        case EDQUOT:
            return Problem(fallback, QStringLiteral("%1: на диске нет места").arg(doing), error);
        default:
            return Problem(fallback, QStringLiteral("%1: ошибка (код %2)").arg(doing).arg(error),
                           error);
    }
}

// Owns one descriptor and closes it at the end of the scope, early returns included. Copying is
// off, since two owners would close the same number twice; -1 stands for none.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { Reset(); }
    int get() const { return fd_; }
    void Reset(int fd = -1)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Hands the descriptor over and leaves -1, so that the destructor has nothing to close.
    int Release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

QByteArray Hex(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

bool IsLowerHex(QByteArrayView s)
{
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Control characters would break the layout of one key to a line, and a percent sign starts an
// escape. Bytes from 0x80 up pass as they are, so Cyrillic stays readable in the file.
bool NeedsEscape(unsigned char c)
{
    return c < 0x20 || c == 0x7F || c == '%';
}

// Works on the UTF-8 bytes: "50%" becomes "50%25" and a line feed "%0A". The result holds no line
// break, so a value cannot begin a key line of its own.
QByteArray Escape(const QString& text)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    const QByteArray utf8 = text.toUtf8();
    QByteArray out;
    out.reserve(utf8.size());
    for (const char ch : utf8) {
        const auto c = static_cast<unsigned char>(ch);
        if (NeedsEscape(c)) {
            out.append('%');
            out.append(kDigits[c >> 4]);
            out.append(kDigits[c & 15]);
        } else {
            out.append(ch);
        }
    }
    return out;
}

// Capitals only, as Escape writes them; "%0a" is refused.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Only the escapes Escape() writes, and valid UTF-8 behind them.
bool Unescape(QByteArrayView in, QString* out)
{
    QByteArray bytes;
    bytes.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        const auto c = static_cast<unsigned char>(in[i]);
        if (c != '%') {
            // A raw byte that Escape would have encoded cannot have come from it.
            if (NeedsEscape(c))
                return false;
            bytes.append(in[i]);
            continue;
        }
        // Two digits must follow. For "%2" at the end of a value, i + 2 equals the size: the
        // escape is cut short.
        if (i + 2 >= in.size())
            return false;
        const int hi = HexDigit(in[i + 1]);
        const int lo = HexDigit(in[i + 2]);
        // An escape for a character that needs none, such as "%41" for A, is refused too, which
        // leaves each text one written form.
        if (hi < 0 || lo < 0 || !NeedsEscape(static_cast<unsigned char>(hi * 16 + lo)))
            return false;
        bytes.append(static_cast<char>(hi * 16 + lo));
        i += 2;
    }
    // Stateless, so that a multibyte character cut off at the end counts as an error instead of
    // waiting for a next call.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    *out = utf8.decode(bytes);
    return !utf8.hasError();
}

// Plain decimal as written: no sign, no leading zero, at most six digits.
bool ParseNumber(QByteArrayView s, int* out)
{
    // Six digits end at 999999, so v cannot overflow. "0" passes and "07" does not: each number
    // has one spelling.
    if (s.isEmpty() || s.size() > 6 || (s.size() > 1 && s[0] == '0'))
        return false;
    int v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

// An empty value is an empty list, as JoinList writes it; a test saved at its first question has
// no answers yet.
bool ParseList(QByteArrayView s, std::vector<int>* out)
{
    out->clear();
    if (s.isEmpty())
        return true;
    qsizetype from = 0;
    // from may equal the size: after "1," one more, empty piece is read and ParseNumber refuses
    // it, which makes a trailing comma an error.
    while (from <= s.size()) {
        qsizetype comma = s.sliced(from).indexOf(',');
        const qsizetype end = comma < 0 ? s.size() : from + comma;
        int v = 0;
        if (!ParseNumber(s.sliced(from, end - from), &v))
            return false;
        out->push_back(v);
        if (out->size() > static_cast<size_t>(kMaxQuestionsSaved))
            return false;
        from = end + 1;
        if (comma < 0)
            break;
    }
    return true;
}

QByteArray JoinList(const std::vector<int>& values)
{
    QByteArray out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out.append(',');
        out.append(QByteArray::number(values[i]));
    }
    return out;
}

// Format characters such as U+200E are invisible, so two names could look the same and still
// differ. The line and paragraph separators belong to neither category and are tested by
// themselves.
bool HasControl(const QString& s)
{
    return std::any_of(s.begin(), s.end(), [](QChar c) {
        return c.category() == QChar::Other_Control || c.category() == QChar::Other_Format ||
               c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
    });
}

// The quoted Z is plain text to QDateTime, not a time zone. Writing therefore converts to UTC
// first, and reading has to declare UTC by hand.
constexpr char kTimeFormat[] = "yyyy-MM-dd'T'HH:mm:ss'Z'";

QByteArray TimeText(const QDateTime& t)
{
    return t.toUTC().toString(QString::fromLatin1(kTimeFormat)).toLatin1();
}

// What no real test can be in, whatever test it is.
SavedTestProblem CheckShape(const SavedTest& s)
{
    if (s.testName.isEmpty() || s.testName.contains(u'.') || s.testName.contains(u'/') ||
        HasControl(s.testName) || s.testName.toUtf8().size() > kMaxSavedTestNameBytes)
        return Impossible(QStringLiteral("имя теста"));
    if (s.fingerprint.size() != kHexHashLength || !IsLowerHex(s.fingerprint))
        return Impossible(QStringLiteral("отпечаток теста"));
    // The key must not be empty, because the file name is made from it when there is no account.
    // The limit is in UTF-8 bytes, of which a Cyrillic letter takes two.
    if (SurnameKey(s.surname).isEmpty() || HasControl(s.surname) ||
        s.surname.toUtf8().size() > kMaxSavedSurnameBytes)
        return Impossible(QStringLiteral("фамилия"));
    // An empty account passes: the test then belongs to the surname, see StateOwner.
    if (!std::all_of(s.account.begin(), s.account.end(),
                     [](QChar c) { return c >= u'0' && c <= u'9'; }) ||
        s.account.size() > 10)
        return Impossible(QStringLiteral("учётная запись"));
    if (s.attempt < 1)
        return Impossible(QStringLiteral("номер попытки"));
    const int n = static_cast<int>(s.order.size());
    if (n < 1 || n > kMaxQuestionsSaved)
        return Impossible(QStringLiteral("число вопросов"));
    // n entries, each from 0 to n - 1 and none twice, make a permutation: 2,0,1 passes, while
    // 0,2,2 fails at its third entry. CheckSavedTest relies on this when it uses the entries as
    // indexes.
    std::vector<bool> seen(static_cast<size_t>(n), false);
    for (const int k : s.order) {
        if (k < 0 || k >= n || seen[static_cast<size_t>(k)])
            return Impossible(QStringLiteral("порядок вопросов не перестановка"));
        seen[static_cast<size_t>(k)] = true;
    }
    if (s.position < 1 || s.position > n)
        return Impossible(QStringLiteral("номер вопроса вне теста"));
    // The position is the 1-based number of the question being asked, so at position 4 there are
    // three answers.
    if (static_cast<int>(s.answers.size()) != s.position - 1)
        return Impossible(QStringLiteral("число ответов не сходится с номером вопроса"));
    if (std::any_of(s.answers.begin(), s.answers.end(), [](int a) { return a < 1 || a > 4; }))
        return Impossible(QStringLiteral("номер ответа"));
    // Only a bound; CheckSavedTest counts the right answers anew.
    if (s.right < 0 || s.right > static_cast<int>(s.answers.size()))
        return Impossible(QStringLiteral("верных ответов больше, чем ответов"));
    // Numbers up to the current question in strictly rising order, so none is listed twice.
    for (size_t i = 0; i < s.hinted.size(); ++i) {
        if (s.hinted[i] < 1 || s.hinted[i] > s.position ||
            (i > 0 && s.hinted[i] <= s.hinted[i - 1]))
            return Impossible(QStringLiteral("вопросы с подсказкой"));
    }
    if (s.hintsLeft < 0 || s.hintsLeft > n)
        return Impossible(QStringLiteral("число подсказок"));
    // With a limit of 30 minutes, 29 minutes 59 seconds is the last clock accepted.
    if (s.minutes < 0 || s.minutes >= kTimeLimitMinutes || s.seconds < 0 || s.seconds > 59)
        return Impossible(QStringLiteral("время сверх предела"));
    if (!s.savedAt.isValid())
        return Impossible(QStringLiteral("время сохранения"));
    return {};
}

QString TestChanged(const QString& name)
{
    return QStringLiteral("тест «%1» изменён после того, как ответы были сохранены").arg(name);
}

}  // namespace

// Writes the keys in the order of kKeysV2. ParseSavedTest insists on that order, so the two must
// change together. Free text goes through Escape; the other values are made of characters that
// need none. The state should have passed CheckShape first, as it has in Save.
QByteArray SerializeSavedTest(const SavedTest& s)
{
    QByteArray out;
    out.reserve(1024);
    out += kMagic;
    out += "\nversion=" + QByteArray::number(s.version);
    out += "\ntest=" + Escape(s.testName);
    out += "\nfingerprint=" + s.fingerprint;
    out += "\nsurname=" + Escape(s.surname);
    out += "\naccount=" + Escape(s.account);
    out += "\nattempt=" + QByteArray::number(s.attempt);
    out += "\norder=" + JoinList(s.order);
    out += "\nposition=" + QByteArray::number(s.position);
    out += "\nright=" + QByteArray::number(s.right);
    out += "\nanswers=" + JoinList(s.answers);
    out += "\nhinted=" + JoinList(s.hinted);
    out += "\nhints=" + QByteArray::number(s.hintsLeft);
    out += "\nclock=" + QByteArray::number(s.minutes) + '.' + QByteArray::number(s.seconds);
    // Repeats the clock as a single number, which ParseSavedTest compares with minutes and
    // seconds.
    out += "\nused=" + QByteArray::number(s.usedSeconds());
    out += "\nsaved=" + TimeText(s.savedAt);
    out += '\n';
    // The checksum covers all that stands before it, the last line break included; Hex reads the
    // text before this line is added to it.
    out += "sha256=" + Hex(out) + '\n';
    return out;
}

// Goes by stages, each leaning on the one before: size, final line break, checksum, key lines,
// single values, and CheckShape over the whole. A torn or altered file is therefore reported as
// damaged, and the finer complaints about lines and values are left for files whose checksum
// agrees.
SavedTestOrProblem ParseSavedTest(QByteArrayView bytes)
{
    if (bytes.size() > kMaxSavedTestBytes)
        return Failed(
            Problem(Kind::TooBig, QStringLiteral("файл сохранённого теста слишком велик")));
    const auto damaged = [](const QString& why) {
        return Failed(Problem(Kind::Damaged,
                              QStringLiteral("файл сохранённого теста повреждён (%1)").arg(why)));
    };
    if (bytes.isEmpty())
        return damaged(QStringLiteral("файл пуст"));
    if (!bytes.endsWith('\n'))
        return damaged(QStringLiteral("файл обрезан"));

    // The checksum line closes the file; a torn write loses it or breaks it.
    const QByteArrayView body = bytes.first(bytes.size() - 1);
    // In a file of one line this is -1: the last line is then the whole body and the covered part
    // is empty, and both cuts stay in range.
    const qsizetype lastBreak = body.lastIndexOf('\n');
    const QByteArrayView last = body.sliced(lastBreak + 1);
    const QByteArrayView covered = bytes.first(lastBreak + 1);
    // 7 is the length of "sha256=".
    if (!last.startsWith("sha256=") || last.size() != 7 + kHexHashLength)
        return damaged(QStringLiteral("файл обрезан"));
    if (Hex(covered) != last.sliced(7))
        return damaged(QStringLiteral("не сходится контрольная сумма"));

    QList<QByteArrayView> lines;
    for (qsizetype from = 0; from < covered.size();) {
        // The covered part is empty or ends in a line break, so the search finds one each time.
        const qsizetype end = covered.indexOf('\n', from);
        lines.append(covered.sliced(from, end - from));
        from = end + 1;
    }
    if (lines.isEmpty() || lines[0] != kMagic)
        return Failed(Malformed(QStringLiteral("это не сохранённый тест"), 1));

    // Version 1 had no account and no attempt number; a test saved by the
    // previous program still goes on.
    static constexpr const char* kKeysV2[] = {
        "version", "test",    "fingerprint", "surname", "account", "attempt", "order", "position",
        "right",   "answers", "hinted",      "hints",   "clock",   "used",    "saved"};
    static constexpr const char* kKeysV1[] = {
        "version", "test",   "fingerprint", "surname", "order", "position", "right",
        "answers", "hinted", "hints",       "clock",   "used",  "saved"};
    constexpr int kMaxKeys = static_cast<int>(std::size(kKeysV2));
    // Looked at ahead of the loop because the version decides which keys are expected. ParseNumber
    // refuses "01", so this text is the only spelling of version 1.
    const bool v1 = lines.size() > 1 && lines[1] == "version=1";
    const char* const* kKeys = v1 ? kKeysV1 : kKeysV2;
    const int kKeyCount = v1 ? static_cast<int>(std::size(kKeysV1)) : kMaxKeys;
    // Views into the caller's bytes, not copies. The array is sized for the longer key list; a
    // version 1 file leaves its last two places empty.
    QByteArrayView values[kMaxKeys];
    for (int i = 0; i < kKeyCount; ++i) {
        const int lineNo = i + 2;
        if (i + 1 >= lines.size()) {
            if (i == 0)
                return Failed(Malformed(QStringLiteral("нет версии"), lineNo));
            return Failed(Malformed(
                QStringLiteral("нет строки «%1»").arg(QLatin1StringView(kKeys[i])), lineNo));
        }
        const QByteArrayView line = lines[i + 1];
        const QByteArrayView key(kKeys[i]);
        if (!line.startsWith(key) || line.size() <= key.size() || line[key.size()] != '=')
            return Failed(
                Malformed(QStringLiteral("ждали «%1=»").arg(QLatin1StringView(kKeys[i])), lineNo));
        values[i] = line.sliced(key.size() + 1);
        // Judged before the other keys, so that a file of another format is reported as such and
        // not as one with an unexpected key.
        if (i == 0) {
            int version = 0;
            if (!ParseNumber(values[0], &version))
                return Failed(Malformed(QStringLiteral("версия"), lineNo));
            if (version != kSavedTestVersion && version != 1) {
                return Failed(
                    Problem(Kind::Version, QStringLiteral("тест сохранён другой версией программы "
                                                          "(формат %1, а эта программа читает %2)")
                                               .arg(version)
                                               .arg(kSavedTestVersion)));
            }
        }
    }
    if (lines.size() != kKeyCount + 1)
        return Failed(Malformed(QStringLiteral("лишние строки"), kKeyCount + 2));

    SavedTestOrProblem r;
    SavedTest& s = r.value;
    // Keys by name, whichever version put them where.
    const auto at = [&](const char* key) {
        for (int i = 0; i < kKeyCount; ++i) {
            if (std::strcmp(kKeys[i], key) == 0)
                return i;
        }
        return -1;
    };
    const auto value = [&](const char* key) {
        const int i = at(key);
        return i < 0 ? QByteArrayView() : values[i];
    };
    // Gives the same line number as the loop above, found from the key's place in this version's
    // list.
    const auto bad = [&](const char* key, const QString& what) {
        return Failed(Malformed(what, at(key) + 2));
    };
    // A version 1 state becomes a current one here. When it is saved again, SerializeSavedTest
    // writes its account and attempt lines too, and the version has to agree with them.
    s.version = kSavedTestVersion;
    if (!Unescape(value("test"), &s.testName))
        return bad("test", QStringLiteral("имя теста"));
    if (value("fingerprint").size() != kHexHashLength || !IsLowerHex(value("fingerprint")))
        return bad("fingerprint", QStringLiteral("отпечаток теста"));
    s.fingerprint = value("fingerprint").toByteArray();
    if (!Unescape(value("surname"), &s.surname))
        return bad("surname", QStringLiteral("фамилия"));
    // A version 1 file leaves both fields as SavedTest starts them; CheckShape still demands an
    // attempt of at least 1.
    if (!v1) {
        if (!Unescape(value("account"), &s.account))
            return bad("account", QStringLiteral("учётная запись"));
        if (!ParseNumber(value("attempt"), &s.attempt))
            return bad("attempt", QStringLiteral("номер попытки"));
    }
    if (!ParseList(value("order"), &s.order))
        return bad("order", QStringLiteral("порядок вопросов"));
    if (!ParseNumber(value("position"), &s.position))
        return bad("position", QStringLiteral("номер вопроса"));
    if (!ParseNumber(value("right"), &s.right))
        return bad("right", QStringLiteral("число верных ответов"));
    if (!ParseList(value("answers"), &s.answers))
        return bad("answers", QStringLiteral("ответы"));
    if (!ParseList(value("hinted"), &s.hinted))
        return bad("hinted", QStringLiteral("вопросы с подсказкой"));
    if (!ParseNumber(value("hints"), &s.hintsLeft))
        return bad("hints", QStringLiteral("число подсказок"));
    // Minutes and seconds, not a decimal fraction: 12.5 is 12 minutes 5 seconds, and 12.05 is
    // refused for its leading zero.
    const QByteArrayView clock = value("clock");
    const qsizetype dot = clock.indexOf('.');
    if (dot < 0 || !ParseNumber(clock.first(dot), &s.minutes) ||
        !ParseNumber(clock.sliced(dot + 1), &s.seconds))
        return bad("clock", QStringLiteral("часы"));
    int used = 0;
    if (!ParseNumber(value("used"), &used))
        return bad("used", QStringLiteral("затраченное время"));
    const QByteArrayView saved = value("saved");
    s.savedAt = QDateTime::fromString(QString::fromLatin1(saved), QString::fromLatin1(kTimeFormat));
    // Keeps the digits as read and only declares them UTC; a conversion would shift them by the
    // local offset.
    s.savedAt.setTimeSpec(Qt::UTC);
    // Written out again, the time must give the very same text, so no other spelling gets through.
    if (!s.savedAt.isValid() || TimeText(s.savedAt) != saved)
        return bad("saved", QStringLiteral("время сохранения"));

    if (SavedTestProblem p = CheckShape(s))
        return Failed(std::move(p));
    // The second count of the time serves this comparison only and is not kept in the state.
    if (used != s.usedSeconds())
        return Failed(Impossible(QStringLiteral("часы не сходятся с затраченным временем")));
    return r;
}

// Holds a well-formed state against the test as it is now. The order of the checks matters: the
// name comes first, so that another test is not reported as a changed one, and the equal sizes
// checked next keep the indexes of the recount within the list of right answers.
SavedTestProblem CheckSavedTest(const SavedTest& s, const TestFacts& test)
{
    if (SavedTestProblem p = CheckShape(s))
        return p;
    if (s.testName != test.name) {
        return Problem(
            Kind::OtherPupil,
            QStringLiteral("сохранён другой тест («%1», а не «%2»)").arg(s.testName, test.name));
    }
    if (s.fingerprint != test.fingerprint || s.order.size() != test.rightAnswers.size())
        return Problem(Kind::TestChanged, TestChanged(test.name));
    // CheckShape knows only the fixed limit; this is the one given for the test.
    if (s.minutes >= test.timeLimitMinutes)
        return Impossible(QStringLiteral("время сверх предела"));
    // Hints left and questions hinted may not exceed the grant together: with 3 granted and 1
    // left, at most 2 questions are listed.
    if (s.hintsLeft > test.hintsGranted ||
        static_cast<int>(s.hinted.size()) > test.hintsGranted - s.hintsLeft)
        return Impossible(QStringLiteral("подсказок больше, чем даёт тест"));
    // Answers stand in asking order, the right ones in file order, and the drawn order leads from
    // one to the other. Take order 2,0,1, right answers 1,4,3 and given answers 3,1: the first is
    // compared with entry 2 and the second with entry 0, both match, and the saved count must be
    // 2.
    int right = 0;
    for (size_t p = 0; p < s.answers.size(); ++p) {
        if (s.answers[p] == test.rightAnswers[static_cast<size_t>(s.order[p])])
            ++right;
    }
    if (right != s.right)
        return Impossible(QStringLiteral("число верных ответов не сходится с ответами"));
    return {};
}

// Makes spellings of one surname equal, so that a pupil who types it another way still finds the
// same file: Ёлкин and елкин share a key. Case folding goes first, which leaves only the small ё
// to replace. File names on disk are derived from this key, so after a change here tests saved
// earlier may no longer be found.
QString SurnameKey(const QString& surname)
{
    QString key = NormalizeSurname(surname).simplified().toCaseFolded();
    key.replace(QChar(0x0451), QChar(0x0435));  // ё → е
    return key;
}

namespace {

// No typed surname holds a control character, so an account's key never
// meets a surname's.
constexpr QChar kAccountMark = QChar(0x01);

// An owner that carries the mark comes from StateOwner and stays as it is; anything else is taken
// for a surname and reduced to its key.
QString OwnerKey(const QString& owner)
{
    return owner.startsWith(kAccountMark) ? owner : SurnameKey(owner);
}

// The line break separates the parts; a surname key has none of its own, because simplified()
// turns line breaks into spaces. The test name is brought to NFC, so a composed and a decomposed й
// give the same hash.
QByteArray OwnerHash(const QString& owner, const QString& testName)
{
    return Hex(OwnerKey(owner).toUtf8() + '\n' +
               testName.normalized(QString::NormalizationForm_C).toUtf8());
}

}  // namespace

// Account 1000 gives the mark followed by "account 1000", whatever surname was typed. Without an
// account the surname is the owner, which is also how a version 1 state is found.
QString StateOwner(const QString& account, const QString& surname)
{
    return account.isEmpty() ? surname : kAccountMark + QStringLiteral("account ") + account;
}

QString SavedTestFileName(const QString& owner, const QString& testName)
{
    return QString::fromLatin1(OwnerHash(owner, testName)) + kStateSuffix;
}

namespace {

// Tells running tests from the finished results, counters and temporary files in the same folder.
// A name that passes has no slash in it, which RemoveFile relies on.
bool IsStateFileName(const QString& name)
{
    return name.size() == kHexHashLength + kStateSuffix.size() && name.endsWith(kStateSuffix) &&
           IsLowerHex(name.left(kHexHashLength).toLatin1());
}

// Hands `visit` the name of each entry of `folder` but "." and "..", for as
// long as it returns true.
template <class Visit>
void ForEachEntry(int folder, Visit visit)
{
    // closedir closes the descriptor it was given, so it gets a duplicate and the caller's stays
    // open. The two share one reading position: a second pass over the same descriptor would begin
    // where the first ended, so pass one that was just opened.
    const int forDir = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (forDir < 0)
        return;
    DIR* dir = ::fdopendir(forDir);
    if (!dir) {
        ::close(forDir);
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
            !visit(e->d_name))
            break;
    }
    ::closedir(dir);
}

// The running tests of `folder`, counted up to `limit`.
int CountStates(int folder, int limit)
{
    int count = 0;
    ForEachEntry(folder, [&](const char* name) {
        if (IsStateFileName(QFile::decodeName(name)))
            ++count;
        // Stops at the limit, since Save needs to know only whether it is reached.
        return count < limit;
    });
    return count;
}

// The folder's own bits: whoever may write into the class folder may
// continue a test there, whatever the umask of the account that began it.
struct Modes {
    // These stand when the class folder cannot be examined: access for the owner only, and a group
    // of -1, which tells fchown to change nothing.
    mode_t file = 0600;
    mode_t folder = 0700;
    gid_t group = static_cast<gid_t>(-1);
};

Modes ModesOf(int classFd)
{
    Modes m;
    struct stat st {};
    if (::fstat(classFd, &st) != 0)
        return m;
    // A class folder of 2770 gives files 0660 and a subfolder 2770; one of 1777 gives 0666 and
    // 0777.
    m.file = st.st_mode & 0666;
    // No sticky bit: another account must be able to replace the file.
    m.folder = (st.st_mode & 0777) | (st.st_mode & S_ISGID);
    m.group = st.st_gid;
    return m;
}

// One write may take only part of the bytes, so the next goes on from there. On failure the reason
// is left in errno for the caller; a write of 0 bytes sets none, hence EIO.
bool WriteAll(int fd, const QByteArray& bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return false;
        }
        done += n;
    }
    return true;
}

// A file system without sync (some network folders) is no failure.
bool Synced(int fd)
{
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

}  // namespace

QString ContinuedNotice(const QString& testName, int position)
{
    return QStringLiteral("Найден незаконченный тест «%1»; продолжаем с вопроса № %2.")
        .arg(testName)
        .arg(position);
}

QString NotContinuedNotice(const QString& testName, const QString& reason)
{
    return QStringLiteral(
               "Найден незаконченный тест «%1», но продолжить его нельзя: %2. Тест "
               "начнётся заново.")
        .arg(testName, reason);
}

// A folder that does not open is not reported at once: the problem is kept, and OpenSubfolder
// hands it out at each later operation.
UnfinishedTests::UnfinishedTests(const QString& classFolder)
{
    const QByteArray path =
        classFolder.isEmpty() ? QByteArray(".") : QFile::encodeName(classFolder);
    do {
        classFd_ = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (classFd_ < 0 && errno == EINTR);
    if (classFd_ < 0) {
        const int error = errno;
        openProblem_ =
            error == ENOENT || error == ENOTDIR
                ? Problem(Kind::NoFolder, QStringLiteral("папки класса нет"), error)
                : FromErrno(error, Kind::NoFolder, QStringLiteral("папка класса не открывается"));
        // FromErrno picks NotAFile for ELOOP, for example, but here the kind has to say that the
        // class folder is what failed.
        openProblem_.kind = Kind::NoFolder;
    }
}

// Works on a duplicate, so the caller goes on owning the descriptor it passed and has to close it
// itself.
UnfinishedTests UnfinishedTests::FromDirectoryFd(int classFolderFd)
{
    UnfinishedTests t;
    t.classFd_ = ::fcntl(classFolderFd, F_DUPFD_CLOEXEC, 0);
    if (t.classFd_ < 0) {
        t.openProblem_ =
            FromErrno(errno, Kind::NoFolder, QStringLiteral("папка класса не открывается"));
        t.openProblem_.kind = Kind::NoFolder;
    }
    return t;
}

// Leaves -1 in the source, so that only one of the two objects closes the descriptor.
UnfinishedTests::UnfinishedTests(UnfinishedTests&& other) noexcept
    : classFd_(std::exchange(other.classFd_, -1)), openProblem_(std::move(other.openProblem_))
{
}

UnfinishedTests& UnfinishedTests::operator=(UnfinishedTests&& other) noexcept
{
    // Moving an object onto itself would close the descriptor and then go on using its number.
    if (this != &other) {
        if (classFd_ >= 0)
            ::close(classFd_);
        classFd_ = std::exchange(other.classFd_, -1);
        openProblem_ = std::move(other.openProblem_);
    }
    return *this;
}

UnfinishedTests::~UnfinishedTests()
{
    if (classFd_ >= 0)
        ::close(classFd_);
}

// Returns a descriptor the caller must close, or -1 with the problem filled in. When asked to
// create, it makes a missing folder; if another program makes or removes it in between, the next
// round looks again, three rounds at most. A symbolic link in its place is refused by O_NOFOLLOW.
int UnfinishedTests::OpenSubfolder(bool create, SavedTestProblem* problem) const
{
    if (classFd_ < 0) {
        *problem = openProblem_;
        return -1;
    }
    const QByteArray name = QFile::encodeName(kUnfinishedFolderName);
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::openat(classFd_, name.constData(), kFlags);
        if (fd >= 0)
            return fd;
        if (errno == EINTR)
            continue;
        // For reading and removing, no subfolder simply means that nothing was saved.
        if (errno == ENOENT && !create) {
            *problem = Problem(Kind::Missing, QStringLiteral("сохранённого теста нет"), errno);
            return -1;
        }
        if (errno != ENOENT) {
            const int error = errno;
            *problem = error == ELOOP || error == ENOTDIR
                           ? Problem(Kind::NoFolder,
                                     QStringLiteral("на месте папки «%1» ссылка или файл")
                                         .arg(kUnfinishedFolderName),
                                     error)
                           : FromErrno(error, Kind::NoFolder,
                                       QStringLiteral("папка «%1»").arg(kUnfinishedFolderName));
            problem->kind = Kind::NoFolder;
            return -1;
        }
        // Made for the owner alone; access is widened below, after the group is set, so that a
        // wrong group does not get in meanwhile.
        if (::mkdirat(classFd_, name.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;  // made by another PC just now
            *problem =
                FromErrno(errno, Kind::NoFolder,
                          QStringLiteral("папка «%1» не создаётся").arg(kUnfinishedFolderName));
            return -1;
        }
        const int made = ::openat(classFd_, name.constData(), kFlags);
        if (made < 0)
            continue;
        // The umask cuts the mode given to mkdirat but not that of fchmod, so the class folder's
        // bits take this second step.
        const Modes modes = ModesOf(classFd_);
        if (::fchown(made, static_cast<uid_t>(-1), modes.group) != 0) {
            // Not a member of the folder's group: the account's own group stays.
        }
        ::fchmod(made, modes.folder);
        // Asks for the new folder entry to reach the disk; a failure here is not reported.
        Synced(classFd_);
        return made;
    }
    *problem = Problem(Kind::NoFolder,
                       QStringLiteral("папка «%1» не создаётся").arg(kUnfinishedFolderName));
    return -1;
}

// Tests the shape before it touches the disk: ParseSavedTest would refuse such a file later, and
// by then the good one before it would be overwritten.
SavedTestProblem UnfinishedTests::Save(const SavedTest& saved)
{
    if (SavedTestProblem p = CheckShape(saved))
        return p;
    const QString doing = QStringLiteral("ход теста не сохранён");
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(true, &problem));
    if (folder.get() < 0) {
        problem.message = doing + QStringLiteral(": ") + problem.message;
        return problem;
    }
    const QByteArray finalName = QFile::encodeName(
        SavedTestFileName(StateOwner(saved.account, saved.surname), saved.testName));
    // The limit holds back new files only. A test that already has its file goes on being saved in
    // a full folder, and the folder need not be counted for it.
    struct stat existing {};
    if (::fstatat(folder.get(), finalName.constData(), &existing, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT && CountStates(folder.get(), kMaxUnfinishedTests) >= kMaxUnfinishedTests) {
        return {Kind::Full, 0,
                doing + QStringLiteral(": в папке класса уже %1 незаконченных тестов; учитель "
                                       "увидит их командой velumar-check --unfinished")
                            .arg(kMaxUnfinishedTests)};
    }
    return Replace(folder.get(), finalName, SerializeSavedTest(saved), doing);
}

// Writes the bytes under a temporary name in the same folder and renames that over the final one,
// so a reader finds the old contents or the new, never half of them. The steps depend on their
// order: contents, group and mode, sync, close, rename, and a sync of the folder.
SavedTestProblem UnfinishedTests::Replace(int folder, const QByteArray& finalName,
                                          const QByteArray& bytes, const QString& doing) const
{
    QByteArray tempName;
    Fd file;
    for (int attempt = 0; attempt < 8 && file.get() < 0; ++attempt) {
        // The dot in front and the ending after the suffix keep the name from passing for a state
        // or a finished result. O_EXCL turns a name already taken into an error, and another
        // random one is tried.
        tempName = '.' + finalName + ".tmp-" +
                   QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        const int fd = ::openat(folder, tempName.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            file.Reset(fd);
        else if (errno != EEXIST && errno != EINTR)
            return FromErrno(errno, Kind::WriteFailed, doing);
    }
    if (file.get() < 0)
        return FromErrno(EEXIST, Kind::WriteFailed, doing);

    const Modes modes = ModesOf(classFd_);
    // Takes the error as an argument, because closing and unlinking may overwrite errno before the
    // message is made.
    const auto fail = [&](int error) {
        file.Reset();
        ::unlinkat(folder, tempName.constData(), 0);
        return FromErrno(error, Kind::WriteFailed, doing);
    };
    if (!WriteAll(file.get(), bytes))
        return fail(errno);
    if (::fchown(file.get(), static_cast<uid_t>(-1), modes.group) != 0) {
        // As for the folder: the account's own group is fine.
    }
    // The file is 0600 until its group has been dealt with. It is synced before the rename;
    // otherwise a power cut could leave the final name on a file without its contents.
    if (::fchmod(file.get(), modes.file) != 0 || !Synced(file.get()))
        return fail(errno);
    // Released first, so that neither fail nor the destructor closes the number again. A network
    // folder may report a failed write only here. On Linux the descriptor is gone even after
    // EINTR.
    if (::close(file.Release()) != 0 && errno != EINTR)
        return fail(errno);
    if (::renameat(folder, tempName.constData(), folder, finalName.constData()) != 0)
        return fail(errno);
    // The rename is done, so there is no temporary file left to remove, and the new contents may
    // be in place although an error is returned.
    if (!Synced(folder))
        return FromErrno(errno, Kind::WriteFailed, doing);
    return {};
}

SavedTestOrProblem UnfinishedTests::ReadFile(int folder, const QString& fileName) const
{
    SavedTestOrProblem r;
    QByteArray bytes;
    r.problem = ReadBytes(folder, fileName, &bytes);
    if (r.problem)
        return r;
    return ParseSavedTest(bytes);  // a file grown past the bound reads as too big
}

// Serves states, finished results and counters alike. It accepts a regular file only, and sets the
// output only when everything was read.
SavedTestProblem UnfinishedTests::ReadBytes(int folder, const QString& fileName,
                                            QByteArray* out) const
{
    const QByteArray name = QFile::encodeName(fileName);
    int raw;
    do {
        // Non-blocking, so that a FIFO planted in its place cannot hang us.
        raw = ::openat(folder, name.constData(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0)
        return FromErrno(errno, Kind::Unreadable, QStringLiteral("сохранённый тест не читается"));
    Fd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return FromErrno(errno, Kind::Unreadable, QStringLiteral("сохранённый тест не читается"));
    // ENXIO selects the text about a link, folder or pipe, which does not use the third argument.
    if (!S_ISREG(st.st_mode))
        return FromErrno(ENXIO, Kind::NotAFile, QString());
    if (st.st_size > kMaxSavedTestBytes)
        return Problem(Kind::TooBig, QStringLiteral("файл сохранённого теста слишком велик"));
    // The size just checked may be out of date by the time of reading. The extra byte lets the
    // parsers tell a file at the limit from one beyond it.
    QByteArray bytes(kMaxSavedTestBytes + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::read(fd.get(), bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FromErrno(errno, Kind::Unreadable,
                             QStringLiteral("сохранённый тест не читается"));
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    *out = std::move(bytes);
    return {};
}

// Finds the file by its hashed name, then compares the owner and test inside it with those asked
// for. Without that, a file copied under another name would give one pupil the answers of another.
SavedTestOrProblem UnfinishedTests::Load(const QString& owner, const QString& testName) const
{
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(false, &problem));
    if (folder.get() < 0)
        return Failed(problem);
    SavedTestOrProblem r = ReadFile(folder.get(), SavedTestFileName(owner, testName));
    if (r.ok() && (OwnerKey(StateOwner(r.value.account, r.value.surname)) != OwnerKey(owner) ||
                   r.value.testName != testName)) {
        return Failed(Problem(
            Kind::OtherPupil,
            QStringLiteral("сохранённый тест принадлежит другому ученику или другому тесту")));
    }
    return r;
}

SavedTestProblem UnfinishedTests::Remove(const QString& owner, const QString& testName)
{
    return RemoveFile(SavedTestFileName(owner, testName));
}

// Only a well-formed state name gets as far as unlinkat, so neither a path nor a finished result
// can be removed through here.
SavedTestProblem UnfinishedTests::RemoveFile(const QString& fileName)
{
    if (!IsStateFileName(fileName))
        return Problem(Kind::Missing, QStringLiteral("сохранённого теста нет"));
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(false, &problem));
    if (folder.get() < 0)
        return problem;
    if (::unlinkat(folder.get(), QFile::encodeName(fileName).constData(), 0) != 0)
        return FromErrno(errno, Kind::WriteFailed, QStringLiteral("сохранённый тест не удалён"));
    // The file is already gone from the folder, so a failed sync does not turn the removal into an
    // error.
    Synced(folder.get());
    return {};
}

// Keeps files that cannot be read or parsed, as entries that carry their problem. The limit
// applies to names in the order the folder gives them, before sorting, so a small limit yields
// some of the tests and not the first by surname.
QList<UnfinishedEntry> UnfinishedTests::List(int limit) const
{
    QList<UnfinishedEntry> entries;
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(false, &problem));
    if (folder.get() < 0)
        return entries;
    QStringList names;
    ForEachEntry(folder.get(), [&](const char* entry) {
        if (names.size() >= limit)
            return false;
        const QString name = QFile::decodeName(entry);
        if (IsStateFileName(name))
            names.append(name);
        return true;
    });
    for (const QString& name : std::as_const(names)) {
        UnfinishedEntry entry{name, ReadFile(folder.get(), name)};
        const SavedTest& v = entry.state.value;
        // The name is worked out again from the contents. If it differs, Load would not find this
        // state for the pupil it names, so it is not listed as one that can go on.
        if (entry.state.ok() &&
            SavedTestFileName(StateOwner(v.account, v.surname), v.testName) != name) {
            entry.state.problem =
                Impossible(QStringLiteral("файл лежит под именем другого ученика или теста"));
        }
        entries.append(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(),
              [](const UnfinishedEntry& a, const UnfinishedEntry& b) {
                  // The file name comes last and is unique in the folder, which gives a fixed
                  // order even to entries with no surname read.
                  const auto key = [](const UnfinishedEntry& e) {
                      return std::make_tuple(SurnameKey(e.state.value.surname),
                                             e.state.value.testName, e.fileName);
                  };
                  return key(a) < key(b);
              });
    return entries;
}

namespace {

constexpr char kFinishedMagic[] = "velumar-finished-test";
const QString kFinishedSuffix = QStringLiteral(".done");
const QString kCountSuffix = QStringLiteral(".count");

// Sixteen hex digits and the suffix, as NewFinishedFileName makes them. Saving, loading and
// removing a result all test this first or before touching the file, so a name with a slash gets
// nowhere.
bool IsFinishedFileName(const QString& name)
{
    return name.size() == 16 + kFinishedSuffix.size() && name.endsWith(kFinishedSuffix) &&
           IsLowerHex(name.left(16).toLatin1());
}

// Laid out like a state file. Escape turns a line break inside the log or journal line into "%0A",
// so each stays on one line. The file name is not among the contents.
QByteArray SerializeFinished(const FinishedTest& f)
{
    QByteArray out = kFinishedMagic;
    out += "\nversion=1";
    out += "\ntest=" + Escape(f.testName);
    out += "\nowner=" + Escape(f.owner);
    out += "\nattempt=" + QByteArray::number(f.attempt);
    out += "\nlog=" + Escape(f.logLine);
    // The journal line is read as UTF-8 here and must be valid UTF-8 to come back unchanged.
    out += "\njournal=" + Escape(QString::fromUtf8(f.journalLine));
    out += '\n';
    out += "sha256=" + Hex(out) + '\n';
    return out;
}

// Gives nothing when the file is unusable, without saying why. The checksum is compared before any
// line is looked at, and the keys must stand in the order SerializeFinished writes them.
std::optional<FinishedTest> ParseFinished(QByteArrayView bytes)
{
    if (bytes.size() > kMaxSavedTestBytes || !bytes.endsWith('\n'))
        return std::nullopt;
    const QByteArrayView body = bytes.first(bytes.size() - 1);
    const qsizetype lastBreak = body.lastIndexOf('\n');
    const QByteArrayView covered = bytes.first(lastBreak + 1);
    if (lastBreak < 0 || body.sliced(lastBreak + 1) != "sha256=" + Hex(covered))
        return std::nullopt;
    static constexpr const char* kKeys[] = {"version", "test", "owner",
                                            "attempt", "log",  "journal"};
    QList<QByteArrayView> lines;
    for (qsizetype from = 0; from < covered.size();) {
        const qsizetype end = covered.indexOf('\n', from);
        lines.append(covered.sliced(from, end - from));
        from = end + 1;
    }
    // One magic line and six keys make 7 lines. With the count settled, the loop below cannot run
    // past the end.
    if (lines.size() != 1 + static_cast<qsizetype>(std::size(kKeys)) || lines[0] != kFinishedMagic)
        return std::nullopt;
    QString values[std::size(kKeys)];
    for (size_t i = 0; i < std::size(kKeys); ++i) {
        const QByteArrayView line = lines[static_cast<qsizetype>(i) + 1];
        const QByteArray key = QByteArray(kKeys[i]) + '=';
        if (!line.startsWith(key) || !Unescape(line.sliced(key.size()), &values[i]))
            return std::nullopt;
    }
    FinishedTest f;
    bool number = false;
    f.attempt = values[3].toInt(&number);
    if (values[0] != u"1" || values[1].isEmpty() || !number || f.attempt < 1)
        return std::nullopt;
    f.testName = values[1];
    f.owner = values[2];
    f.logLine = values[4];
    f.journalLine = values[5].toUtf8();
    return f;
}

}  // namespace

// Counts attempts in a small file for each owner and test: if it holds 2, then 3 is returned and
// written back. A missing or unreadable count starts again at 1. A failure to store the number is
// not reported, and the caller gets it all the same.
int UnfinishedTests::NextAttemptNumber(const QString& owner, const QString& testName)
{
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(true, &problem));
    if (folder.get() < 0)
        return 1;
    const QString name = QString::fromLatin1(OwnerHash(owner, testName)) + kCountSuffix;
    QByteArray bytes;
    int done = 0;
    // No problem returned means that the bytes were read.
    if (!ReadBytes(folder.get(), name, &bytes)) {
        if (!ParseNumber(QByteArrayView(bytes).trimmed(), &done))
            done = 0;
    }
    const int next = done + 1;
    Replace(folder.get(), QFile::encodeName(name), QByteArray::number(next) + '\n',
            QStringLiteral("номер попытки не сохранён"));
    return next;
}

SavedTestProblem UnfinishedTests::SaveFinished(const FinishedTest& finished)
{
    const QString doing = QStringLiteral("результат не сохранён");
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(true, &problem));
    if (folder.get() < 0) {
        problem.message = doing + QStringLiteral(": ") + problem.message;
        return problem;
    }
    if (!IsFinishedFileName(finished.fileName))
        return Problem(Kind::WriteFailed, doing);
    return Replace(folder.get(), QFile::encodeName(finished.fileName), SerializeFinished(finished),
                   doing);
}

// The top bit is set so that the number prints as exactly 16 hex digits, from 8000000000000000 up.
// A smaller one would come out shorter, and IsFinishedFileName would refuse it.
QString UnfinishedTests::NewFinishedFileName()
{
    return QString::number(QRandomGenerator::system()->generate64() | (quint64{1} << 63), 16) +
           kFinishedSuffix;
}

SavedTestProblem UnfinishedTests::RemoveFinished(const FinishedTest& finished)
{
    if (!IsFinishedFileName(finished.fileName))
        return Problem(Kind::Missing, QStringLiteral("сохранённого результата нет"));
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(false, &problem));
    if (folder.get() < 0)
        return problem;
    if (::unlinkat(folder.get(), QFile::encodeName(finished.fileName).constData(), 0) != 0)
        return FromErrno(errno, Kind::WriteFailed, QStringLiteral("результат не удалён"));
    Synced(folder.get());
    return {};
}

// Leaves out files that do not parse, so the list can be shorter than the names found. The names
// are random: sorting them gives a repeatable order, not the order in time.
QList<FinishedTest> UnfinishedTests::ListFinished(int limit) const
{
    QList<FinishedTest> found;
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(false, &problem));
    if (folder.get() < 0)
        return found;
    QStringList names;
    ForEachEntry(folder.get(), [&](const char* entry) {
        const QString name = QFile::decodeName(entry);
        if (IsFinishedFileName(name))
            names.append(name);
        return names.size() < limit;
    });
    names.sort();
    for (const QString& name : std::as_const(names)) {
        if (std::optional<FinishedTest> f = LoadFinished(name))
            found.append(std::move(*f));
    }
    return found;
}

std::optional<FinishedTest> UnfinishedTests::LoadFinished(const QString& fileName) const
{
    if (!IsFinishedFileName(fileName))
        return std::nullopt;
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(false, &problem));
    QByteArray bytes;
    if (folder.get() < 0 || ReadBytes(folder.get(), fileName, &bytes))
        return std::nullopt;
    std::optional<FinishedTest> f = ParseFinished(bytes);
    // RemoveFinished needs the name to find the file again, and the contents do not hold it.
    if (f)
        f->fileName = fileName;
    return f;
}

// Tries once, without waiting, for an exclusive lock on the subfolder, and does not create one
// that is missing. The lock is advisory: it holds back only those who ask for it as well, and the
// methods above do not take it themselves.
UnfinishedTests::WriteLock::WriteLock(const UnfinishedTests& store)
{
    SavedTestProblem problem;
    Fd folder(store.OpenSubfolder(false, &problem));
    // The lock lives as long as the open descriptor, so it is taken out of the local owner, which
    // would otherwise close it at the end of the constructor.
    if (folder.get() >= 0 && ::flock(folder.get(), LOCK_EX | LOCK_NB) == 0)
        fd_ = folder.Release();
}

UnfinishedTests::WriteLock::~WriteLock()
{
    if (fd_ >= 0)
        ::close(fd_);  // and with it the lock
}

}  // namespace velumar
