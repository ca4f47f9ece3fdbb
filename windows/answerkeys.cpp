#include "answerkeys.h"

#include <QApplication>
#include <QKeyEvent>

namespace velumar {

namespace {

// The answer (0..3) a key gives, the flash, or none: the digits of the top
// row and of the keypad, with no modifier.
int AnswerOf(const QKeyEvent* event)
{
    if (event->modifiers() & ~Qt::KeypadModifier)
        return AnswerKeys::kNotAnAnswerKey;
    const int key = event->key();
    if (key >= Qt::Key_1 && key <= Qt::Key_4)
        return key - Qt::Key_1;
    return key == Qt::Key_0 ? AnswerKeys::kFlash : AnswerKeys::kNotAnAnswerKey;
}

// The key itself, whatever it gives: Num Lock or a layout may change what
// its release reads.
quint32 PhysicalKey(const QKeyEvent* event)
{
    return event->nativeScanCode() ? event->nativeScanCode() : quint32(event->key()) | 0x80000000u;
}

}  // namespace

int AnswerKeys::Press(const QKeyEvent* event)
{
    const int answer = AnswerOf(event);
    if (answer == kNotAnAnswerKey)
        return answer;
    // A held key repeats; a key pressed while another is down, or while a
    // prompt waits, belongs to no question on screen.
    if (event->isAutoRepeat() || QApplication::activeModalWidget())
        return kNoAnswer;
    // The X server repeats a held key as a release and a press at the same
    // moment; on a busy machine Qt may not see them as one and let them
    // through as a new press. No finger lets go and presses again in 2 ms.
    const bool repeat = event->timestamp() != 0 && PhysicalKey(event) == lastRelease_.key &&
                        event->timestamp() - lastRelease_.time <= 2;
    const bool free = down_.empty();
    down_.insert(PhysicalKey(event));
    return free && !repeat ? answer : kNoAnswer;
}

void AnswerKeys::Release(const QKeyEvent* event)
{
    if (event->isAutoRepeat())
        return;
    down_.erase(PhysicalKey(event));
    lastRelease_ = {PhysicalKey(event), event->timestamp()};
}

}  // namespace velumar
