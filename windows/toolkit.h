// The small window toolkit the forms are built from: twips, fonts, labels,
// window frames, rounded shapes, progress bars and the modal boxes.
#pragma once

#include <QColor>
#include <QFont>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QRect>
#include <QString>
#include <QWidget>

class QSvgWidget;

namespace Toolkit {

// Layouts are drawn in twips; 15 twips make one logical pixel (Qt scales
// logical pixels on high-DPI screens by itself).
inline constexpr int kTwipsPerPixel = 15;
constexpr int Px(int twips) { return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel; }
QRect Twips(int x, int y, int width, int height);
QSize TwipsSize(int width, int height);

// The named system colours of the layouts, fixed so that every desktop
// theme shows the windows alike.
namespace SystemColor {
inline constexpr QRgb ButtonFace = 0xF0F0F0;
inline constexpr QRgb ButtonText = 0x000000;
inline constexpr QRgb Light3D = 0xE3E3E3;
inline constexpr QRgb Menu = 0xF0F0F0;
inline constexpr QRgb ActiveTitle = 0x0A246A;
inline constexpr QRgb AppWorkspace = 0xABABAB;
}  // namespace SystemColor

// "MS Sans Serif" where it exists, else a free sans-serif face with Cyrillic.
QFont Font(double points, bool bold = false, bool underline = false);
// What a control without a size of its own shows: 8 pt, regular.
QFont DefaultFont();

// A label that reports a click: press and release of the left button on it.
// A double click counts once, so a quick pupil does not answer twice.
class Label : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // From now on long texts get a smaller font, down to `minPoints`, until
    // they fit the box; short ones keep the label's present font. The fit
    // follows every change of text, size, font or screen, however it comes.
    void SetShrinkToFit(double minPoints);
    // Hides QLabel::setText so that font() is fitted at once; a text set
    // through a QLabel pointer is fitted before it is drawn.
    void setText(const QString& text);
    // The font the label has when its text fits.
    QFont BaseFont() const { return minPoints_ > 0 ? baseFont_ : font(); }

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    // Where QLabel lays the text out: the contents less margin and indent.
    QRect TextRect() const;
    void Fit();

    QFont baseFont_;
    double minPoints_ = 0;
    bool pressed_ = false;
    bool fitting_ = false;
    // What the present font was fitted for.
    QString fittedText_;
    QSize fittedBox_;
    int fittedDpi_ = 0;
    QFont fittedFont_;
};

struct LabelLook {
    QFont font = DefaultFont();
    QColor color;        // text colour; invalid: the window's
    QColor background;   // invalid: transparent
    Qt::Alignment align = Qt::AlignLeft;
    bool border = false;  // single sunken border
};

// Every label wraps its words inside its box and starts at the top.
Label* MakeLabel(QWidget* parent, const QString& name, const QRect& rect, const QString& text,
                 const LabelLook& look);

// Text colour of any widget through its palette.
void SetTextColor(QWidget* widget, const QColor& color);
void SetBackground(QWidget* widget, const QColor& color);

// A picture stretched to its box.
QSvgWidget* MakePicture(QWidget* parent, const QString& name, const QRect& rect,
                        const QString& resource);

// A rounded rectangle with a solid fill and a thin black border inside it.
// It takes no clicks: they reach what lies under it.
class Shape : public QWidget {
public:
    Shape(QWidget* parent, const QColor& fill);
    QColor Fill() const { return fill_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor fill_;
};

// A frame with a caption whose etched border runs through the middle of the
// caption line. The layouts place controls just under the caption; a style's
// own group box puts its border lower, across them.
class Frame : public QGroupBox {
public:
    Frame(const QString& caption, QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// A progress bar set with single-precision minimum, maximum and value.
class ProgressBar : public QProgressBar {
public:
    explicit ProgressBar(QWidget* parent);
    void SetMin(float value);
    void SetMax(float value);
    void SetValue(float value);
    float Min() const { return min_; }
    float Max() const { return max_; }
    float Value() const { return value_; }

private:
    void Update();

    float min_ = 0;
    float max_ = 100;
    float value_ = 0;
};

// A list of the files of one folder whose names have no extension (no dot),
// sorted by name. Enter reports key code 13; other keys move the selection.
class FileList : public QListWidget {
    Q_OBJECT
public:
    explicit FileList(QWidget* parent);
    void SetPath(const QString& folder);
    QString Path() const { return path_; }
    // Name of the selected entry without its folder; empty when none is selected.
    QString FileName() const;

signals:
    void DblClick();
    void KeyPress(int keyAscii);

protected:
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    QString path_;
};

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

signals:
    void closed();

protected:
    // Client area in pixels; `extraHeight` is room for a menu bar above it.
    void SetClientSize(QSize pixels, int extraHeight = 0);
    void closeEvent(QCloseEvent* event) override;

private:
    WindowFrame frame_;
    bool closed_ = false;
    bool programCloses_ = false;
    bool placed_ = false;
};

// Modal boxes. Tests put their own answers in place of the real boxes.
class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The text typed, or the empty text when cancelled.
    virtual QString InputBox(const QString& prompt, const QString& title,
                             const QString& defaultText) = 0;
    // OK button only, no icon.
    virtual void MessageBox(const QString& text, const QString& title) = 0;
};

class ModalDialogs final : public Dialogs {
public:
    QString InputBox(const QString& prompt, const QString& title,
                     const QString& defaultText) override;
    void MessageBox(const QString& text, const QString& title) override;
};

}  // namespace Toolkit
