// velumar-guard: runs one test for the pupil's program, holding the test
// files and the results log of the class folder where the pupil cannot reach
// them. Installed setgid to the class group; speaks the protocol of
// protocol.h on its standard input and output.
#include "classfolder.h"
#include "foldertests.h"
#include "privileges.h"
#include "protocol.h"
#include "server.h"
#include "sessionrun.h"

#include <cstring>
#include <string>

#include <unistd.h>

#ifndef VELUMAR_GUARDED_DIR
#error "VELUMAR_GUARDED_DIR names the class folder"
#endif

using namespace velumar::guard;

#if defined(__SANITIZE_ADDRESS__)
#include <sys/auxv.h>
// A setgid process may not read its own /proc entries, which the leak check
// needs; in a sanitized build it would fail every privileged run at exit.
extern "C" const char* __lsan_default_options()
{
    return ::getauxval(AT_SECURE) != 0 ? "detect_leaks=0" : "";
}
#endif

namespace {

int Refuse(const std::string& why, int status)
{
    const std::string line = WriteReply(ErrorReply{ErrorCode::Internal, why}) + '\n';
    [[maybe_unused]] const ssize_t n = ::write(1, line.data(), line.size());
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    static const GroupAccess group;
    group.Lower();
    CleanProcess();

    const char* path = VELUMAR_GUARDED_DIR;
    if (argc == 3 && std::strcmp(argv[1], "--folder") == 0) {
        // Another folder only for a caller whom it gives nothing new.
        if (!MayChooseFolder())
            return Refuse("--folder is not for a pupil's program", 64);
        path = argv[2];
    } else if (argc != 1) {
        return Refuse("usage: velumar-guard [--folder DIR], requests on standard input", 64);
    }

    auto opened = ClassFolder::Open(path, group);
    if (const std::string* why = std::get_if<std::string>(&opened))
        return Refuse(*why, 1);
    const ClassFolder& folder = std::get<ClassFolder>(opened);
    FolderTests tests(folder, SessionRuns(folder));
    Server server(tests);
    return Serve(server, 0, 1);
}
