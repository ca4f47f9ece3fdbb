/*
 * Converts each twip value to pixels on its own, rounding: 100 becomes 7.
 */
#include "twips.h"

namespace velumar::toolkit {

QRect Twips(int x, int y, int width, int height)
{
    return QRect(Px(x), Px(y), Px(width), Px(height));
}

QSize TwipsSize(int width, int height)
{
    return QSize(Px(width), Px(height));
}

}  // namespace velumar::toolkit
