// Reading a finished test's record back: only where it may have been
// written by another program (a shared class folder) or by a run before
// this one (the exam service's start).
#include "savedtest.h"
#include "savedtestparts.h"

namespace velumar {

using namespace saved;

std::optional<FinishedTest> ParseFinishedTest(QByteArrayView bytes)
{
    // The last byte must be a line end, so a record cut short is refused here, and first() below
    // never gets a negative length.
    if (bytes.size() > kMaxSavedTestBytes || !bytes.endsWith('\n'))
        return std::nullopt;
    const QByteArrayView body = bytes.first(bytes.size() - 1);
    const qsizetype lastBreak = body.lastIndexOf('\n');
    const QByteArrayView covered = bytes.first(lastBreak + 1);
    // The last line is the hash of everything before it, including the line break just ahead of
    // it. Without such a break there is nothing covered, and the record is refused.
    if (lastBreak < 0 || body.sliced(lastBreak + 1) != "sha256=" + Hex(covered))
        return std::nullopt;
    static constexpr const char* kKeys[] = {"version", "test", "owner",
                                            "attempt", "log",  "journal"};
    QList<QByteArrayView> lines;
    for (qsizetype from = 0; from < covered.size();) {
        // `covered` ends with a line break, so indexOf() always finds one.
        const qsizetype end = covered.indexOf('\n', from);
        lines.append(covered.sliced(from, end - from));
        from = end + 1;
    }
    // Exactly seven lines: the magic and one for each key, in the order of kKeys. A missing, extra
    // or swapped line fails here or at its key below.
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
    // An empty test name or an attempt below 1 is refused; an empty owner or log line is let
    // through. fileName stays unset for LoadFinished() to fill.
    if (values[0] != u"1" || values[1].isEmpty() || !number || f.attempt < 1)
        return std::nullopt;
    f.testName = values[1];
    f.owner = values[2];
    f.logLine = values[4];
    f.journalLine = values[5].toUtf8();
    return f;
}

}  // namespace velumar
