// The open mode's session: the attempt runs in the pupil's own program, over
// the class folder the program was started in.
#pragma once

#include "attempt.h"
#include "pupilsession.h"

#include <memory>

namespace velumar {

class LocalSession final : public PupilSession {
public:
    // `folder` is the class folder, shown to the pupil as `path`; `clock`
    // and `random` outlive the session.
    LocalSession(std::unique_ptr<ClassFolder> folder, QString path, const Clock& clock,
                 Random& random);
    // The same over the folder at `path` (the working folder when empty).
    static std::unique_ptr<PupilSession> InFolder(const QString& path, const Clock& clock,
                                                  Random& random);
    ~LocalSession() override;

    QString folder() const override { return path_; }
    QStringList ListTests() override;
    QString Open(const QString& name) override;
    std::variant<QuestionView, QString> Begin(const QString& surname) override;
    QString notice() const override;
    QString TakeSaveWarning() override;
    AnswerOutcome Answer(int index) override;
    TickOutcome Tick() override;
    int HintsLeft() const override;
    QString TakeHint() override;
    Ending ending() const override;
    const Result& result() const override;
    // Once this test's record is in, the records other runs left unwritten
    // in the folder are tried too.
    RecordState WriteRecord() override;
    // The folder is this program's own: nothing can go away under it.
    QString failure() const override { return QString(); }

private:
    std::unique_ptr<ClassFolder> folder_;
    QString path_;
    const Clock& clock_;
    Random& random_;
    std::optional<Test> opened_;
    std::unique_ptr<Attempt> attempt_;
    bool leftTried_ = false;
    Result empty_;
};

}  // namespace velumar
