// Which key presses answer in the test window: the digits 1–4 of the top row
// and of the keypad, and 0 for the questions-left flash. One press is one
// answer, however the keys come.
#pragma once

#include <QtGlobal>

#include <set>

class QKeyEvent;

namespace velumar {

class AnswerKeys {
public:
    static constexpr int kNotAnAnswerKey = -2;  // the event is someone else's
    static constexpr int kNoAnswer = -1;        // an answer key that counts for nothing now
    static constexpr int kFlash = 4;            // the questions-left flash

    // What the press gives: the answer 0..3, kFlash, kNoAnswer or kNotAnAnswerKey.
    int Press(const QKeyEvent* event);
    void Release(const QKeyEvent* event);
    // The window lost the keyboard: a key let go elsewhere never comes back.
    void Forget() { down_.clear(); }

private:
    // Answer keys pressed and not yet released: while one is down no other
    // answers, so a burst or a chord is one answer.
    std::set<quint32> down_;
    struct {
        quint32 key = 0;
        quint64 time = 0;
    } lastRelease_;
};

}  // namespace velumar
