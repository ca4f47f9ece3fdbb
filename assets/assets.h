#pragma once

#include <QCursor>
#include <QIcon>

// The program's own pictures. The SVG paths are Qt resource paths, for the
// picture module (pictures.h); the pictures are drawn to fill their areas exactly.
namespace velumar::assets {

// 32 x 32 pointing hand for every clickable label; hot spot on the fingertip (12, 1).
QCursor HandCursor();

// The test window's icon, drawn for 32 x 32 and readable from 16 to 48 and up.
QIcon TestWindowIcon();

// About window emblem, 123 x 118.
inline constexpr char kEmblem[] = ":/velumar/emblem.svg";
// Help window picture, 192 x 191; animated, its widget plays it by itself.
inline constexpr char kHelpAnimation[] = ":/velumar/help-animation.svg";
// Results window picture, 470 x 414; the face lies under the exit hot spot.
inline constexpr char kFarewell[] = ":/velumar/farewell.svg";

}  // namespace velumar::assets
