// One window of a kind at a time: the slot that holds it, opens it anew when
// it was closed and brings it forward when it is open.
#pragma once

#include <QPointer>

namespace velumar {

// The window in `slot`, or nullptr when there is none or it was closed.
template <class W>
W* Live(const QPointer<W>& slot)
{
    return slot && !slot->IsClosed() ? slot.data() : nullptr;
}

// Brings the open window forward, or makes and shows a new one.
template <class W, class Make>
W* Open(QPointer<W>& slot, Make make)
{
    if (W* open = Live(slot)) {
        open->ShowWindow();
        return open;
    }
    slot = make();
    slot->ShowWindow();
    return slot;
}

template <class W>
void CloseIfOpen(const QPointer<W>& slot)
{
    if (W* open = Live(slot))
        open->CloseByProgram();
}

}  // namespace velumar
