// Reading the text form of a saved test back, whatever the bytes: the
// teacher's checker, the open mode, the exam service's start and the lab
// seat's claim (the database's state of a test) read through here.
#include "savedtest.h"
#include "savedtestparts.h"

#include "bytes.h"
#include "rules.h"

#include <QTimeZone>

#include <algorithm>
#include <cstring>

namespace velumar {

using namespace saved;

namespace saved {

// Only the escapes the writer puts in, and valid UTF-8 behind them.
bool Unescape(QByteArrayView in, QString* out)
{
    // The decoder gets the same kFirstPlain as Escape; the two must change together. `*out` is
    // left untouched on failure.
    const std::optional<std::string> decoded = bytes::PercentDecode(
        std::string_view(in.data(), static_cast<size_t>(in.size())), kFirstPlain);
    if (!decoded)
        return false;
    *out = QString::fromStdString(*decoded);
    return true;
}

}  // namespace saved

namespace {

// `line` counts from 1 with the magic line as the first, so it matches what a text editor shows.
SavedTestProblem Malformed(const QString& what, int line)
{
    return Problem(
        Kind::Malformed,
        QStringLiteral("файл сохранённого теста испорчен: %1 (строка %2)").arg(what).arg(line));
}

bool ParseList(QByteArrayView s, std::vector<int>* out)
{
    out->clear();
    if (s.isEmpty())
        return true;
    qsizetype from = 0;
    // The bound includes size() so that a trailing comma is caught: for "1," the second round
    // starts at 2, takes an empty piece, and ParseNumber refuses it. "1,,2" fails the same way.
    while (from <= s.size()) {
        // The comma's place is relative to `from`. In "3,12" the first round ends at 1 and gives
        // 3; the second starts at 2, finds no comma and takes 12 up to the end.
        qsizetype comma = s.sliced(from).indexOf(',');
        const qsizetype end = comma < 0 ? s.size() : from + comma;
        int v = 0;
        if (!ParseNumber(s.sliced(from, end - from), &v))
            return false;
        out->push_back(v);
        // Stops at the 101st number, so a long list cannot grow the vector further.
        if (out->size() > static_cast<size_t>(kMaxQuestions))
            return false;
        from = end + 1;
        if (comma < 0)
            break;
    }
    return true;
}

}  // namespace

// Works from the outside in: size, checksum, first line, the keys in their order, each value, and
// last the rules that tie values together. A torn file is thus reported as Damaged before its
// fields are looked at. The line and value views point into `bytes`, which must stay alive during
// the call; what goes into the result is copied. On failure the returned value is a default one
// and only the problem counts.
SavedTestOrProblem ParseSavedTest(QByteArrayView bytes)
{
    // Milliseconds: plain decimal as the numbers, only longer.
    constexpr qsizetype kMsDigits = 15;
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
    // `body` lacks the final line break, so this finds the break before the last line. With a
    // single line it is -1: `last` is then the whole body and `covered` is empty.
    const qsizetype lastBreak = body.lastIndexOf('\n');
    const QByteArrayView last = body.sliced(lastBreak + 1);
    const QByteArrayView covered = bytes.first(lastBreak + 1);
    // 7 is the length of "sha256=". The exact length is checked before the slice below takes the
    // hash.
    if (!last.startsWith("sha256=") || last.size() != 7 + kHexHashLength)
        return damaged(QStringLiteral("файл обрезан"));
    if (Hex(covered) != last.sliced(7))
        return damaged(QStringLiteral("не сходится контрольная сумма"));

    QList<QByteArrayView> lines;
    for (qsizetype from = 0; from < covered.size();) {
        // `covered` is either empty or ends with a line break, so indexOf always finds one here.
        const qsizetype end = covered.indexOf('\n', from);
        lines.append(covered.sliced(from, end - from));
        from = end + 1;
    }
    if (lines.isEmpty() || lines[0] != kStateMagic)
        return Failed(Malformed(QStringLiteral("это не сохранённый тест"), 1));

    // Version 1 had no account and no attempt number, version 2 no exam
    // clock; a test saved by an earlier program still goes on.
    static constexpr const char* kKeysV3[] = {
        "version",  "test",  "fingerprint", "surname",  "account", "attempt", "order",
        "position", "right", "answers",     "hinted",   "hints",   "clock",   "used",
        "saved",    "boot",  "boottime",    "walltime", "usedms",  "bridge"};
    static constexpr const char* kKeysV2[] = {
        "version", "test",    "fingerprint", "surname", "account", "attempt", "order", "position",
        "right",   "answers", "hinted",      "hints",   "clock",   "used",    "saved"};
    static constexpr const char* kKeysV1[] = {
        "version", "test",   "fingerprint", "surname", "order", "position", "right",
        "answers", "hinted", "hints",       "clock",   "used",  "saved"};
    constexpr int kMaxKeys = static_cast<int>(std::size(kKeysV3));
    // The key list has to be chosen before the version is parsed. An unknown version falls to the
    // newest list; since "version" comes first in all three, a file with version=4 still ends as a
    // Version problem and not as a missing key.
    const bool v1 = lines.size() > 1 && lines[1] == "version=1";
    const bool v2 = lines.size() > 1 && lines[1] == "version=2";
    const char* const* kKeys = v1 ? kKeysV1 : v2 ? kKeysV2 : kKeysV3;
    const int kKeyCount = v1   ? static_cast<int>(std::size(kKeysV1))
                          : v2 ? static_cast<int>(std::size(kKeysV2))
                               : kMaxKeys;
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
        // The '=' right after the key is needed because one key can begin another: "boottime="
        // starts with "boot", but is refused where "boot" is expected. The size test comes first
        // so that the index stays inside the line.
        if (!line.startsWith(key) || line.size() <= key.size() || line[key.size()] != '=')
            return Failed(
                Malformed(QStringLiteral("ждали «%1=»").arg(QLatin1StringView(kKeys[i])), lineNo));
        values[i] = line.sliced(key.size() + 1);
        if (i == 0) {
            int version = 0;
            if (!ParseNumber(values[0], &version))
                return Failed(Malformed(QStringLiteral("версия"), lineNo));
            if (version < 1 || version > kSavedTestVersion) {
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
        // A key that the file's version lacks reads as empty, just like a key with no value, so
        // callers that must tell them apart test v1 or v2 first.
        const int i = at(key);
        return i < 0 ? QByteArrayView() : values[i];
    };
    const auto bad = [&](const char* key, const QString& what) {
        return Failed(Malformed(what, at(key) + 2));
    };
    // Older states are raised to the current version, so saving one again writes the newest form.
    s.version = kSavedTestVersion;
    if (!Unescape(value("test"), &s.testName))
        return bad("test", QStringLiteral("имя теста"));
    if (value("fingerprint").size() != kHexHashLength || !IsLowerHex(value("fingerprint")))
        return bad("fingerprint", QStringLiteral("отпечаток теста"));
    s.fingerprint = value("fingerprint").toByteArray();
    if (!Unescape(value("surname"), &s.surname))
        return bad("surname", QStringLiteral("фамилия"));
    // A version 1 state keeps the defaults, an empty account and attempt 1, and so belongs to its
    // surname in StateOwner.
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
    const QByteArrayView clock = value("clock");
    const qsizetype dot = clock.indexOf('.');
    if (dot < 0 || !ParseNumber(clock.first(dot), &s.minutes) ||
        !ParseNumber(clock.sliced(dot + 1), &s.seconds))
        return bad("clock", QStringLiteral("часы"));
    // Kept aside until CheckShape has bounded the minutes and seconds it is compared with.
    int used = 0;
    if (!ParseNumber(value("used"), &used))
        return bad("used", QStringLiteral("затраченное время"));
    const QByteArrayView saved = value("saved");
    s.savedAt = QDateTime::fromString(QString::fromLatin1(saved), QString::fromLatin1(kTimeFormat));
    // The text carries UTC digits; this relabels the parsed time as UTC without shifting it.
    s.savedAt.setTimeSpec(Qt::UTC);
    // Writing the time out again and comparing accepts only the exact spelling TimeText gives, not
    // everything fromString tolerates.
    if (!s.savedAt.isValid() || TimeText(s.savedAt) != saved)
        return bad("saved", QStringLiteral("время сохранения"));

    if (!v1 && !v2) {
        ExamClockMark m;
        const QByteArrayView boot = value("boot");
        // Only bounds the text; CheckShape later requires it to be empty or exactly 32 digits.
        if (boot.size() > 32 || !IsLowerHex(boot))
            return bad("boot", QStringLiteral("загрузка компьютера"));
        m.boot = boot.toByteArray();
        // An empty boottime marks an open mode state. The other four clock values must then be
        // empty too, so a half-filled clock is refused instead of being dropped.
        const bool open = value("boottime").isEmpty();
        if (open) {
            if (!boot.isEmpty() || !value("walltime").isEmpty() || !value("usedms").isEmpty() ||
                !value("bridge").isEmpty())
                return bad("boottime", QStringLiteral("часы службы"));
        } else {
            if (!ParseDigits(value("boottime"), kMsDigits, &m.bootMs))
                return bad("boottime", QStringLiteral("часы службы"));
            if (!ParseDigits(value("walltime"), kMsDigits, &m.wallMs))
                return bad("walltime", QStringLiteral("часы службы"));
            if (!ParseDigits(value("usedms"), kMsDigits, &m.usedMs))
                return bad("usedms", QStringLiteral("часы службы"));
            const QByteArrayView bridge = value("bridge");
            if (!bridge.isEmpty()) {
                const qsizetype comma = bridge.indexOf(',');
                if (comma < 0 || !ParseDigits(bridge.first(comma), kMsDigits, &m.bridgeWallMs) ||
                    !ParseDigits(bridge.sliced(comma + 1), kMsDigits, &m.bridgeUsedMs))
                    return bad("bridge", QStringLiteral("часы службы"));
            }
            // Set only once every part has been read, so `exam` never holds a partly parsed mark.
            s.exam = m;
        }
    }

    // Each field has been read on its own so far; this checks them against each other, for
    // instance that position 4 comes with 3 answers.
    if (SavedTestProblem p = CheckShape(s))
        return Failed(std::move(p));
    // The time is stored twice on purpose of this comparison: clock=12.5 must come with used=725.
    if (used != s.usedSeconds())
        return Failed(Impossible(QStringLiteral("часы не сходятся с затраченным временем")));
    return r;
}

}  // namespace velumar
