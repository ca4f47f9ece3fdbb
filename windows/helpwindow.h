// Help for pupils: how to answer.
#pragma once

#include "toolkit/window.h"

namespace velumar {

class HelpWindow final : public toolkit::Window {
    Q_OBJECT
public:
    HelpWindow();
};

}  // namespace velumar
