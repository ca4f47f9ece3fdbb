/*
 * Embeds the pupil's test window in a graphics scene, so that it keeps its own size and only its
 * drawing is scaled. ShowQuestion has Rebuild make a new test window when the total changes, fills
 * it, then places the ring and the caption. Fit works out the scale again when the viewport or the
 * embedded window changes size. The ring lives inside the test window, so a pointer got from
 * testWindow or rightMark does not outlast a rebuild.
 */
#include "previewwindow.h"

#include "testwindow.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QFrame>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QLabel>
#include <QScreen>
#include <QStyle>

namespace editor {

PreviewWindow::PreviewWindow(QWidget* owner) : QWidget(owner, Qt::Window)
{
    setObjectName(QStringLiteral("PreviewWindow"));
    setWindowTitle(QStringLiteral("Как увидит ученик — Редактор тестов"));
    auto* layout = new QVBoxLayout(this);
    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("previewCaption"));
    caption_->setWordWrap(true);
    layout->addWidget(caption_);
    // The pupil's window at its own size, drawn smaller when the screen is
    // smaller than it, so that the whole question and its answers stay in sight.
    scene_ = new QGraphicsScene(this);
    view_ = new QGraphicsView(scene_, this);
    view_->setObjectName(QStringLiteral("previewView"));
    view_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view_->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing |
                          QPainter::SmoothPixmapTransform);
    view_->setFocusPolicy(Qt::NoFocus);
    view_->viewport()->installEventFilter(this);
    layout->addWidget(view_, 1);
}

void PreviewWindow::Rebuild(int total)
{
    if (test_ && total == total_)
        return;
    // Clearing the scene deletes the proxy and the old test window with it, so test_ must be set
    // anew before anything uses it.
    scene_->clear();
    velumar::QuestionView first;
    first.total = total;
    test_ = new velumar::TestWindow(first);
    test_->setFocusPolicy(Qt::NoFocus);
    QGraphicsProxyWidget* proxy = scene_->addWidget(test_);
    connect(proxy, &QGraphicsWidget::geometryChanged, this, &PreviewWindow::Fit);
    // The frame takes its width on both sides: a window of 800 by 600 with a frame of 1 needs a
    // view of 802 by 602.
    const int frame = 2 * view_->frameWidth();
    const QSize whole = test_->size() + QSize(frame, frame);
    view_->setMinimumSize(whole.boundedTo(QSize(320, 240)));
    QSize size = whole + QSize(24, caption_->sizeHint().height() + 32);
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.9);
    resize(size);
    total_ = total;
    // The old ring was a child inside the deleted test window and went with it; ShowQuestion makes
    // another when it needs one.
    ring_ = nullptr;
    Fit();
}

void PreviewWindow::Fit()
{
    if (!test_)
        return;
    // Smaller when it must be, never larger than the pupil sees it.
    const QSizeF room = view_->viewport()->size();
    const QSizeF whole = test_->size();
    // The smaller ratio wins, so that both sides fit: a window of 1000 by 800 in a room of 500 by
    // 600 gives 0.5 and 0.75, and is drawn at 0.5.
    scene_->setSceneRect(QRectF(QPointF(), whole));
    const qreal scale =
        std::min({1.0, room.width() / whole.width(), room.height() / whole.height()});
    view_->setTransform(QTransform::fromScale(scale, scale));
    view_->centerOn(scene_->sceneRect().center());
}

qreal PreviewWindow::scale() const
{
    // Fit scales both directions alike, so the horizontal factor stands for both.
    return view_->transform().m11();
}

bool PreviewWindow::eventFilter(QObject* watched, QEvent* event)
{
    // The room is known once the view itself has its size.
    if (watched == view_->viewport() && event->type() == QEvent::Resize)
        Fit();
    return QWidget::eventFilter(watched, event);
}

void PreviewWindow::ShowQuestion(const velumar::Question* question, int position, int total)
{
    // An empty test still gets a window, built for a total of 1, so test_ is set from here on.
    Rebuild(std::max(total, 1));
    velumar::QuestionView view;
    view.position = position;
    view.total = total;
    if (question) {
        view.text = question->text;
        view.answers = question->answers;
    }
    test_->ShowQuestion(view);
    test_->ShowStatus({29, 59, position, 0});  // the widest clock a test shows
    // Zero stands for no usable answer. Answers count from 1 but the bars' names from 0, so answer
    // 3 looks for answerBar2.
    const int right = question && question->rightAnswer >= 1 && question->rightAnswer <= 4
                          ? question->rightAnswer
                          : 0;
    QWidget* bar =
        right ? test_->findChild<QWidget*>(QStringLiteral("answerBar%1").arg(right - 1)) : nullptr;
    if (!ring_ && bar) {
        auto* ring = new QFrame(bar->parentWidget());
        ring->setObjectName(QStringLiteral("rightMark"));
        ring->setStyleSheet(QStringLiteral("#rightMark { border: 3px solid #d00000; }"));
        ring->setAttribute(Qt::WA_TransparentForMouseEvents);
        ring_ = ring;
    }
    if (ring_) {
        ring_->setVisible(bar != nullptr);
        if (bar) {
            // The ring shares the bar's parent, so the bar's geometry serves as it is, widened by
            // 4 pixels on each side.
            ring_->setGeometry(bar->geometry().adjusted(-4, -4, 4, 4));
            ring_->raise();
        }
    }
    caption_->setText(
        !question ? QStringLiteral("В тесте нет вопросов.")
        : right   ? QStringLiteral("Вопрос № %1 так, как его увидит ученик. Верный ответ (%2) "
                                     "обведён красным — ученик этой рамки не видит.")
                      .arg(position)
                      .arg(right)
                : QStringLiteral("Вопрос № %1 так, как его увидит ученик. Верный ответ не "
                                 "выбран.")
                      .arg(position));
}

void PreviewWindow::ShowBeside(const QWidget* editor)
{
    const bool placed = isVisible();
    const QRect screen = editor->screen()->availableGeometry();
    // Beside the editor, inside the screen, its title bar too.
    const auto place = [&] {
        const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight);
        // Before the first showing frameGeometry has no title bar yet, so its height is added by
        // estimate.
        const QSize frame = frameGeometry().size().expandedTo(size() + QSize(0, title));
        // QRect::right() is the last pixel inside, hence the + 1. On a screen ending at 1919, a
        // frame 600 wide starts at 1320 at most, though an editor ending at 1499 would ask for
        // 1507.
        const int x =
            std::min(editor->frameGeometry().right() + 8, screen.right() + 1 - frame.width());
        const int top =
            std::min(editor->frameGeometry().top(), screen.bottom() + 1 - frame.height());
        move(std::max(x, screen.left()), std::max(top, screen.top()));
    };
    // Placed before it is shown, as window managers expect, and again if
    // showing settled it at another size.
    if (!placed) {
        layout()->activate();
        place();
    }
    show();
    raise();
    if (!placed && !screen.contains(frameGeometry()))
        place();
}

QWidget* PreviewWindow::rightMark() const
{
    // isHidden tells whether the ring itself was hidden, so the answer holds even while the whole
    // preview is not on screen.
    return ring_ && !ring_->isHidden() ? ring_ : nullptr;
}

void PreviewWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit closed();
}

}  // namespace editor
