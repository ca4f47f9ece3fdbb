// Labels: click reporting and shrinking long texts to fit.
#pragma once

#include "fonts.h"

#include <QColor>
#include <QLabel>

namespace velumar::toolkit {

// A label that reports a click: press and release of the left button on it.
// A double click counts once, so a quick pupil does not answer twice.
class Label : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

    // The label's own tooltip, kept when a text cut short adds itself to it.
    void SetHint(const QString& hint);
    // From now on long texts get a smaller font, down to `minPoints`, until
    // they fit the box; short ones keep the label's present font. The fit
    // follows every change of text, size, font or screen, however it comes.
    // What does not fit even at `minPoints` shows its whole lines that fit,
    // the last ending in an ellipsis, and the whole text as a tooltip.
    void SetShrinkToFit(double minPoints);
    // The same, keeping the text on one line: for a caption in a box one line high.
    void SetShrinkToOneLine(double minPoints);
    // What is drawn: the text, or as much of it as fits, ending in an ellipsis.
    QString ShownText() const { return shown_.isNull() ? text() : shown_; }
    // Hides QLabel::setText so that font() is fitted at once; a text set
    // through a QLabel pointer is fitted before it is drawn.
    void setText(const QString& text);
    // The font the label has when its text fits.
    // Where QLabel lays the text out: the contents less margin and indent.
    QRect TextRect() const;
    QFont BaseFont() const { return minPoints_ > 0 ? baseFont_ : font(); }

    // A label that acts as a button: screen readers hear a button, and with
    // `tabStop` Tab reaches it and Space or Enter presses it.
    void SetButton(bool tabStop);
    bool IsButton() const { return button_; }
    // The press of a button label, from a key or a screen reader.
    void Press();
    // Every font of the label, fitted or not, by `factor`.
    void ScaleFonts(double factor);

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void SetShrink(double minPoints, bool oneLine);
    void Fit();
    // The dotted mark of a button reached with Tab.
    void DrawFocusMark();

    QString hint_;
    QFont baseFont_;
    double minPoints_ = 0;
    bool oneLine_ = false;
    QString shown_;  // null: the text itself
    bool pressed_ = false;
    bool button_ = false;
    bool tabbedTo_ = false;  // the focus came from Tab: it is marked
    bool fitting_ = false;
    // What the present font was fitted for.
    QString fittedText_;
    QSize fittedBox_;
    int fittedDpi_ = 0;
    QFont fittedFont_;
};

struct LabelLook {
    QFont font = DefaultFont();
    QColor color;       // text colour; invalid: the window's
    QColor background;  // invalid: transparent
    Qt::Alignment align = Qt::AlignLeft;
    bool border = false;  // single sunken border
};

// Every label wraps its words inside its box and starts at the top. One that
// starts with a text shrinks it to fit: on one line in a box one line high.
Label* MakeLabel(QWidget* parent, const QString& name, const QRect& rect, const QString& text,
                 const LabelLook& look);

}  // namespace velumar::toolkit
