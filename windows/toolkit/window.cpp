#include "window.h"

#include "accessible.h"
#include "fonts.h"
#include "screenfit.h"
#include "twips.h"
#include "wmhints.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cmath>

namespace velumar::toolkit {

namespace {

Qt::WindowFlags FlagsOf(const WindowFrame& frame)
{
    const bool tool = frame.border == Border::FixedTool || frame.border == Border::SizableTool;
    // A tool window is what window managers keep out of the taskbar.
    Qt::WindowFlags flags = (tool || !frame.inTaskbar) ? Qt::Tool : Qt::Window;
    if (frame.border == Border::None)
        return flags | Qt::FramelessWindowHint;
    flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
    if (frame.boxes == Boxes::CloseOnly)
        flags |= Qt::WindowCloseButtonHint;
    return flags;
}

bool Fixed(Border border)
{
    return border != Border::Sizable && border != Border::SizableTool;
}

}  // namespace

Window::Window(const WindowFrame& frame) : QWidget(nullptr, FlagsOf(frame)), frame_(frame)
{
    InstallAccessibility();
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(frame.caption);
    setFont(DefaultFont());
    SetClientSize(TwipsSize(frame.clientTwips.width(), frame.clientTwips.height()));
}

QPushButton* Window::AddCloseButton(const QString& text, const QRect& rect)
{
    auto* button = new QPushButton(text, this);
    button->setObjectName(QStringLiteral("closeButton"));
    button->setGeometry(rect);
    connect(button, &QPushButton::clicked, this, &QWidget::close);
    return button;
}

void Window::SetClientSize(QSize pixels, int extraHeight)
{
    menuHeight_ = extraHeight;
    const QSize size(pixels.width(), pixels.height() + extraHeight);
    if (Fixed(frame_.border))
        setFixedSize(size);
    else
        resize(size);
}

void Window::FitScreen()
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QMargins frame = frame_.border == Border::None ? QMargins() : kTitledFrame;
    // Logical pixels are rounded: at 150 % a 1024-pixel screen is 683 of
    // them, half a pixel more than it holds.
    const qreal ratio = screen->devicePixelRatio();
    const QSizeF device = QSizeF(screen->availableGeometry().size()) * ratio;
    const QSize available(int(std::floor(std::floor(device.width()) / ratio)),
                          int(std::floor(std::floor(device.height()) / ratio)));
    // The menu bar is part of the frame: it keeps its size.
    const QSize client(width(), height() - menuHeight_);
    const double scale = FitScale(client, frame + QMargins(0, menuHeight_, 0, 0), available);
    if (scale >= 1.0)
        return;
    scale_ = scale;
    ScaleContents(this, scale, menuHeight_);
    SetClientSize(Scaled(QRect(QPoint(), client), scale).size(), menuHeight_);
}

void Window::ShowWindow()
{
    if (!placed_)
        FitScreen();
    if (!placed_ && frame_.placement == Placement::CenterScreen) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.x() + (area.width() - width()) / 2,
                 area.y() + (area.height() - height()) / 2);
        }
    }
    placed_ = true;
    show();
    raise();
    activateWindow();
}

void Window::CloseByProgram()
{
    programCloses_ = true;
    close();
}

void Window::closeEvent(QCloseEvent* event)
{
    if (!frame_.pupilMayClose && !programCloses_) {
        event->ignore();
        return;
    }
    const bool byPupil = !programCloses_;
    programCloses_ = false;
    closed_ = true;
    event->accept();
    emit closed();
    if (byPupil)
        emit closedByPupil();
}

void Window::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    LimitWindowManager(
        this, {.move = frame_.movable, .close = windowFlags().testFlag(Qt::WindowCloseButtonHint)});
}

void Window::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !isMinimized() || closed_)
        return;
    // No window has a minimise box: one minimised all the same (by a window
    // manager that ignores the hints, or another program) is shown again,
    // a few times only, as a move is undone. A running test hidden in no
    // taskbar would go on with its clock.
    constexpr int kMostRestores = 20;
    if (restored_ >= kMostRestores)
        return;
    ++restored_;
    QTimer::singleShot(0, this, [this] {
        if (!isMinimized() || closed_)
            return;
        setWindowState(windowState() & ~Qt::WindowMinimized);
        show();
        raise();
        activateWindow();
    });
}

void Window::moveEvent(QMoveEvent* event)
{
    QWidget::moveEvent(event);
    if (frame_.movable || !isVisible())
        return;
    // What still moves it (another program, a window manager that ignores the
    // hints) is undone; a few times only, should the manager insist.
    constexpr int kMostPutBacks = 20;
    if (!anchor_) {
        anchor_ = pos();
    } else if (pos() != *anchor_ && putBack_ < kMostPutBacks) {
        ++putBack_;
        QTimer::singleShot(0, this, [this] {
            if (anchor_ && pos() != *anchor_)
                move(*anchor_);
        });
    }
}

}  // namespace velumar::toolkit
