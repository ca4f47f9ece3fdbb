// Every colour of the windows, named once.
#pragma once

#include <QColor>

namespace velumar::palette {

// The named system colours of the layouts, fixed so that every desktop
// theme shows the windows alike.
inline constexpr QRgb ButtonFace = 0xF0F0F0;
inline constexpr QRgb ButtonText = 0x000000;
inline constexpr QRgb Light3D = 0xE3E3E3;
inline constexpr QRgb Menu = 0xF0F0F0;
inline constexpr QRgb ActiveTitle = 0x0A246A;
inline constexpr QRgb AppWorkspace = 0xABABAB;

// The program's own colours.
inline constexpr QRgb Black = 0x000000;
inline constexpr QRgb White = 0xFFFFFF;
inline constexpr QRgb Red = 0xFF0000;
inline constexpr QRgb Yellow = 0xFFFF00;
inline constexpr QRgb Maroon = 0x800000;
inline constexpr QRgb Purple = 0x800080;
inline constexpr QRgb DarkPurple = 0x400040;
inline constexpr QRgb Blue = 0x0000FF;
inline constexpr QRgb FrameBlue = 0x0000C0;
inline constexpr QRgb Navy = 0x000080;
inline constexpr QRgb AnswerGreen = 0x00C000;

}  // namespace velumar::palette
