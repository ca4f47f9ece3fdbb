// Run as root by the package's postinst:
//   prepare-classroom FOLDER SAMPLES GROUP
// On the first install it makes the guarded classroom folder: root:GROUP
// 02770 with the sample tests and an empty results log, each root:GROUP 0660,
// so that the class group (teachers and the guard helper) reads and writes
// them and nobody else even enters the folder. An existing folder keeps its
// contents, owners and modes; only a missing log is created there, with the
// folder's group and its read and write bits. GROUP is a name or a number.
//
// Pupils may be able to write into an existing folder, so no entry in it is
// trusted: root never opens an existing entry there, never follows a link
// there (O_CREAT|O_EXCL fails on any entry, a dangling link included), and
// sets groups and modes only of what it has just created, through the open
// descriptor (fchown, fchmod), never by name.
// Exit status 0 when all is done, 1 with a message on stderr otherwise.
#include "testnames.h"

#include <QFile>

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr char kLogName[] = "Itog.mp3";

int Fail(const std::string& what, int error = 0)
{
    if (error != 0)
        std::fprintf(stderr, "velumar: %s: %s\n", what.c_str(), std::strerror(error));
    else
        std::fprintf(stderr, "velumar: %s\n", what.c_str());
    return 1;
}

// The group's id from its name or number; false when there is no such group.
bool GroupId(const std::string& group, gid_t* gid)
{
    if (const struct group* entry = getgrnam(group.c_str())) {
        *gid = entry->gr_gid;
        return true;
    }
    char* end = nullptr;
    errno = 0;
    const unsigned long number = std::strtoul(group.c_str(), &end, 10);
    if (group.empty() || *end != '\0' || errno != 0 || number >= static_cast<gid_t>(-1))
        return false;
    *gid = static_cast<gid_t>(number);
    return true;
}

// The class group and the mode, on a file just created (root's own file).
bool Hand(int fd, gid_t gid, mode_t mode)
{
    // The group first: a change of owner or group may clear the setgid bit.
    return fchown(fd, static_cast<uid_t>(-1), gid) == 0 && fchmod(fd, mode) == 0;
}

// Copies one sample test into the new folder; false with errno on failure.
bool CopySample(const std::string& from, int dir, const std::string& name, gid_t gid)
{
    const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out =
        openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    char buf[65536];
    while (ok) {
        const ssize_t n = read(in, buf, sizeof buf);
        if (n == 0)
            break;
        if (n < 0 && errno == EINTR)
            continue;
        ok = n > 0 && write(out, buf, static_cast<size_t>(n)) == n;
    }
    ok = ok && Hand(out, gid, 0660);
    const int saved = errno;
    if (out >= 0 && close(out) != 0)
        ok = false;
    close(in);
    errno = saved;
    return ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FOLDER SAMPLES GROUP\n", argv[0]);
        return 2;
    }
    std::setlocale(LC_MESSAGES, "");  // the system's words for errno, where it has them
    const std::string folder = argv[1], samples = argv[2], group = argv[3];
    const QStringList names = velumar::TestNamesIn(QFile::decodeName(samples.c_str()));
    gid_t gid = 0;
    if (!GroupId(group, &gid))
        return Fail("нет группы " + group);

    // Made private first, given to the class only once filled.
    if (names.isEmpty())
        return Fail("в " + samples + " нет примеров тестов");
    const bool created = mkdir(folder.c_str(), 0700) == 0;
    if (!created && errno != EEXIST)
        return Fail("не удалось создать папку класса " + folder, errno);
    // An administrator may make the folder a link to a shared mount; a link
    // someone else planted (the folder set in a public place) is not followed.
    struct stat link {};
    if (!created && lstat(folder.c_str(), &link) == 0 && S_ISLNK(link.st_mode) && link.st_uid != 0)
        return Fail("папка класса " + folder + " — ссылка, которую сделал не root; она не тронута");
    const int dir = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return Fail("не удалось открыть папку класса " + folder, errno);
    struct stat st {};
    if (fstat(dir, &st) != 0)
        return Fail("не удалось прочитать права папки класса " + folder, errno);

    if (created) {
        if (fchown(dir, static_cast<uid_t>(-1), gid) != 0)
            return Fail("не удалось отдать папку класса " + folder + " группе " + group, errno);
        for (const QString& n : names) {
            const std::string name = QFile::encodeName(n).toStdString();
            if (!CopySample(samples + '/' + name, dir, name, gid))
                return Fail("не удалось скопировать пример теста " + name + " в " + folder, errno);
        }
    }

    // The log gets the folder's group and its read and write bits, as the
    // program gives a log it creates: 1777 gives 0666, a 2770 folder 0660.
    const mode_t logMode = created ? 0660 : (st.st_mode & 0666);
    const gid_t logGroup = created ? gid : st.st_gid;
    const int log =
        openat(dir, kLogName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (log >= 0) {
        if (!Hand(log, logGroup, logMode) || close(log) != 0)
            return Fail(std::string("не удалось отдать журнал ") + kLogName + " классу", errno);
    } else if (errno != EEXIST) {
        return Fail(std::string("не удалось создать журнал ") + kLogName + " в " + folder, errno);
    }

    if (created && fchmod(dir, 02770) != 0)
        return Fail(
            "не удалось закрыть папку класса " + folder + " для всех, кроме группы " + group,
            errno);
    return 0;
}
