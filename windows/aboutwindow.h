// The About window.
#pragma once

#include "toolkit/window.h"

namespace velumar {

class AboutWindow final : public toolkit::Window {
    Q_OBJECT
public:
    AboutWindow();
};

}  // namespace velumar
