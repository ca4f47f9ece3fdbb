// What a running test shows the pupil and leaves behind, as the windows, the
// exam service and the wire between them all speak of it: no rule here, only
// the shapes of the answers.
#pragma once

#include "resultlog.h"
#include "testclock.h"

#include <QByteArray>
#include <QString>

#include <array>
#include <vector>

namespace velumar {

enum class Ending { Running, AllAnswered, TimeOut };

// The question on screen.
struct QuestionView {
    int position = 0;  // 1-based place in the asking order
    int total = 0;
    QString text;
    std::array<QString, 4> answers;
};

// The test window's status figures.
struct Status {
    int minutes = 0;
    int seconds = 0;
    int position = 0;  // 0 before the first question is shown
    int right = 0;
};

// "Minutes.Seconds", as the window shows the clock.
inline QString ClockText(const Status& status)
{
    return ClockText(status.minutes, status.seconds);
}

struct AnswerOutcome {
    bool right = false;
    int rightCount = 0;
    Ending ending = Ending::Running;
    QuestionView next;  // the next question while the test runs
};

struct TickOutcome {
    Ending ending = Ending::Running;
    Status status;
};

// One asked question, in asking order.
struct AskedQuestion {
    int fileIndex = 0;  // 0-based place in the test file
    int chosen = 0;     // answer clicked, 1..4; 0 when the time ran out on it
    bool hinted = false;
    bool right = false;  // the answer clicked was the right one
};

// What the results window, the log and a journal need of a session.
struct Result {
    QString testName;
    QByteArray fingerprint;
    QString surname;
    int total = 0;
    int asked = 0;  // counts the question on screen when the time ran out
    int right = 0;
    int grade = 0;
    QString gradeText;
    int minutes = 0;
    int seconds = 0;
    int durationSeconds = 0;
    int hintsLeft = 0;
    int hintsUsed = 0;
    Ending ending = Ending::Running;
    std::vector<AskedQuestion> questions;
};

// Who takes the test, as the system knows them (never as the pupil types).
struct Taker {
    // The exam service's view of the account: its number as text, and its
    // name. Empty in the open mode, where the states go by surname.
    QString account;
    QString login;     // for the journal; this process's own in the open mode
    QString computer;  // this PC's name
};

// What writing the ended test's record has come to.
struct RecordState {
    enum class Kind {
        None,     // the test is still running
        Pending,  // not all in yet: another program holds a file, or it is being tried
        Written,
        Failed,  // the last try failed for another reason; it will be tried again
    };
    Kind kind = Kind::None;
    AppendOutcome failure;  // the last failure, for the pupil
};

}  // namespace velumar
