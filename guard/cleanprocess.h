// What the service does to itself before it trusts anything: a clean
// process image, whoever started it and however.
#pragma once

namespace velumar::guard {

// Descriptors 0..2 open (on /dev/null when the starter closed one), the
// first `inherited` after them kept (the sockets systemd hands over), all
// others closed; the environment cleared but for a fixed PATH and locale;
// umask 007 so that what the service creates stays its group's; SIGPIPE
// ignored.
void CleanProcess(int inherited);

// One line on standard error and the exit status: for the reasons the
// service cannot start.
[[noreturn]] void Die(const char* what, int status);

}  // namespace velumar::guard
