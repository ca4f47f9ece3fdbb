/*
 * Writes a file under a temporary name in the target's own folder and renames it over the target
 * at the end. The order is Open, then Write as often as needed, then Commit. fd_ and temp_ record
 * what is still held, and the destructor closes and unlinks by them.
 */
#include "besidefile.h"

#include "bytes.h"
#include "systemerror.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velumar::journal {

Beside::~Beside()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!temp_.isEmpty())
        ::unlink(QFile::encodeName(temp_).constData());
}

QString Beside::Open()
{
    const QFileInfo info(path_);
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QString name = info.dir().filePath(
            QStringLiteral(".%1.%2")
                .arg(info.fileName())
                .arg(QRandomGenerator::system()->generate(), 8, 16, QChar(u'0')));
        // O_EXCL makes a name already taken fail with EEXIST, the one error worth another random
        // name; others end the loop at once.
        fd_ = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC,
                     0666);
        if (fd_ >= 0) {
            temp_ = name;
            struct stat st {};
            // A file written over keeps who may read it.
            if (::stat(QFile::encodeName(path_).constData(), &st) == 0 && S_ISREG(st.st_mode))
                ::fchmod(fd_, st.st_mode & 07777);
            return {};
        }
        if (errno != EEXIST)
            break;
    }
    return Failed(errno);
}

QString Beside::Write(const char* data, qsizetype size)
{
    if (!bytes::WriteAll(fd_, data, size_t(size)))
        return Failed(errno);
    return {};
}

QString Beside::Commit()
{
    // The data must reach the disk before the rename exposes it. exchange clears fd_ even if close
    // fails, so the destructor does not close it twice.
    if (::fsync(fd_) != 0 || ::close(std::exchange(fd_, -1)) != 0)
        return Failed(errno);
    if (::rename(QFile::encodeName(temp_).constData(), QFile::encodeName(path_).constData()) != 0)
        return Failed(errno);
    // From here the destructor has nothing to unlink.
    temp_.clear();
    return {};
}

QString Beside::Failed(int error) const
{
    return QStringLiteral("Не удалось записать %1: %2").arg(path_, SystemErrorText(error));
}

}  // namespace velumar::journal
