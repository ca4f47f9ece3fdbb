// The memo for the teacher.
#pragma once

#include "toolkit/window.h"

namespace velumar {

class TeacherMemo final : public toolkit::Window {
    Q_OBJECT
public:
    TeacherMemo();
};

}  // namespace velumar
