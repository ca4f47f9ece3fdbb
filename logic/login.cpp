#include "login.h"

#include <cerrno>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace velumar {

QString LoginOf(uid_t uid)
{
    // As large as the system says an entry may be; a network directory's
    // entries can be larger than any fixed guess.
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    for (int round = 0; round < 4; ++round) {
        const int error = ::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found);
        if (error != ERANGE)
            break;
        buffer.resize(buffer.size() * 4);
    }
    if (found == nullptr || found->pw_name == nullptr || *found->pw_name == '\0')
        return QString();
    return QString::fromLocal8Bit(found->pw_name);
}

}  // namespace velumar
