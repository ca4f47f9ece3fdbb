#include "label.h"

#include "elide.h"
#include "look.h"
#include "textfit.h"

#include <QFocusEvent>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <cmath>

namespace velumar::toolkit {

namespace {

// The smallest a caption shrinks to before it is shortened.
constexpr double kSmallestCaption = 6.75;

}  // namespace

void Label::SetShrinkToFit(double minPoints)
{
    SetShrink(minPoints, false);
}

void Label::SetShrinkToOneLine(double minPoints)
{
    SetShrink(minPoints, true);
}

void Label::SetShrink(double minPoints, bool oneLine)
{
    baseFont_ = BaseFont();
    minPoints_ = minPoints;
    oneLine_ = oneLine;
    fittedDpi_ = 0;
    fittedText_.clear();
    Fit();
}

void Label::setText(const QString& text)
{
    QLabel::setText(text);
    Fit();
}

QRect Label::TextRect() const
{
    // As QLabel places plain text: a framed label without an indent of its
    // own keeps half an "x" clear of the frame.
    const int margin = this->margin();
    QRect box = contentsRect().adjusted(margin, margin, -margin, -margin);
    int indent = this->indent();
    if (indent < 0 && frameWidth() > 0)
        indent = fontMetrics().horizontalAdvance(u'x') / 2 - margin;
    if (indent > 0) {
        const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
        if (align & Qt::AlignLeft)
            box.setLeft(box.left() + indent);
        if (align & Qt::AlignRight)
            box.setRight(box.right() - indent);
        if (align & Qt::AlignTop)
            box.setTop(box.top() + indent);
        if (align & Qt::AlignBottom)
            box.setBottom(box.bottom() - indent);
    }
    return box;
}

void Label::Fit()
{
    if (minPoints_ <= 0 || fitting_)
        return;
    const int dpi = logicalDpiY();
    if (dpi == fittedDpi_ && contentsRect().size() == fittedBox_ && text() == fittedText_)
        return;
    const TextFit fit =
        FitText(text(), baseFont_, minPoints_, {TextRect(), alignment(), oneLine_}, this);
    const QFont& font = fit.font;
    const bool fits = fit.whole;
    const QString shown = fits ? QString() : ElidedLines(text(), font, this, TextRect(), oneLine_);
    // A text cut short shows whole in the tooltip, above the label's own hint.
    const QString tip =
        fits ? hint_ : (hint_.isEmpty() ? text() : text() + QStringLiteral("\n\n") + hint_);
    if (shown != shown_ || tip != toolTip()) {
        shown_ = shown;
        setToolTip(tip);
        update();
    }
    fittedText_ = text();
    fittedBox_ = contentsRect().size();
    fittedDpi_ = dpi;
    fittedFont_ = font;
    if (font != QLabel::font()) {
        fitting_ = true;
        QLabel::setFont(font);
        fitting_ = false;
    }
}

void Label::mousePressEvent(QMouseEvent* event)
{
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void Label::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is no new click.
    pressed_ = false;
    QLabel::mouseDoubleClickEvent(event);
    pressed_ = false;
}

void Label::mouseReleaseEvent(QMouseEvent* event)
{
    const bool click = pressed_ && event->button() == Qt::LeftButton &&
                       rect().contains(event->position().toPoint());
    pressed_ = false;
    QLabel::mouseReleaseEvent(event);
    if (click)
        emit clicked();  // last: the handler may close the window
}

void Label::resizeEvent(QResizeEvent* event)
{
    QLabel::resizeEvent(event);
    Fit();
}

void Label::changeEvent(QEvent* event)
{
    QLabel::changeEvent(event);
    if (event->type() != QEvent::FontChange || fitting_ || minPoints_ <= 0)
        return;
    // A font from outside (set by code, inherited, or ours again at a new
    // DPI) is the new base; while its size is still the fitted one, the
    // base keeps its own size.
    QFont base = font();
    if (base.pointSizeF() == fittedFont_.pointSizeF())
        base.setPointSizeF(baseFont_.pointSizeF());
    baseFont_ = base;
    fittedDpi_ = 0;
    Fit();
}

void Label::SetHint(const QString& hint)
{
    hint_ = hint;
    setToolTip(hint);
    fittedDpi_ = 0;  // the next fit sets the tooltip again
    Fit();
}

void Label::paintEvent(QPaintEvent* event)
{
    // Catches a text set through QLabel, which the fit does not see.
    Fit();
    if (shown_.isNull()) {
        QLabel::paintEvent(event);
        DrawFocusMark();
        return;
    }
    {
        // What QLabel draws for a plain text, with the shortened one.
        QPainter painter(this);
        drawFrame(&painter);
        const int flags =
            QStyle::visualAlignment(layoutDirection(), alignment()) | Qt::TextWordWrap;
        style()->drawItemText(&painter, TextRect(), flags, palette(), isEnabled(), shown_,
                              foregroundRole());
    }
    DrawFocusMark();
}

void Label::DrawFocusMark()
{
    if (button_ && hasFocus() && tabbedTo_) {
        // Drawn in the highlight colour: a hot spot on a picture has no text
        // to carry the style's own focus mark. Only a pupil who tabbed here
        // sees it; the window looks as ever to the mouse.
        QPainter painter(this);
        QPen pen(palette().color(QPalette::Highlight), 2, Qt::DotLine);
        painter.setPen(pen);
        painter.drawRect(rect().adjusted(1, 1, -1, -1));
    }
}

void Label::SetButton(bool tabStop)
{
    button_ = true;
    setFocusPolicy(tabStop ? Qt::TabFocus : Qt::NoFocus);
}

void Label::Press()
{
    if (button_)
        emit clicked();  // last: the handler may close the window
}

void Label::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool press = key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter;
    if (!button_ || focusPolicy() == Qt::NoFocus || !press ||
        event->modifiers() & ~Qt::KeypadModifier) {
        QLabel::keyPressEvent(event);
        return;
    }
    event->accept();
    // A held key is one press.
    if (!event->isAutoRepeat())
        Press();
}

void Label::focusInEvent(QFocusEvent* event)
{
    tabbedTo_ = event->reason() == Qt::TabFocusReason || event->reason() == Qt::BacktabFocusReason;
    QLabel::focusInEvent(event);
}

void Label::ScaleFonts(double factor)
{
    QFont scaled = BaseFont();
    scaled.setPointSizeF(scaled.pointSizeF() * factor);
    minPoints_ *= factor;
    fittedDpi_ = 0;
    // Set as the base, so that the fit starts over from the scaled size.
    fitting_ = true;
    QLabel::setFont(scaled);
    fitting_ = false;
    baseFont_ = scaled;
    Fit();
}

Label* MakeLabel(QWidget* parent, const QString& name, const QRect& rect, const QString& text,
                 const LabelLook& look)
{
    auto* label = new Label(parent);
    label->setObjectName(name);
    label->setGeometry(rect);
    label->setFont(look.font);
    if (look.color.isValid())
        SetTextColor(label, look.color);
    if (look.background.isValid())
        SetBackground(label, look.background);
    label->setAlignment(look.align | Qt::AlignTop);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (look.border) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
    }
    label->setText(text);
    if (!text.isEmpty()) {
        const bool oneLine = rect.height() < 2 * QFontMetrics(look.font).lineSpacing();
        if (oneLine)
            label->SetShrinkToOneLine(kSmallestCaption);
        else
            label->SetShrinkToFit(kSmallestCaption);
    }
    return label;
}

}  // namespace velumar::toolkit
