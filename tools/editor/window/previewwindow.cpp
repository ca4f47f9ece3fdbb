#include "previewwindow.h"

#include "testwindow.h"

#include <QBoxLayout>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>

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
    // The pupil's window keeps its own size; a smaller screen scrolls over it.
    scroll_ = new QScrollArea(this);
    scroll_->setAlignment(Qt::AlignCenter);
    layout->addWidget(scroll_, 1);
}

void PreviewWindow::Rebuild(int total)
{
    if (test_ && total == total_)
        return;
    delete scroll_->takeWidget();
    velumar::QuestionView first;
    first.total = total;
    test_ = new velumar::TestWindow(first);
    // The pupil's window itself, held inside this one rather than on its own.
    test_->setParent(scroll_, Qt::Widget);
    test_->setFocusPolicy(Qt::NoFocus);
    scroll_->setWidget(test_);
    test_->show();
    const QSize whole = test_->size() + QSize(2 * scroll_->frameWidth(), 2 * scroll_->frameWidth());
    scroll_->setMinimumSize(whole.boundedTo(QSize(320, 240)));
    QSize size = whole + QSize(24, caption_->sizeHint().height() + 32);
    if (const QScreen* screen = this->screen())
        size = size.boundedTo(screen->availableGeometry().size() * 0.95);
    resize(size);
    total_ = total;
    ring_ = nullptr;
}

void PreviewWindow::ShowQuestion(const velumar::Question* question, int position, int total)
{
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
    if (!isVisible()) {
        const QRect screen = editor->screen()->availableGeometry();
        const int x = std::min(editor->frameGeometry().right() + 8, screen.right() - width());
        move(std::max(x, screen.left()), std::max(editor->y(), screen.top()));
    }
    show();
    raise();
}

QWidget* PreviewWindow::rightMark() const
{
    return ring_ && !ring_->isHidden() ? ring_ : nullptr;
}

void PreviewWindow::closeEvent(QCloseEvent* event)
{
    event->accept();
    emit closed();
}

}  // namespace editor
