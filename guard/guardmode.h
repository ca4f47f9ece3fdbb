// Which mode the pupil's program runs in: decided by how the computer is set
// up, never by anything the pupil passes.
#pragma once

#include <QString>

namespace velumar {

struct GuardSetup {
    QString folder;   // the class folder the helper serves
    QString program;  // the helper
};

// The package's class folder and helper, fixed when the program was built.
GuardSetup InstalledGuard();

// The guarded mode is in force when the class folder exists, this account
// cannot read it (it is not in the class group), and the helper is
// installed. Otherwise the program runs in the open mode, in the folder it
// was started in.
bool GuardInForce(const GuardSetup& setup);

}  // namespace velumar
