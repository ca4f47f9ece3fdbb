// Run as root by the package's postinst:
//   prepare-classroom FOLDER SAMPLES ACCOUNT
// ACCOUNT is the guard service's user, with a group of the same name (a name
// or a number each).
//
// On the first install it makes the guarded class folder: ACCOUNT:ACCOUNT
// 02770 with the sample tests and an empty results log, each 0660, so that
// the service and the teachers in its group read and write them and nobody
// else even enters the folder.
//
// An existing folder of the service's group that is closed to everyone else
// (the guarded folder of an earlier version, where the helper ran with the
// pupils' uids) is given to the service: the folder, its files and its
// .velumar-unfinished folder with the files in it, where they belong to root
// or to an account outside the group (a pupil's), become ACCOUNT:ACCOUNT; a
// teacher's own file stays his. Modes change only by what the new owner
// needs: read and write for a file, all three bits for a folder. Any other
// existing folder (an open 1777 one, a folder of another group) keeps its
// contents, owners and modes; only a missing log is created there, with the
// folder's group and its read and write bits.
//
// Teachers may write into the guarded folder and pupils into an open one, so
// no entry there is trusted: root never follows a link there, opens an entry
// only with O_NOFOLLOW and checks it is the same plain file or folder it saw,
// leaves alone a file with a second name (a hard link may point anywhere),
// and changes owners and modes only through the open descriptor.
// Exit status 0 when all is done, 1 with a message on stderr otherwise.
#include "testnames.h"

#include <QFile>

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr char kLogName[] = "Itog.mp3";
constexpr char kUnfinishedName[] = ".velumar-unfinished";
// More entries than a class folder ever holds; the walk stops there.
constexpr int kMaxEntries = 100'000;

int Fail(const std::string& what, int error = 0)
{
    if (error != 0)
        std::fprintf(stderr, "velumar: %s: %s\n", what.c_str(), std::strerror(error));
    else
        std::fprintf(stderr, "velumar: %s\n", what.c_str());
    return 1;
}

// A number, whole and in range; false otherwise.
bool Number(const std::string& text, unsigned long* value)
{
    char* end = nullptr;
    errno = 0;
    *value = std::strtoul(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && errno == 0 && *value < static_cast<uid_t>(-1);
}

struct Service {
    uid_t uid = 0;
    gid_t gid = 0;
    std::string name;
};

// The service's account and its group of the same name.
bool FindService(const std::string& account, Service* service)
{
    unsigned long number = 0;
    const struct passwd* user = getpwnam(account.c_str());
    if (user) {
        service->uid = user->pw_uid;
    } else if (Number(account, &number)) {
        service->uid = static_cast<uid_t>(number);
    } else {
        return false;
    }
    const struct group* group = getgrnam(account.c_str());
    if (group) {
        service->gid = group->gr_gid;
    } else if (Number(account, &number)) {
        service->gid = static_cast<gid_t>(number);
    } else {
        return false;
    }
    service->name = account;
    return service->uid != 0;
}

// A teacher: an account whose own group or one of whose groups is the
// service's. Root and the service itself are not asked.
bool InServiceGroup(uid_t uid, const Service& service)
{
    const struct passwd* user = getpwuid(uid);
    if (!user)
        return false;  // a removed account, or a bare number: nobody's teacher
    if (user->pw_gid == service.gid)
        return true;
    const struct group* group = getgrgid(service.gid);
    if (!group)
        return false;
    for (int i = 0; i < 10'000 && group->gr_mem && group->gr_mem[i]; ++i) {
        if (std::strcmp(group->gr_mem[i], user->pw_name) == 0)
            return true;
    }
    return false;
}

// The service's user and group and the mode, on a file just created (root's own file).
bool Hand(int fd, uid_t uid, gid_t gid, mode_t mode)
{
    return fchown(fd, uid, gid) == 0 && fchmod(fd, mode) == 0;
}

// Copies one sample test into the new folder; false with errno on failure.
bool CopySample(const std::string& from, int dir, const std::string& name, const Service& service)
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
    ok = ok && Hand(out, service.uid, service.gid, 0660);
    const int saved = errno;
    if (out >= 0 && close(out) != 0)
        ok = false;
    close(in);
    errno = saved;
    return ok;
}

// Gives one open file or folder to the service when it is root's or a
// pupil's (`always`: whoever's it is), adding what the owner needs to its
// mode; false with errno.
bool GiveToService(int fd, const struct stat& st, const Service& service, bool always = false)
{
    const bool keep = st.st_uid == service.uid ||
                      (!always && st.st_uid != 0 && InServiceGroup(st.st_uid, service));
    const mode_t need = S_ISDIR(st.st_mode) ? 0700 : 0600;
    if (keep)
        return true;
    // A change of owner may clear the setgid bit: the mode is set after it.
    return fchown(fd, service.uid, service.gid) == 0 &&
           fchmod(fd, (st.st_mode & 07777) | need) == 0;
}

