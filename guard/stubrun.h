// Stands in for the test session until the helper runs real tests: opens
// and reads the file, then refuses to go on.
#pragma once

#include "server.h"

namespace velumar::guard {

std::variant<std::unique_ptr<Run>, ErrorReply> MakeRun(int fd, const std::string& name);

}  // namespace velumar::guard
