/*
 * Builds the journal's bytes: the header a new file starts with and one line for each record.
 * RecordLine puts the fields in a fixed order, free text through CsvField and numbers as plain
 * digits. That order must stay the one of kColumns and of the field indexes that ParseRecord and
 * TakerOfRecord use. Nothing is written to disk here; the callers get byte arrays.
 */
#include "journalrecord.h"
#include "journallayout.h"

#include "bytes.h"

#include <QCryptographicHash>
#include <QStringDecoder>
#include <QTime>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <optional>

namespace velumar::journal {

using namespace layout;

namespace {

QString EndingText(Ending ending)
{
    switch (ending) {
        case Ending::TimeOut:
            return kEndedTime;
        case Ending::Abandoned:
            return kEndedAbandoned;
        case Ending::AllAnswered:
            break;
    }
    return kEndedAll;
}

void AppendNumber(QByteArray& out, long long n)
{
    out += QByteArray::number(n);
}

// Writes the last two digits, so 7 gives "07" and 123 gives "23"; `n` must not be negative.
void AppendTwoDigits(QByteArray& out, int n)
{
    out += char('0' + n / 10 % 10);
    out += char('0' + n % 10);
}

// Splits one line into fields; nullopt when quoting is broken. Plain fields
// are views into the line, quoted ones are unescaped into `store`.

}  // namespace

QString Fingerprint(QByteArrayView testFileBytes)
{
    return QString::fromLatin1(
        QCryptographicHash::hash(testFileBytes, QCryptographicHash::Sha256).toHex());
}

QByteArray CsvField(const QString& text)
{
    const auto breaks = [](QChar c) {
        return c.category() == QChar::Other_Control || c == QChar::LineSeparator ||
               c == QChar::ParagraphSeparator;
    };
    QString t = text;  // shared, unless a character has to change
    if (std::any_of(text.cbegin(), text.cend(), breaks))
        for (QChar& c : t)
            if (breaks(c))
                c = u' ';
    // Comes before the quoting, so that the added ' ends up inside the quotes: =a;b becomes '=a;b
    // and then "'=a;b".
    if (!t.isEmpty() && StartsLikeFormula(t[0]))
        t.prepend(u'\'');
    QByteArray bytes = t.toUtf8();
    // A comma and a blank at either end also lead to quotes, though the separator is ";".
    const bool quote = bytes.contains(kSep) || bytes.contains('"') || bytes.contains(',') ||
                       (!bytes.isEmpty() && (bytes.front() == ' ' || bytes.back() == ' '));
    if (!quote)
        return bytes;
    bytes.replace("\"", "\"\"");
    return '"' + bytes + '"';
}

QByteArray JournalHeader()
{
    QByteArray out = kBom;
    out += CsvField(kFormatTitle) + kSep + CsvField(kVersionWord) + kSep +
           QByteArray::number(kFormatVersion) + "\r\n";
    for (int i = 0; i < kFieldCount; ++i) {
        if (i)
            out += kSep;
        out += CsvField(kColumns[i]);
    }
    out += "\r\n";
    return out;
}

QByteArray RecordLine(const Record& r)
{
    QByteArray out;
    out.reserve(256 + 8 * static_cast<qsizetype>(r.answers.size()));
    AppendNumber(out, kFormatVersion);
    out += kSep;
    const QDate d = r.when.date();
    const QTime t = r.when.time();
    // Padded to four digits because ParseWhen expects each part of the date at a fixed position.
    out += QByteArray::number(d.year()).rightJustified(4, '0');
    out += '-';
    AppendTwoDigits(out, d.month());
    out += '-';
    AppendTwoDigits(out, d.day());
    out += ' ';
    AppendTwoDigits(out, t.hour());
    out += ':';
    AppendTwoDigits(out, t.minute());
    out += ':';
    AppendTwoDigits(out, t.second());
    out += kSep;
    // "UTC+03:00": a bare "+03:00" would be read by a spreadsheet as a time.
    const int offset = r.when.offsetFromUtc();
    out += "UTC";
    out += offset < 0 ? '-' : '+';
    // The sign is already written, so the parts come from the absolute value: -12600 seconds gives
    // 12600 / 3600 = 3 and 12600 % 3600 / 60 = 30, hence "UTC-03:30".
    AppendTwoDigits(out, std::abs(offset) / 3600);
    out += ':';
    AppendTwoDigits(out, std::abs(offset) % 3600 / 60);
    for (const QString* s : {&r.testName, &r.fingerprint, &r.computer, &r.login, &r.surname}) {
        out += kSep;
        out += CsvField(*s);
    }
    for (int n : {r.questions, r.asked, r.right, r.percent, r.grade}) {
        out += kSep;
        AppendNumber(out, n);
    }
    out += kSep;
    // 0 leaves the field empty but keeps its separator, so the later fields stay in place;
    // ParseRecord reads the empty field as 0 again.
    if (r.recountGrade != 0)
        AppendNumber(out, r.recountGrade);
    for (int n : {r.hintsUsed, r.durationSeconds}) {
        out += kSep;
        AppendNumber(out, n);
    }
    out += kSep;
    bool first = true;
    for (const ItemAnswer& a : r.answers) {
        if (!first)
            out += ' ';
        first = false;
        AppendNumber(out, a.position);
        out += '=';
        AppendNumber(out, a.chosen);
        out += a.right ? '+' : '-';
    }
    out += kSep;
    if (r.attempt != 0)
        AppendNumber(out, r.attempt);
    out += kSep;
    // Needs no CsvField, as the fixed words hold no separator, quote or comma.
    out += EndingText(r.ending).toUtf8();
    out += "\r\n";
    return out;
}

}  // namespace velumar::journal