// The entries of an open folder, "." and ".." left out.
bool Names(int dir, std::vector<std::string>* names)
{
    const int copy = dup(dir);
    if (copy < 0)
        return false;
    DIR* d = fdopendir(copy);
    if (!d) {
        close(copy);
        return false;
    }
    rewinddir(d);
    for (int i = 0; i < kMaxEntries; ++i) {
        errno = 0;
        const dirent* e = readdir(d);
        if (!e)
            break;
        const std::string name = e->d_name;
        if (name != "." && name != "..")
            names->push_back(name);
    }
    const int error = errno;
    closedir(d);
    errno = error;
    return error == 0;
}

// Opens `name` in `dir` without following a link, as the plain file or
// folder lstat saw there (anything else, a second name included: -1 with
// errno 0, to be left alone).
int OpenEntry(int dir, const std::string& name, struct stat* st)
{
    struct stat seen {};
    if (fstatat(dir, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0)
        return -1;
    const bool plain = S_ISREG(seen.st_mode) && seen.st_nlink == 1;
    if (S_ISREG(seen.st_mode) && !plain)
        std::fprintf(
            stderr,
            "velumar: у файла «%s» есть второе имя (жёсткая ссылка): он оставлен как есть\n",
            name.c_str());
    errno = 0;
    if (!plain && !S_ISDIR(seen.st_mode))
        return -1;
    const int flags = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC |
                      (S_ISDIR(seen.st_mode) ? O_DIRECTORY : 0);
    const int fd = openat(dir, name.c_str(), flags);
    if (fd < 0)
        return -1;
    if (fstat(fd, st) != 0 || st->st_ino != seen.st_ino || st->st_dev != seen.st_dev ||
        (st->st_mode & S_IFMT) != (seen.st_mode & S_IFMT) ||
        (!S_ISDIR(st->st_mode) && st->st_nlink != 1)) {
        close(fd);
        errno = 0;
        return -1;
    }
    return fd;
}

// The plain files of an open folder (and, at the top, its folder of
// unfinished tests with its files) given to the service. Other folders,
// links, pipes and files with a second name stay as they are.
bool GiveEntries(int dir, const Service& service, bool top, std::string* failed)
{
    std::vector<std::string> names;
    if (!Names(dir, &names)) {
        *failed = "список файлов";
        return false;
    }
    for (const std::string& name : names) {
        struct stat st {};
        const int fd = OpenEntry(dir, name, &st);
        if (fd < 0) {
            if (errno == 0 || errno == ENOENT || errno == ELOOP)
                continue;  // not ours to touch, or gone meanwhile
            *failed = name;
            return false;
        }
        bool ok = true;
        if (S_ISDIR(st.st_mode)) {
            if (top && name == kUnfinishedName)
                ok = GiveToService(fd, st, service) && GiveEntries(fd, service, false, failed);
        } else {
            ok = GiveToService(fd, st, service);
        }
        const int error = errno;
        close(fd);
        if (!ok) {
            if (failed->empty())
                *failed = name;
            errno = error;
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s FOLDER SAMPLES ACCOUNT\n", argv[0]);
        return 2;
    }
    std::setlocale(LC_MESSAGES, "");  // the system's words for errno, where it has them
    const std::string folder = argv[1], samples = argv[2], account = argv[3];
    const QStringList names = velumar::TestNamesIn(QFile::decodeName(samples.c_str()));
    Service service;
    if (!FindService(account, &service))
        return Fail("нет пользователя и группы " + account + ", или это root");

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
    // The guarded folder of an earlier version: the service's group, closed to others.
    const bool guarded = created || (st.st_gid == service.gid && (st.st_mode & 0007) == 0);

    if (created) {
        if (fchown(dir, service.uid, service.gid) != 0)
            return Fail("не удалось отдать папку класса " + folder + " службе " + account, errno);
        for (const QString& n : names) {
            const std::string name = QFile::encodeName(n).toStdString();
            if (!CopySample(samples + '/' + name, dir, name, service))
                return Fail("не удалось скопировать пример теста " + name + " в " + folder, errno);
        }
    } else if (guarded) {
        std::string failed;
        if (!GiveToService(dir, st, service, true) || fstat(dir, &st) != 0)
            return Fail("не удалось отдать папку класса " + folder + " службе " + account, errno);
        if (!GiveEntries(dir, service, true, &failed))
            return Fail(
                "не удалось отдать службе " + account + " файл «" + failed + "» в " + folder,
                errno);
    }

    // The log gets the folder's group and its read and write bits, as the
    // program gives a log it creates: 1777 gives 0666, a 2770 folder 0660.
    // In the guarded folder it is the service's own.
    const mode_t logMode = created ? 0660 : (st.st_mode & 0666);
    const uid_t logOwner = guarded ? service.uid : 0;
    const gid_t logGroup = created ? service.gid : st.st_gid;
    const int log =
        openat(dir, kLogName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (log >= 0) {
        if (!Hand(log, logOwner, logGroup, logMode) || close(log) != 0)
            return Fail(std::string("не удалось отдать журнал ") + kLogName + " классу", errno);
    } else if (errno != EEXIST) {
        return Fail(std::string("не удалось создать журнал ") + kLogName + " в " + folder, errno);
    }

    if (created && fchmod(dir, 02770) != 0)
        return Fail(
            "не удалось закрыть папку класса " + folder + " для всех, кроме службы " + account,
            errno);
    return 0;
}
