// The question as the pupil will see it: the program's own test window, at
// its own size and fonts, with the right answer ringed, which the pupil's
// window never shows.
#pragma once

#include "test.h"

#include <QWidget>

class QLabel;
class QGraphicsScene;
class QGraphicsView;

namespace velumar {
class TestWindow;
}

namespace editor {

class PreviewWindow final : public QWidget {
    Q_OBJECT
public:
    explicit PreviewWindow(QWidget* owner);

    // `question` null: nothing to show.
    void ShowQuestion(const velumar::Question* question, int position, int total);
    // Shows the window beside `editor` when the screen has room, so that both
    // stay in sight; where it was when it is already shown.
    void ShowBeside(const QWidget* editor);
    velumar::TestWindow* testWindow() const { return test_; }
    // The ring around the right answer's bar, or null when none is right.
    QWidget* rightMark() const;
    // How much smaller than the pupil's window it is drawn: 1 at its own size.
    qreal scale() const;

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Rebuild(int total);
    void Fit();

    velumar::TestWindow* test_ = nullptr;
    int total_ = -1;
    QLabel* caption_;
    QGraphicsScene* scene_;
    QGraphicsView* view_;
    QWidget* ring_ = nullptr;
};

}  // namespace editor
