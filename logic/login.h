// The login name of an account, as the system's account database has it.
#pragma once

#include <QString>

#include <sys/types.h>

namespace velumar {

// Empty when the system knows no name for `uid`.
QString LoginOf(uid_t uid);

}  // namespace velumar
