#include "wmhints.h"

#include <QGuiApplication>
#include <QWidget>

#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace velumar::toolkit {

namespace {

// The Motif window manager hints: flags, functions, decorations, input mode, status.
constexpr uint32_t kHintsFunctions = 1u << 0;
constexpr uint32_t kHintsDecorations = 1u << 1;
constexpr uint32_t kFuncAll = 1u << 0;
constexpr uint32_t kFuncResize = 1u << 1;
constexpr uint32_t kFuncMove = 1u << 2;
constexpr uint32_t kFuncMinimize = 1u << 3;
constexpr uint32_t kFuncMaximize = 1u << 4;
constexpr uint32_t kFuncClose = 1u << 5;
constexpr uint32_t kEveryFunction =
    kFuncResize | kFuncMove | kFuncMinimize | kFuncMaximize | kFuncClose;
constexpr uint32_t kDecorAll = 1u << 0;
constexpr uint32_t kDecorMinimize = 1u << 5;
constexpr uint32_t kDecorMaximize = 1u << 6;
// Border, resize handles, title and window menu.
constexpr uint32_t kEveryDecoration = 0x1eu | kDecorMinimize | kDecorMaximize;

template <class T>
using Reply = std::unique_ptr<T, decltype(&std::free)>;

}  // namespace

void LimitWindowManager(QWidget* window, WmAllows allows)
{
    // Other platforms may answer for X11 too (offscreen does, with no connection).
    if (QGuiApplication::platformName() != QLatin1String("xcb") || !window->windowHandle())
        return;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    static constexpr char name[] = "_MOTIF_WM_HINTS";
    Reply<xcb_intern_atom_reply_t> atom(
        xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name),
                              nullptr),
        &std::free);
    if (!atom)
        return;
    // Qt has written the hints for the window's flags: keep what they allow
    // but the boxes the window has not, and the move.
    std::array<uint32_t, 5> hints{};
    Reply<xcb_get_property_reply_t> old(
        xcb_get_property_reply(
            connection,
            xcb_get_property(connection, 0, id, atom->atom, atom->atom, 0, hints.size()), nullptr),
        &std::free);
    if (old && old->format == 32 && xcb_get_property_value_length(old.get()) > 0) {
        const auto length = std::min<size_t>(
            static_cast<size_t>(xcb_get_property_value_length(old.get())), sizeof hints);
        std::memcpy(hints.data(), xcb_get_property_value(old.get()), length);
    }
    uint32_t functions = (hints[0] & kHintsFunctions) ? hints[1] : kFuncAll;
    if (functions & kFuncAll)  // "all but these"
        functions = kEveryFunction & ~functions;
    functions &= ~(kFuncMinimize | kFuncMaximize);
    if (!allows.move)
        functions &= ~kFuncMove;
    if (!allows.close)
        functions &= ~kFuncClose;
    // Some managers (openbox) draw the buttons from the decorations alone.
    uint32_t decorations = (hints[0] & kHintsDecorations) ? hints[2] : kDecorAll;
    if (decorations & kDecorAll)
        decorations = kEveryDecoration & ~decorations;
    decorations &= ~(kDecorMinimize | kDecorMaximize);
    hints[0] |= kHintsFunctions | kHintsDecorations;
    hints[1] = functions;
    hints[2] = decorations;
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, atom->atom, atom->atom, 32,
                        hints.size(), hints.data());
    xcb_flush(connection);
}

}  // namespace velumar::toolkit
