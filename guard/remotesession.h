// The pupil's side of the guarded mode: the test runs in the guard helper,
// and this session only carries the windows' requests to it and the
// helper's answers back. QtCore only.
#pragma once

#include "pupilsession.h"
#include "resultlog.h"
#include "testsession.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>

#include <sys/types.h>

namespace velumar::guard {
struct Request;
}

namespace velumar {

class RemoteSession final : public PupilSession {
public:
    // Starts the helper `program` with `args` and greets it. Nothing, and
    // the reason in `error`, when it does not start or answer.
    static std::unique_ptr<RemoteSession> Start(const QString& program, const QStringList& args,
                                                QString* error);
    // Starts it without waiting: the greeting and the first list are sent
    // now and their replies read by the first request that needs them, so
    // the helper starts while the program sets up its windows.
    static std::unique_ptr<RemoteSession> Launch(const QString& program, const QStringList& args,
                                                 QString* error);
    ~RemoteSession() override;
    RemoteSession(const RemoteSession&) = delete;
    RemoteSession& operator=(const RemoteSession&) = delete;

    // The tests of the class folder, as the chooser lists them.
    QStringList ListTests();
    // Opens the named test; the message for the pupil when it cannot be
    // opened, empty when it is.
    QString Open(const QString& name);

    void SetSurname(const QString& surname) override;
    // The helper continues the pupil's unfinished test when it has one.
    QuestionView Begin() override;
    // What Begin() found of an unfinished test, for the pupil as the open
    // mode tells it; empty when nothing was found.
    QString notice() const { return notice_; }
    // The helper started its clock with the first question already.
    void StartClock() override {}
    AnswerOutcome Answer(int index) override;
    TickOutcome Tick() override;
    int HintsLeft() const override { return hintsLeft_; }
    // Empty when the helper grants none (none left, or the test has ended).
    QString TakeHint() override;
    Ending ending() const override { return result_.ending; }
    const Result& result() const override { return result_; }

    // How the helper's append of the result line went; each later call asks
    // it to try again.
    AppendOutcome WriteLog();

    // The helper has gone or answered out of turn: the test cannot go on.
    bool broken() const { return !failure_.isEmpty(); }
    QString failure() const { return failure_; }

    pid_t pid() const { return pid_; }

private:
    RemoteSession(pid_t pid, int socket) : pid_(pid), socket_(socket) {}

    // The reply to `request`, or nothing once the helper has broken.
    template <class T>
    std::optional<T> Ask(const guard::Request& request, QString* refusal = nullptr);
    template <class T>
    std::optional<T> Receive(QString* refusal = nullptr);
    bool Send(const guard::Request& request);
    bool ReadGreeting();
    std::optional<std::string> ReadLine();
    void Break(const QString& why);
    void FetchResult();

    pid_t pid_;
    int socket_;
    std::string pending_;
    bool greetingUnread_ = false;
    bool listUnread_ = false;
    bool listWanted_ = false;
    QString failure_;
    int hintsLeft_ = 0;
    QString notice_;
    Result result_;
    bool logReported_ = false;
    AppendOutcome firstLog_;
};

}  // namespace velumar
