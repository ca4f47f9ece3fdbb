/*
 * Builds the small set of widgets, windows and modal boxes that forms are assembled from, with
 * layout units and fonts that do not depend on the desktop. Sizes enter as twips and become pixels
 * once, at creation. Widgets report what the user did through signals, emitted last because a
 * handler may close the window. The label refits its font through one cached routine reached from
 * text, size, font and paint events, so state flags keep that routine from re-entering itself. A
 * window's frame description is kept for its lifetime and decides its flags, its size policy and
 * whether a close request is obeyed.
 */
#include "toolkit.h"

#include "loader.h"

#include <QCloseEvent>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QInputDialog>
#include <QItemSelectionModel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QSvgWidget>
#include <qdrawutil.h>

#include <algorithm>
#include <cmath>

namespace Toolkit {

// Each number is rounded to the nearest pixel by itself, so 7 twips give 0 and 8 give 1. A right
// edge is therefore the sum of two roundings: x 8 with width 8 ends at pixel 2, while 16 twips
// alone would give 1.
QRect Twips(int x, int y, int width, int height)
{
    return QRect(Px(x), Px(y), Px(width), Px(height));
}

QSize TwipsSize(int width, int height)
{
    return QSize(Px(width), Px(height));
}

namespace {

// The layouts' own face. Where it is missing, the first installed stand-in is
// made its substitute, found once: otherwise every new font would search the
// system's fallbacks for the missing face again.
const QString& Face()
{
    // Initialised on the first call, so the first font must be asked for after the application
    // object exists: the font database needs it.
    static const QString own = [] {
        const QString name = QStringLiteral("MS Sans Serif");
        // The plain list: asking for each face by name would run the system's
        // alias rules once a face.
        QStringList installed = QFontDatabase::families();
        // The foundry suffix has to go, or a family listed as "Arial [Monotype]" would not match
        // the plain name searched for below.
        for (QString& family : installed)
            family = family.section(QStringLiteral(" ["), 0, 0);  // "Face [Foundry]"
        const auto has = [&installed](const QString& family) {
            return installed.contains(family, Qt::CaseInsensitive);
        };
        if (has(name))
            return name;
        // Of the free faces with Cyrillic, the Arial-wide ones keep the texts
        // inside their boxes; DejaVu Sans (wider) is on every desktop.
        const QStringList standIns = {
            QStringLiteral("Microsoft Sans Serif"), QStringLiteral("Arial"),
            QStringLiteral("Liberation Sans"),      QStringLiteral("Arimo"),
            QStringLiteral("Nimbus Sans"),          QStringLiteral("DejaVu Sans")};
        for (const QString& family : standIns) {
            if (has(family)) {
                QFont::insertSubstitution(name, family);
                break;
            }
        }
        return name;
    }();
    return own;
}

}  // namespace

QFont Font(double points, bool bold, bool underline)
{
    QFont font;
    font.setFamily(Face());
    font.setStyleHint(QFont::SansSerif);
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setUnderline(underline);
    return font;
}

QFont DefaultFont()
{
    return Font(8);
}

void SetTextColor(QWidget* widget, const QColor& color)
{
    // Starts from the widget's present palette so that its other colours stay. Labels draw with
    // WindowText, lists and edit fields with Text, so both are set.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    widget->setPalette(palette);
}

void SetBackground(QWidget* widget, const QColor& color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Window, color);
    palette.setColor(QPalette::Base, color);
    widget->setPalette(palette);
    // Without this a plain child widget lets its parent show through, whatever its palette says.
    widget->setAutoFillBackground(true);
}

// --- Label -----------------------------------------------------------------

