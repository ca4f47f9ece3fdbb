/*
 * Keeps a snapshot of the running test in a folder and turns it back into a session at the next
 * start. Continue loads by surname and test name, then rebuilds the session from the fresh test;
 * Save writes, and SaveIfDue holds back the saves made on ticks.
 */
#include "progresskeeper.h"

#include "version.h"

#include <QTimer>

namespace velumar {

ProgressKeeper::ProgressKeeper(const QString& classFolder, const Clock& clock,
                               toolkit::Dialogs& dialogs)
    : folder_(classFolder), clock_(clock), dialogs_(dialogs)
{
}

std::unique_ptr<TestSession> ProgressKeeper::Continue(const TestSession& fresh)
{
    if (folder_.openProblem())
        return nullptr;
    const QString name = fresh.test().name;
    const SavedTestOrProblem found = folder_.Load(fresh.result().surname, name);
    if (found.problem.kind == SavedTestProblem::Kind::Missing ||
        found.problem.kind == SavedTestProblem::Kind::NoFolder)
        return nullptr;  // nothing found; saving will say what is wrong with the folder
    // Starts as the load's problem and is handed to TestSession::Continue when the load succeeded,
    // so one notice serves both an unreadable file and a snapshot that does not fit the test.
    SavedTestProblem refused = found.problem;
    std::unique_ptr<TestSession> continued;
    if (found.ok())
        continued = TestSession::Continue(fresh.test(), found.value, clock_, &refused);
    if (!continued) {
        dialogs_.MessageBox(NotContinuedNotice(name, refused.message), kProgramName);
        return nullptr;
    }
    continued->SetSurname(fresh.result().surname);  // as typed this time
    dialogs_.MessageBox(ContinuedNotice(name, found.value.position), kProgramName);
    return continued;
}

void ProgressKeeper::Save(const TestSession& session)
{
    if (session.ending() != Ending::Running)
        return;
    // Set before the outcome is known: a failed save also waits the whole interval before the next
    // tick tries again, and a save after an answer restarts the interval.
    lastSave_ = clock_.MonotonicSeconds();
    const SavedTestProblem problem = folder_.Save(session.Snapshot());
    if (!problem || failureShown_)
        return;
    failureShown_ = true;  // once: the pupil can do nothing about it
    QString text = problem.message;
    // An empty message has no first letter to change.
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    text += QStringLiteral(
        ".\n\nТест идёт дальше, но если программа закроется, его придётся начать заново.");
    // From the event loop: saving runs inside a click or a tick.
    QTimer::singleShot(0, this, [this, text] { dialogs_.MessageBox(text, kProgramName); });
}

void ProgressKeeper::SaveIfDue(const TestSession& session)
{
    if (clock_.MonotonicSeconds() - lastSave_ >= kSaveEverySeconds)
        Save(session);
}

void ProgressKeeper::Remove(const QString& surname, const QString& testName)
{
    folder_.Remove(surname, testName);
}

}  // namespace velumar
