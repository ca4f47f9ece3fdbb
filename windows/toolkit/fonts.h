// The one face of the layouts, in the sizes they ask for.
#pragma once

#include <QFont>

namespace velumar::toolkit {

// "MS Sans Serif" where it is installed, else a free sans-serif face with
// Cyrillic that is.
QFont Font(double points, bool bold = false, bool underline = false);
// What a control without a size of its own shows: 8 pt, regular.
QFont DefaultFont();

}  // namespace velumar::toolkit
