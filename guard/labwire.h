// What the exam service and the lab's link say to each other over their
// local socket: one line a request, one line a reply, words separated by
// single spaces, text carried as base64 so that no byte of a name or a state
// can break the framing. Both ends are ours; nothing a pupil sends reaches
// this socket.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

namespace velumar::labwire {

// Longest line either side accepts: a state is at most 16 KiB, a record line
// less, and base64 adds a third.
inline constexpr int kMaxLinkLine = 64 * 1024;

// A lab attempt as the database names it, and the fence the PC holds on it.
struct Hold {
    qint64 attempt = 0;
    qint64 epoch = 0;
    int number = 1;  // the account's n-th test of this name across the lab
    friend bool operator==(const Hold&, const Hold&) = default;
};

// The file of `.velumar-lab/holds` under which the service keeps its hold
// of an account's test while the test lives on this PC: the link asks it
// too, before it takes a withdrawn test from under a pupil.
QByteArray HoldFileName(const QString& login, const QString& test);

// The answer to a claim made at a begin.
struct Claimed {
    enum class Kind {
        Go,       // this PC holds the attempt now
        Busy,     // the attempt is live on another PC
        Offline,  // the database is not reachable now
        Refused,  // the database said no, for `message`
    };
    Kind kind = Kind::Offline;
    Hold hold;
    QByteArray state;  // the state the database holds, to go on from; empty when none
    QString computer;  // Busy: where it runs
    QString message;
};

// The answer to a state or record sent.
enum class Stored { Ok, Fenced, Offline };

QByteArray Field(const QByteArray& bytes);  // base64, "-" for empty
QByteArray Field(const QString& text);
std::optional<QByteArray> Unfield(const QByteArray& field);

// Lines: the request names its verb first.
QByteArray ClaimLine(const QString& login, const QString& test, const QByteArray& fingerprint,
                     const QString& surname);
QByteArray StateLine(const Hold& hold, qint64 seq, const QByteArray& state);
QByteArray ClaimedLine(const Claimed& claimed);
std::optional<Claimed> ParseClaimed(const QByteArray& line);
QByteArray StoredLine(Stored stored);
std::optional<Stored> ParseStored(const QByteArray& line);

// The words of a line; nothing when it holds anything but single spaces
// between non-empty words.
std::optional<QList<QByteArray>> Words(const QByteArray& line);

}  // namespace velumar::labwire
