// Велумар: shows the test list and runs until the results window ends it.
#include "program.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    // Decided by how the computer is set up, never by anything the pupil
    // passes; the helper starts while the window system does.
    std::optional<velumar::GuardLaunch> guard = velumar::LaunchGuardIfInForce();
    QApplication app(argc, argv);
    velumar::Program program(std::move(guard));
    return app.exec();
}
