// How much one account may ask of the exam service: tests running at once,
// fresh tests begun in a minute, connections held open. Bounds per account,
// never per folder, so that one pupil's flood cannot stop the others' tests.
#pragma once

#include <QHash>
#include <QString>

#include <deque>

namespace velumar {

struct AccountBounds {
    // A pupil takes one test at a time; a few more cover a test left open
    // in a second window or on another PC of the same account.
    int liveTests = 4;
    // Fresh tests only: going on with a running one is always allowed.
    int beginsPerMinute = 6;
    // The program holds one; the rest is slack for a window opened twice.
    int connections = 8;
};

class AccountLimits {
public:
    explicit AccountLimits(AccountBounds bounds = {}) : bounds_(bounds) {}

    // Why the account may not open one more connection; empty when it may.
    QString RefuseConnection(const QString& account) const;
    void Connected(const QString& account);
    void Disconnected(const QString& account);

    // Why the account, with `live` tests running, may not begin a fresh one
    // at monotonic second `now`; empty when it may. An allowed begin is
    // counted at once.
    QString RefuseBegin(const QString& account, int live, double now);

    // Accounts it keeps figures for; the idle ones are forgotten.
    int accountsKept() const { return static_cast<int>(accounts_.size()); }

private:
    struct Figures {
        int connections = 0;
        std::deque<double> begins;  // the last minute's, oldest first
    };
    void ForgetIfIdle(const QString& account, double now);

    AccountBounds bounds_;
    QHash<QString, Figures> accounts_;
};

}  // namespace velumar
