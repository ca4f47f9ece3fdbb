// The text form of saved and finished tests: "key=value" lines in a fixed
// order, text values percent-escaped, ended by the SHA-256 of what is above.
// What reads it back is apart (savedtestparse.cpp, finishedtestparse.cpp):
// the exam service writes these at run time and reads them only at its start.
#include "savedtest.h"
#include "savedtestparts.h"

#include "bytes.h"
#include "rules.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QTimeZone>

#include <algorithm>
#include <cstring>

namespace velumar {

using namespace saved;

namespace saved {

// Writes saved and finished tests as text, and holds the helpers that the checks and the parser
// share: problem builders, hashing, the time text and strict number reading. A serializer appends
// its fields in a fixed order, then hashes everything written so far and adds the hash as the
// closing line. Reading back goes through the same Hex, TimeText and kFirstPlain, so a change to
// one of them alters what older files are compared with. Nothing is validated while writing: a
// state that breaks CheckShape is written all the same and refused when parsed.
SavedTestProblem Problem(Kind kind, const QString& message, int error)
{
    SavedTestProblem p;
    p.kind = kind;
    p.error = error;
    p.message = message;
    return p;
}

SavedTestOrProblem Failed(SavedTestProblem problem)
{
    SavedTestOrProblem r;
    r.problem = std::move(problem);
    return r;
}

SavedTestProblem Impossible(const QString& what)
{
    return Problem(Kind::Impossible,
                   QStringLiteral("в сохранённом тесте невозможные данные: %1").arg(what));
}

QByteArray Hex(QByteArrayView bytes)
{
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();
}

QByteArray TimeText(const QDateTime& t)
{
    return t.toUTC().toString(QString::fromLatin1(kTimeFormat)).toLatin1();
}

bool IsLowerHex(QByteArrayView s)
{
    return std::all_of(s.begin(), s.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

bool ParseDigits(QByteArrayView s, qsizetype maxDigits, int64_t* out)
{
    // A leading zero is refused so that each number has one spelling: "0" and "70" pass, "07" does
    // not. Signs fail in the loop. Up to 18 digits cannot overflow int64_t, so `maxDigits` must
    // stay within that.
    if (s.isEmpty() || s.size() > maxDigits || (s.size() > 1 && s[0] == '0'))
        return false;
    int64_t v = 0;
    for (const char c : s) {
        if (c < '0' || c > '9')
            return false;
        v = v * 10 + (c - '0');
    }
    *out = v;
    return true;
}

bool ParseNumber(QByteArrayView s, int* out)
{
    int64_t v = 0;
    // Six digits reach 999999 at most, which fits an int, so the cast below loses nothing.
    if (!ParseDigits(s, 6, &v))
        return false;
    *out = static_cast<int>(v);
    return true;
}

}  // namespace saved

namespace {

QByteArray Escape(const QString& text)
{
    return QByteArray::fromStdString(
        bytes::PercentEncode(text.toUtf8().toStdString(), kFirstPlain));
}

QByteArray JoinList(const std::vector<int>& values)
{
    // An empty list gives empty text, which ParseList reads back as an empty list.
    QByteArray out;
    for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0)
            out.append(',');
        out.append(QByteArray::number(values[i]));
    }
    return out;
}

}  // namespace

QByteArray SerializeSavedTest(const SavedTest& s)
{
    QByteArray out;
    out.reserve(1024);
    out += kStateMagic;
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
    // Seconds are not padded: 12 minutes 5 seconds is written as "12.5" with used=725. ParseNumber
    // would refuse "05".
    out += "\nclock=" + QByteArray::number(s.minutes) + '.' + QByteArray::number(s.seconds);
    out += "\nused=" + QByteArray::number(s.usedSeconds());
    out += "\nsaved=" + TimeText(s.savedAt);
    // Empty in the open mode.
    const auto number = [&](int64_t v) { return s.exam ? QByteArray::number(v) : QByteArray(); };
    out += "\nboot=" + (s.exam ? s.exam->boot : QByteArray());
    // The argument is evaluated before `number` can drop it, so the test here keeps an empty
    // `exam` from being dereferenced.
    out += "\nboottime=" + number(s.exam ? s.exam->bootMs : 0);
    out += "\nwalltime=" + number(s.exam ? s.exam->wallMs : 0);
    out += "\nusedms=" + number(s.exam ? s.exam->usedMs : 0);
    out += "\nbridge=";
    // A negative bridgeWallMs leaves the value empty, as ParseDigits could not read a minus sign.
    if (s.exam && s.exam->bridgeWallMs >= 0)
        out += QByteArray::number(s.exam->bridgeWallMs) + ',' +
               QByteArray::number(s.exam->bridgeUsedMs);
    out += '\n';
    // Hex(out) is computed before the append, so it covers every byte up to and including the line
    // break just added. The parser hashes the same span.
    out += "sha256=" + Hex(out) + '\n';
    return out;
}

QByteArray SerializeFinishedTest(const FinishedTest& f)
{
    // `fileName` is left out of the text, so the bytes alone do not tell where the record is kept.
    QByteArray out = kFinishedMagic;
    out += "\nversion=1";
    out += "\ntest=" + Escape(f.testName);
    out += "\nowner=" + Escape(f.owner);
    out += "\nattempt=" + QByteArray::number(f.attempt);
    out += "\nlog=" + Escape(f.logLine);
    out += "\njournal=" + Escape(QString::fromUtf8(f.journalLine));
    out += '\n';
    out += "sha256=" + Hex(out) + '\n';
    return out;
}

}  // namespace velumar
