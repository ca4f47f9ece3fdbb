// What the program sets up before its event loop: the same for the pupil's
// program and for the start-up measurement.
#pragma once

#include "guardmode.h"
#include "pupilwindows.h"

#include <QTranslator>

namespace velumar {

class Program {
public:
    // Needs the QApplication to exist. Shows the test list, in the guarded
    // mode when `guard` holds the helper (started before the QApplication,
    // so that both start at once).
    explicit Program(std::optional<GuardLaunch> guard = LaunchGuardIfInForce());
    PupilWindows& road() { return road_; }

private:
    QTranslator qtTexts_;
    PupilWindows road_;
};

}  // namespace velumar
