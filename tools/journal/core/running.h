// The tests running now across a lab, as the teacher's window lists them,
// and the teacher freeing one from its PC. Class folders have none: a PC's
// running test is its own there.
#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <vector>

namespace velumar::journal {

struct RunningRow {
    qint64 attempt = 0;  // the lab's id: a release frees this attempt or nothing
    QString account;
    QString surname;  // as typed at the begin; empty until the lab has a state of it
    QString testName;
    int number = 0;  // the account's n-th test of this name
    QString computer;
    QDateTime begunAt;  // UTC; the deadline counts from it
    int question = 0;   // on screen at the last state the lab holds; 0 when none
    int questions = 0;
    enum class Link {
        Heard,   // its PC is heard from
        Silent,  // its PC has not been heard from past the lease
        Left,    // no PC holds it: the pupil left it, or the teacher freed it
    };
    Link link = Link::Heard;

    friend bool operator==(const RunningRow&, const RunningRow&) = default;
};

struct RunningList {
    std::vector<RunningRow> rows;
    QDateTime serverNow;     // the lab's clock at the read: what the time left counts from
    QString error;           // Russian; empty when read
    bool unreached = false;  // the lab was out of reach: the list last read still stands
};

struct ReleaseReport {
    bool freed = false;  // the pupil may continue on another PC now
    QString text;        // Russian: what happened
};

class RunningTests {
public:
    virtual ~RunningTests() = default;
    virtual RunningList ReadRunning() = 0;
    // Frees the row's attempt from its PC, when it is still running.
    virtual ReleaseReport Release(const RunningRow& row) = 0;
    // `changed` is called from the event loop when a test may have begun,
    // moved, been freed or ended. The PCs' silence comes with no
    // notification: the window reads again on a timer for it.
    virtual void OnRunningChange(std::function<void()> changed) = 0;

    // As ReadRunning and Release, for a window: `done` comes from the caller's
    // event loop, when the source waits on a network long after the call.
    virtual void ReadRunningThen(std::function<void(RunningList)> done) { done(ReadRunning()); }
    virtual void ReleaseThen(const RunningRow& row, std::function<void(ReleaseReport)> done)
    {
        done(Release(row));
    }
};

QDateTime Deadline(const RunningRow& row);
// "12 мин", "меньше минуты", "время вышло".
QString TimeLeftText(const RunningRow& row, const QDateTime& now);
// "на связи", "компьютер не на связи с базой", "свободен: …".
QString LinkText(RunningRow::Link link);
// "ivanov (Иванов)", or the login alone while the surname is not known.
QString PupilText(const RunningRow& row);
// The confirmation before a release: the question, and what it will do.
QString ReleaseQuestion(const RunningRow& row);
QString ReleaseConsequences(const RunningRow& row);

}  // namespace velumar::journal
