#include "textfit.h"

#include <QFontMetricsF>

#include <cmath>

namespace velumar::toolkit {

namespace {

constexpr double kSizeStep = 0.75;

}  // namespace

int OneLineWidth(const QString& text, const QFont& font, QPaintDevice* device)
{
    // A space to spare: what stands beside a caption keeps clear of it.
    return static_cast<int>(std::ceil(QFontMetricsF(font, device).horizontalAdvance(text + u' ')));
}

bool ShowsWhole(const QString& text, const QFont& font, const TextBox& box, QPaintDevice* device)
{
    const QFontMetricsF metrics(font, device);
    if (box.oneLine)
        return !text.contains(u'\n') && OneLineWidth(text, font, device) <= box.rect.width();
    const int flags = Qt::TextWordWrap | static_cast<int>(box.align);
    const QRectF needed = metrics.boundingRect(box.rect, flags, text);
    // One line always shows, even when the box is a little lower than the font.
    const bool oneLine = needed.height() < 1.5 * metrics.lineSpacing();
    return (oneLine || needed.height() <= box.rect.height()) && needed.width() <= box.rect.width();
}

TextFit FitText(const QString& text, const QFont& base, double minPoints, const TextBox& box,
                QPaintDevice* device)
{
    TextFit fit{base, false};
    for (;;) {
        fit.whole = ShowsWhole(text, fit.font, box, device);
        const double smaller = fit.font.pointSizeF() - kSizeStep;
        if (fit.whole || smaller < minPoints)
            return fit;
        fit.font.setPointSizeF(smaller);
    }
}

int WholeStart(const QString& text, const QFont& font, const TextBox& box, QPaintDevice* device)
{
    const auto size = static_cast<int>(text.size());
    if (ShowsWhole(text, font, box, device))
        return size;
    // Invariant: the first `fits` characters show whole, the first `cut` do not.
    int fits = 0;
    int cut = size;
    while (cut - fits > 1) {
        const int middle = fits + (cut - fits) / 2;
        if (ShowsWhole(text.left(middle), font, box, device))
            fits = middle;
        else
            cut = middle;
    }
    return fits;
}

}  // namespace velumar::toolkit
