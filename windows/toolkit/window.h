// A top-level window of the program: its frame, placement and closing.
#pragma once

#include <QPoint>
#include <QSize>
#include <QString>
#include <QWidget>

#include <optional>

class QPushButton;

namespace velumar::toolkit {

enum class Border { None, FixedSingle, Sizable, FixedTool, SizableTool };
enum class Boxes { None, CloseOnly };
enum class Placement { CenterScreen, System };

struct WindowFrame {
    QString caption;
    Border border = Border::FixedSingle;
    Boxes boxes = Boxes::None;
    bool inTaskbar = false;
    Placement placement = Placement::CenterScreen;
    QSize clientTwips;
    bool pupilMayClose = true;  // false: every close request but the program's is refused
    bool movable = true;        // false: the window manager is asked not to let it be moved
};

// A top-level window of the program. It is deleted when it closes.
class Window : public QWidget {
    Q_OBJECT
public:
    explicit Window(const WindowFrame& frame);

    // Shows it (centred the first time when so placed), or brings it forward.
    void ShowWindow();
    // The program's own close, which no window refuses.
    void CloseByProgram();
    // Closed and waiting to be deleted: as good as gone.
    bool IsClosed() const { return closed_; }
    const WindowFrame& Frame() const { return frame_; }
    // How much the layout was shrunk to fit the screen: 1 when not at all.
    double Scale() const { return scale_; }

signals:
    void closed();
    // Closed at the pupil's request (the window manager's close, a button).
    void closedByPupil();

protected:
    // The button "closeButton" at `rect` that closes the window, as the
    // pupil's close does.
    QPushButton* AddCloseButton(const QString& text, const QRect& rect);
    // Whether the pupil may close it from now on.
    void SetPupilMayClose(bool may) { frame_.pupilMayClose = may; }
    // Client area in pixels; `extraHeight` is room for a menu bar above it.
    void SetClientSize(QSize pixels, int extraHeight = 0);
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    // Shrinks the whole layout when the window would not fit the screen.
    void FitScreen();

    WindowFrame frame_;
    double scale_ = 1.0;
    int menuHeight_ = 0;
    bool closed_ = false;
    bool programCloses_ = false;
    bool placed_ = false;
    // Where an unmovable window was first shown, and how often it was put back.
    std::optional<QPoint> anchor_;
    int putBack_ = 0;
    int restored_ = 0;  // minimisings undone
};

}  // namespace velumar::toolkit
