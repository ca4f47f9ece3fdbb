/*
 * Turns claims, states and their answers into single lines and back. Each answer type has a writer
 * and a parser that must change together: ClaimedLine with ParseClaimed, StoredLine with
 * ParseStored. Field and Unfield carry free text and bytes as one word, and Words checks the
 * spacing before ParseClaimed looks at the content. The parsers return nothing for a line that
 * does not match exactly, which LabSeat treats as Offline.
 */
#include "labwire.h"

#include <QCryptographicHash>

namespace velumar::labwire {

QByteArray HoldFileName(const QString& login, const QString& test)
{
    // The newline keeps the pair "ab", "c" apart from "a", "bc". Hashing gives 64 hex digits
    // whatever the names contain, so a slash in a test's name cannot end up in the file name.
    return QCryptographicHash::hash((login + QLatin1Char('\n') + test).toUtf8(),
                                    QCryptographicHash::Sha256)
        .toHex();
}

QByteArray Field(const QByteArray& bytes)
{
    // An empty word would leave a doubled or trailing space, which Words refuses. The dash is not
    // in the standard base64 alphabet, so it cannot be mistaken for data.
    return bytes.isEmpty() ? QByteArray("-") : bytes.toBase64();
}

QByteArray Field(const QString& text)
{
    return Field(text.toUtf8());
}

std::optional<QByteArray> Unfield(const QByteArray& field)
{
    if (field == "-")
        return QByteArray();
    auto decoded = QByteArray::fromBase64Encoding(field, QByteArray::AbortOnBase64DecodingErrors);
    // Empty data has one spelling, the dash, so a field that decodes to nothing is an error.
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

std::optional<QList<QByteArray>> Words(const QByteArray& line)
{
    if (line.isEmpty() || line.size() > kMaxLinkLine)
        return std::nullopt;
    // split keeps empty parts, so a leading, trailing or doubled space shows up as an empty word
    // and the whole line is refused.
    QList<QByteArray> words = line.split(' ');
    for (const QByteArray& w : words) {
        if (w.isEmpty())
            return std::nullopt;
    }
    return words;
}

QByteArray ClaimLine(const QString& login, const QString& test, const QByteArray& fingerprint,
                     const QString& surname)
{
    return "claim " + Field(login) + ' ' + Field(test) + ' ' + Field(fingerprint) + ' ' +
           Field(surname);
}

QByteArray StateLine(const Hold& hold, qint64 seq, const QByteArray& state)
{
    // Attempt 17, epoch 2, seq 400250 and an empty state give "state 17 2 400250 -". The hold's
    // number is not sent.
    return "state " + QByteArray::number(hold.attempt) + ' ' + QByteArray::number(hold.epoch) +
           ' ' + QByteArray::number(seq) + ' ' + Field(state);
}

QByteArray ClaimedLine(const Claimed& c)
{
    switch (c.kind) {
        case Claimed::Kind::Go:
            return "go " + QByteArray::number(c.hold.attempt) + ' ' +
                   QByteArray::number(c.hold.epoch) + ' ' + QByteArray::number(c.hold.number) +
                   ' ' + Field(c.state);
        case Claimed::Kind::Busy:
            return "busy " + Field(c.computer);
        case Claimed::Kind::Refused:
            return "refused " + Field(c.message);
        case Claimed::Kind::Offline:
            break;
    }
    return "offline";
}

namespace {

std::optional<qint64> Number(const QByteArray& word)
{
    bool ok = false;
    const qint64 n = word.toLongLong(&ok);
    // Writing the number back and comparing refuses other spellings of it, such as "+5" or "007".
    if (!ok || n < 0 || QByteArray::number(n) != word)
        return std::nullopt;
    return n;
}

}  // namespace

std::optional<Claimed> ParseClaimed(const QByteArray& line)
{
    const auto words = Words(line);
    if (!words)
        return std::nullopt;
    // Words never returns an empty list, so w[0] exists.
    const QList<QByteArray>& w = *words;
    Claimed c;
    if (w[0] == "offline" && w.size() == 1)
        return c;
    if ((w[0] == "busy" || w[0] == "refused") && w.size() == 2) {
        const auto text = Unfield(w[1]);
        if (!text)
            return std::nullopt;
        c.kind = w[0] == "busy" ? Claimed::Kind::Busy : Claimed::Kind::Refused;
        (c.kind == Claimed::Kind::Busy ? c.computer : c.message) = QString::fromUtf8(*text);
        return c;
    }
    if (w[0] == "go" && w.size() == 5) {
        const auto attempt = Number(w[1]);
        const auto epoch = Number(w[2]);
        const auto number = Number(w[3]);
        const auto state = Unfield(w[4]);
        // The upper bound also makes the cast to int below lossless.
        if (!attempt || !epoch || !number || !state || *number < 1 || *number > 1'000'000)
            return std::nullopt;
        c.kind = Claimed::Kind::Go;
        c.hold = {*attempt, *epoch, static_cast<int>(*number)};
        c.state = *state;
        return c;
    }
    return std::nullopt;
}

QByteArray StoredLine(Stored stored)
{
    switch (stored) {
        case Stored::Ok:
            return "ok";
        case Stored::Fenced:
            return "fenced";
        case Stored::Offline:
            break;
    }
    return "offline";
}

std::optional<Stored> ParseStored(const QByteArray& line)
{
    // The whole line is compared, so "ok" with a trailing space is not accepted.
    if (line == "ok")
        return Stored::Ok;
    if (line == "fenced")
        return Stored::Fenced;
    if (line == "offline")
        return Stored::Offline;
    return std::nullopt;
}

}  // namespace velumar::labwire
