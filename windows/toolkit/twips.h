// Layouts are drawn in twips; 15 twips make one logical pixel (Qt scales
// logical pixels on high-DPI screens by itself).
#pragma once

#include <QRect>
#include <QSize>

namespace velumar::toolkit {

inline constexpr int kTwipsPerPixel = 15;
constexpr int Px(int twips)
{
    return (twips + kTwipsPerPixel / 2) / kTwipsPerPixel;
}
QRect Twips(int x, int y, int width, int height);
QSize TwipsSize(int width, int height);

}  // namespace velumar::toolkit
