/*
 * Keeps, for each account, the number of open connections and the times of its recent begins, and
 * words a refusal when a bound is reached. RefuseConnection() only looks, so the caller reports
 * the opening and closing through Connected() and Disconnected(), while RefuseBegin() counts an
 * allowed begin itself. An entry goes once it holds neither a connection nor a recent begin.
 */
#include "accountlimits.h"

namespace velumar {

namespace {

constexpr double kMinute = 60.0;

}  // namespace

QString AccountLimits::RefuseConnection(const QString& account) const
{
    const auto it = accounts_.constFind(account);
    if (it == accounts_.cend() || it->connections < bounds_.connections)
        return QString();
    return QStringLiteral(
        "С этой учётной записи уже открыто слишком много окон теста. Закройте лишние окна "
        "программы и попробуйте снова.");
}

void AccountLimits::Connected(const QString& account)
{
    ++accounts_[account].connections;
}

void AccountLimits::Disconnected(const QString& account)
{
    const auto it = accounts_.find(account);
    if (it == accounts_.end())
        return;
    if (it->connections > 0)
        --it->connections;
    // Recent begins keep the entry alive; otherwise reconnecting would wipe the minute's count.
    if (it->connections == 0 && it->begins.empty())
        accounts_.erase(it);
}

void AccountLimits::ForgetIfIdle(const QString& account, double now)
{
    const auto it = accounts_.find(account);
    if (it == accounts_.end())
        return;
    // The oldest is in front, so the loop can stop at the first recent one. A begin at second 100
    // stops counting at 160.
    while (!it->begins.empty() && now - it->begins.front() >= kMinute)
        it->begins.pop_front();
    if (it->connections == 0 && it->begins.empty())
        accounts_.erase(it);
}

QString AccountLimits::RefuseBegin(const QString& account, int live, double now)
{
    if (live >= bounds_.liveTests) {
        return QStringLiteral(
                   "Незаконченных тестов этой учётной записи уже столько, сколько можно (%1). "
                   "Закончите один из них, прежде чем начинать новый.")
            .arg(live);
    }
    // Must come before the reference below is taken, as it may erase the entry.
    ForgetIfIdle(account, now);
    Figures& figures = accounts_[account];
    if (static_cast<int>(figures.begins.size()) >= bounds_.beginsPerMinute) {
        return QStringLiteral(
            "С этой учётной записи за последнюю минуту начато слишком много тестов. Подождите "
            "минуту и начните снова.");
    }
    // Only allowed begins are stored, so refused tries do not lengthen the wait.
    figures.begins.push_back(now);
    return QString();
}

}  // namespace velumar
