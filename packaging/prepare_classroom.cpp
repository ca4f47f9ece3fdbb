// Run as root by the package's postinst:
//   prepare-classroom FOLDER SAMPLES
// On the first install it makes the classroom folder with the sample tests in
// it and opens it to every pupil (1777); an existing folder keeps its contents
// and its modes. In both cases it creates the results log if there is none.
//
// Pupils can write into that folder, so no entry in it is trusted: root never
// opens an existing entry there, never follows a link there (O_CREAT|O_EXCL
// fails on any entry, a dangling link included), and sets the mode only of what
// it has just created, through the open descriptor (fchmod), never by name.
// Exit status 0 when all is done, 1 with a message on stderr otherwise.
#include "testnames.h"

#include <QFile>

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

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

// Copies one sample test into the new folder; false with errno on failure.
bool CopySample(const std::string& from, int dir, const std::string& name)
{
    const int in = open(from.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        return false;
    const int out = openat(dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                           0600);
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
    ok = ok && fchmod(out, 0644) == 0;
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
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s FOLDER SAMPLES\n", argv[0]);
        return 2;
    }
    std::setlocale(LC_MESSAGES, "");  // the system's words for errno, where it has them
    const std::string folder = argv[1], samples = argv[2];
    const QStringList names = velumar::TestNamesIn(QFile::decodeName(samples.c_str()));

    // Made private first, opened to the class only once filled.
    if (names.isEmpty())
        return Fail("в " + samples + " нет примеров тестов");
    const bool created = mkdir(folder.c_str(), 0755) == 0;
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
        for (const QString& n : names) {
            const std::string name = QFile::encodeName(n).toStdString();
            if (!CopySample(samples + '/' + name, dir, name))
                return Fail("не удалось скопировать пример теста " + name + " в " + folder, errno);
        }
    }

    // The log gets the folder's own read and write bits, as the program gives
    // a log it creates: 1777 gives 0666, a 2770 group folder 0660.
    const mode_t logMode = created ? 0666 : (st.st_mode & 0666);
    const int log = openat(dir, kLogName, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (log >= 0) {
        if (fchmod(log, logMode) != 0 || close(log) != 0)
            return Fail(std::string("не удалось открыть журнал ") + kLogName + " ученикам", errno);
    } else if (errno != EEXIST) {
        return Fail(std::string("не удалось создать журнал ") + kLogName + " в " + folder, errno);
    }

    if (created && fchmod(dir, 01777) != 0)
        return Fail("не удалось открыть папку класса " + folder + " ученикам", errno);
    return 0;
}
