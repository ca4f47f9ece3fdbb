// The running test kept in the class folder, after every answer and every
// few seconds, so that a crash or a killed program does not lose it and the
// same pupil continues it on the next start.
#pragma once

#include "clock.h"
#include "savedtest.h"
#include "testsession.h"

#include "toolkit/dialogs.h"

#include <QObject>

#include <memory>

namespace velumar {

class ProgressKeeper final : public QObject {
public:
    ProgressKeeper(const QString& classFolder, const Clock& clock, toolkit::Dialogs& dialogs);

    // The saved test of `fresh`'s pupil and test, continued; nullptr when
    // there is none or it cannot be continued. The pupil is told either way.
    std::unique_ptr<TestSession> Continue(const TestSession& fresh);
    void Save(const TestSession& session);
    // On a tick: saves when the last save is kSaveEverySeconds old.
    void SaveIfDue(const TestSession& session);
    void Remove(const QString& surname, const QString& testName);

private:
    UnfinishedTests folder_;
    const Clock& clock_;
    toolkit::Dialogs& dialogs_;
    double lastSave_ = 0;
    bool failureShown_ = false;
};

}  // namespace velumar
