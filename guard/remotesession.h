// The pupil's side of the guarded mode: the test runs in the exam service,
// and this session only carries the windows' requests to it and the
// service's answers back. QtCore only.
#pragma once

#include "pupilsession.h"

#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>

#include <sys/types.h>

namespace velumar::guard {
struct Request;
}

namespace velumar {

class RemoteSession final : public PupilSession {
public:
    // Connects to the service's socket at `socketPath` and checks that the
    // socket was made by `serviceUid` or by root (systemd, for the service):
    // the kernel says so, not the service. The greeting and the first list are sent at once and
    // their replies read by the first request that needs them. Nothing, and
    // the reason for the pupil in `error`, when the service is not there.
    static std::unique_ptr<RemoteSession> Connect(const QString& socketPath, uid_t serviceUid,
                                                  QString* error);
    // The same, and the greeting read: for callers that want to know now.
    static std::unique_ptr<RemoteSession> Start(const QString& socketPath, uid_t serviceUid,
                                                QString* error);
    ~RemoteSession() override;
    RemoteSession(const RemoteSession&) = delete;
    RemoteSession& operator=(const RemoteSession&) = delete;

    // A session that cannot begin: `why` is its failure() from the start.
    static std::unique_ptr<RemoteSession> Unreachable(const QString& why);
    // The class folder the service holds, as the pupil is told of it.
    void SetFolder(const QString& folder) { folder_ = folder; }

    QString folder() const override { return folder_; }
    QStringList ListTests() override;
    QString Open(const QString& name) override;
    // The service goes on with this account's running test of this name
    // when there is one, whatever surname was typed; its clock runs from
    // the first question on.
    std::variant<QuestionView, QString> Begin(const QString& surname) override;
    // What Begin() found of a running or saved test, for the pupil as the
    // open mode tells it.
    QString notice() const override { return notice_; }
    // What the service said of its saving the test, once; it says so in
    // the clock's replies.
    QString TakeSaveWarning() override { return std::exchange(saveWarning_, QString()); }
    AnswerOutcome Answer(int index) override;
    // The clock as the service keeps it; the service moves it, not this.
    TickOutcome Tick() override;
    int HintsLeft() const override { return hintsLeft_; }
    // Empty when the service grants none (none left, or the test has ended).
    QString TakeHint() override;
    Ending ending() const override { return result_.ending; }
    const Result& result() const override { return result_; }
    // How far the ended test's record has got, asked of the service now:
    // it never waits for a lock, so neither does this. Pending until the
    // log and the journal both hold it.
    RecordState WriteRecord() override;
    QString failure() const override { return failure_; }

    // The service has gone, answered out of turn or refused the test: it
    // cannot go on; failure() says why, for the pupil.
    bool broken() const { return !failure_.isEmpty(); }

private:
    explicit RemoteSession(int socket) : socket_(socket) {}

    // The reply to `request`, or nothing once the service has broken.
    template <class T>
    std::optional<T> Ask(const guard::Request& request, QString* refusal = nullptr);
    template <class T>
    std::optional<T> Receive(QString* refusal = nullptr);
    bool Send(const guard::Request& request);
    bool ReadGreeting();
    std::optional<std::string> ReadLine();
    void Break(const QString& why);
    void FetchResult();

    int socket_;
    QString folder_;
    std::string pending_;
    bool greetingUnread_ = false;
    bool listUnread_ = false;
    bool listWanted_ = false;
    QString failure_;
    int hintsLeft_ = 0;
    QString notice_;
    QString saveWarning_;
    Result result_;
    RecordState record_;
};

}  // namespace velumar