void Label::SetShrinkToFit(double minPoints)
{
    // The present font becomes the upper limit, so set the label's font first. On a label already
    // shrunk, a second call takes the shrunk size as the new base.
    baseFont_ = font();
    minPoints_ = minPoints;
    // No screen has a DPI of 0, so this voids the cached fit and makes Fit() measure again.
    fittedDpi_ = 0;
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
    // A negative indent is Qt's "automatic". With an "x" 6 pixels wide and no margin it becomes 3.
    if (indent < 0 && frameWidth() > 0)
        indent = fontMetrics().horizontalAdvance(u'x') / 2 - margin;
    if (indent > 0) {
        // Resolves the alignment for right-to-left layouts first, so that the indent is taken from
        // the side the text really starts at.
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

// Finds the largest size that fits, starting from the base font each time so that a shorter text
// or a bigger box lets the font grow back. Sizes go down by 0.75 pt: from 8 with a minimum of 6 it
// tries 8, 7.25 and 6.5, and stops there because 5.75 is too small. If even that does not fit, the
// smallest size tried is kept.
void Label::Fit()
{
    if (minPoints_ <= 0 || fitting_)
        return;
    const int dpi = logicalDpiY();
    // Painting calls this every time, so an unchanged label must leave here without measuring. The
    // font is not part of the key; whoever changes it has to zero fittedDpi_.
    if (dpi == fittedDpi_ && contentsRect().size() == fittedBox_ && text() == fittedText_)
        return;
    const QRectF box = TextRect();
    const int flags = Qt::TextWordWrap | static_cast<int>(alignment());
    QFont font = baseFont_;
    for (;;) {
        // Measured on the label itself: its DPI is the one its painter uses.
        const QFontMetricsF metrics(font, this);
        const QRectF needed = metrics.boundingRect(box, flags, text());
        // One line always shows, even when the box is a little lower than the font.
        const bool oneLine = needed.height() < 1.5 * metrics.lineSpacing();
        const bool fits = (oneLine || needed.height() <= box.height()) &&
                          needed.width() <= box.width();
        const double smaller = font.pointSizeF() - 0.75;
        if (fits || smaller < minPoints_)
            break;
        font.setPointSizeF(smaller);
    }
    fittedText_ = text();
    fittedBox_ = contentsRect().size();
    fittedDpi_ = dpi;
    fittedFont_ = font;
    if (font != QLabel::font()) {
        // setFont() delivers a FontChange at once; the flag stops changeEvent() from taking the
        // fitted font for a new base.
        fitting_ = true;
        QLabel::setFont(font);
        fitting_ = false;
    }
}

void Label::mousePressEvent(QMouseEvent* event)
{
    // Pressing another button while the left one is held clears the flag, so that click is
    // dropped.
    pressed_ = event->button() == Qt::LeftButton;
    QLabel::mousePressEvent(event);
}

void Label::mouseDoubleClickEvent(QMouseEvent* event)
{
    // The second press of a double click is no new click.
    pressed_ = false;
    QLabel::mouseDoubleClickEvent(event);
    // Qt's default double-click handler calls mousePressEvent(), which has just set the flag
    // again. Left set, the second release would count as another click.
    pressed_ = false;
}

void Label::mouseReleaseEvent(QMouseEvent* event)
{
    // Decided before the flag is cleared. A release outside the label does not count, so a press
    // can be called off by dragging away.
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
    // Example: a base of 12 pt shrunk to 9 is made bold from outside. The new font arrives as 9
    // bold, and the base becomes 12 bold, not 9.
    if (base.pointSizeF() == fittedFont_.pointSizeF())
        base.setPointSizeF(baseFont_.pointSizeF());
    baseFont_ = base;
    fittedDpi_ = 0;
    Fit();
}

void Label::paintEvent(QPaintEvent* event)
{
    // Catches a text set through QLabel, which the fit does not see.
    Fit();
    QLabel::paintEvent(event);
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
    // Must come before the text is set: Qt's automatic detection could otherwise take a text with
    // angle brackets for markup, and Fit() measures plain text.
    label->setTextFormat(Qt::PlainText);
    if (look.border) {
        label->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        label->setLineWidth(1);
    }
    label->setText(text);
    return label;
}

QSvgWidget* MakePicture(QWidget* parent, const QString& name, const QRect& rect,
                        const QString& resource)
{
    auto* picture = new QSvgWidget(resource, parent);
    picture->setObjectName(name);
    picture->setGeometry(rect);
    return picture;
}

// --- FileList --------------------------------------------------------------

FileList::FileList(QWidget* parent) : QListWidget(parent)
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

// Reads the folder once per call, so later changes on disk need another call. Refilling drops the
// selection, and FileName() is empty until an entry is chosen.
void FileList::SetPath(const QString& folder)
{
    path_ = folder;
    clear();
    addItems(Модуль1::TestNamesIn(folder));
}

QString FileList::FileName() const
{
    const QList<QListWidgetItem*> selected = selectedItems();
    return selected.isEmpty() ? QString() : selected.first()->text();
}

void FileList::mouseDoubleClickEvent(QMouseEvent* event)
{
    QListWidget::mouseDoubleClickEvent(event);
    // Also sent for a double click on the empty area below the entries, so a receiver has to check
    // FileName().
    if (event->button() == Qt::LeftButton)
        emit DblClick();
}

void FileList::focusInEvent(QFocusEvent* event)
{
    QListWidget::focusInEvent(event);
    // Qt marks an entry as current on focus; unselected, it would look
    // chosen while Enter does nothing.
    if (selectedItems().isEmpty())
        selectionModel()->clearCurrentIndex();
}

void FileList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        // Sent whether or not an entry is selected; the receiver has to check FileName(). The base
        // class does not see the key.
        emit KeyPress(13);
        return;
    }
    // The first arrow press selects the entry under the focus frame instead
    // of skipping past it.
    if ((event->key() == Qt::Key_Up || event->key() == Qt::Key_Down) && count() > 0 &&
        selectedItems().isEmpty()) {
        // focusInEvent() clears an unselected current entry, which makes currentRow() -1; the
        // first arrow, up or down, then selects the top entry.
        const int row = currentRow() < 0 ? 0 : currentRow();
        setCurrentRow(row, QItemSelectionModel::ClearAndSelect);
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

// --- Shape -----------------------------------------------------------------

Shape::Shape(QWidget* parent, const QColor& fill) : QWidget(parent), fill_(fill)
{
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

void Shape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 1 wide is centred on its path, so half a pixel of inset keeps the border inside the
    // widget. A shape of 100 by 20 gives a box of 99 by 19 and a corner radius of 4.75.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = std::min(box.width(), box.height()) / 4.0;
    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(fill_);
    painter.drawRoundedRect(box, radius, radius);
}

// --- Frame -----------------------------------------------------------------

Frame::Frame(const QString& caption, QWidget* parent) : QGroupBox(caption, parent) {}

void Frame::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    const int top = metrics.height() / 2;
    qDrawShadeRect(&painter, 0, top, width(), height() - top, palette(), true, 1, 0);
    if (title().isEmpty())
        return;
    const int gap = metrics.horizontalAdvance(u' ');
    const QRect caption(2 * gap, 0, metrics.horizontalAdvance(title()) + 2 * gap, metrics.height());
    // Wipes the border behind the caption, with one space of room on either side, so it has to
    // come after the border and before the text.
    painter.fillRect(caption, palette().color(QPalette::Window));
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(caption, Qt::AlignCenter | Qt::TextSingleLine, title());
}

// --- ProgressBar -----------------------------------------------------------

namespace {
// The base bar holds whole numbers only; mapping onto this many steps lets fractional values still
// move it.
constexpr int kBarSteps = 10000;
}

ProgressBar::ProgressBar(QWidget* parent) : QProgressBar(parent)
{
    setRange(0, kBarSteps);
    setTextVisible(false);
    Update();
}

void ProgressBar::SetMin(float value)
{
    min_ = value;
    Update();
}

void ProgressBar::SetMax(float value)
{
    max_ = value;
    Update();
}

void ProgressBar::SetValue(float value)
{
    value_ = value;
    Update();
}

// Called after every setter. The value is stored as given and limited only here, so minimum,
// maximum and value may be set in any order. With 0, 40 and 13 the share is 0.325 and the bar
// stands at 3250. A range that is empty or reversed shows an empty bar, which also avoids dividing
// by zero.
void ProgressBar::Update()
{
    double share = 0;
    if (max_ > min_)
        share = std::clamp((static_cast<double>(value_) - min_) / (max_ - min_), 0.0, 1.0);
    QProgressBar::setValue(static_cast<int>(std::lround(share * kBarSteps)));
}

// --- Window ----------------------------------------------------------------

namespace {

Qt::WindowFlags FlagsOf(const WindowFrame& frame)
{
    const bool tool = frame.border == Border::FixedTool || frame.border == Border::SizableTool;
    // A tool window is what window managers keep out of the taskbar.
    Qt::WindowFlags flags = (tool || !frame.inTaskbar) ? Qt::Tool : Qt::Window;
    // A borderless window has no title bar, so its `boxes` setting has no effect.
    if (frame.border == Border::None)
        return flags | Qt::FramelessWindowHint;
    // The customize hint switches off the default title buttons; the close button appears only
    // when asked for below.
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
    // Windows must be created with new, and a plain pointer to one dangles after it closes. Hold a
    // QPointer or listen for closed().
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(frame.caption);
    setFont(DefaultFont());
    SetClientSize(TwipsSize(frame.clientTwips.width(), frame.clientTwips.height()));
}

void Window::SetClientSize(QSize pixels, int extraHeight)
{
    const QSize size(pixels.width(), pixels.height() + extraHeight);
    if (Fixed(frame_.border))
        setFixedSize(size);
    else
        resize(size);
}

void Window::ShowWindow()
{
    // Centres on the first showing only, so a window the user has moved stays where it is when
    // brought forward again.
    if (!placed_ && frame_.placement == Placement::CenterScreen) {
        if (const QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.center() - QPoint(width() / 2, height() / 2));
        }
    }
    placed_ = true;
    show();
    raise();
    activateWindow();
}

void Window::CloseByProgram()
{
    // Has to be set before close(), which runs closeEvent() before it returns.
    programCloses_ = true;
    close();
}

// Every close request ends up here, from the title bar and the keyboard as well as from the
// program. A refused one leaves the window open and emits nothing.
void Window::closeEvent(QCloseEvent* event)
{
    if (!frame_.pupilMayClose && !programCloses_) {
        event->ignore();
        return;
    }
    programCloses_ = false;
    // Set before the signal so that handlers already see IsClosed() as true; Qt deletes the window
    // later, from its event loop.
    closed_ = true;
    event->accept();
    emit closed();
}

// --- Modal boxes -----------------------------------------------------------

QString ModalDialogs::InputBox(const QString& prompt, const QString& title,
                               const QString& defaultText)
{
    QInputDialog box;
    box.setWindowTitle(title);
    box.setLabelText(prompt);
    box.setInputMode(QInputDialog::TextInput);
    box.setTextValue(defaultText);
    box.setOkButtonText(QStringLiteral("ОК"));
    box.setCancelButtonText(QStringLiteral("Отмена"));
    // Cancelling and confirming an empty field both give a text for which isEmpty() is true, so
    // callers cannot tell them apart that way.
    if (box.exec() != QDialog::Accepted)
        return QString();
    return box.textValue();
}

void ModalDialogs::MessageBox(const QString& text, const QString& title)
{
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
    box.button(QMessageBox::Ok)->setText(QStringLiteral("ОК"));
    // Holds up the caller until the box is closed, but runs an event loop of its own: timers and
    // other events are still handled meanwhile.
    box.exec();
}

}  // namespace Toolkit
