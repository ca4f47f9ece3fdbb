/*
 * Replaces a file through QSaveFile, which writes a temporary file and renames it over the target
 * at commit. The old file and its folder are examined first, then group and permissions are set on
 * the still open temporary file, so the new content never appears under its name with the wrong
 * ones. Any return before commit drops the temporary file.
 */
#include "savefile.h"

#include "russian.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <sys/stat.h>
#include <unistd.h>

namespace editor {

QString WriteWhole(const QString& path, const QByteArray& bytes)
{
    const QFileInfo info(path);
    const QString name = velumar::Quoted(info.fileName());
    struct stat old {};
    const bool existed = ::stat(QFile::encodeName(path).constData(), &old) == 0;
    if (existed && !S_ISREG(old.st_mode))
        return QStringLiteral("%1 — не обычный файл, сохранить в него тест нельзя.").arg(name);
    struct stat folder {};
    const bool folderKnown =
        ::stat(QFile::encodeName(info.absolutePath()).constData(), &folder) == 0;

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return QStringLiteral(
                   "Не удалось сохранить %1: %2. Проверьте, что папка есть и в неё "
                   "можно писать.")
            .arg(name, file.errorString());
    }
    const int fd = static_cast<int>(file.handle());
    // The group is changed before the mode, so the old group bits are not granted to some other
    // group meanwhile.
    if (existed) {
        // The helper of a guarded folder reads tests through their group.
        if (::fchown(fd, static_cast<uid_t>(-1), old.st_gid) != 0) {
            file.cancelWriting();
            return QStringLiteral(
                       "Не удалось сохранить %1 с прежней группой файла: у вас нет "
                       "на это прав.")
                .arg(name);
        }
        ::fchmod(fd, old.st_mode & 0777);
    } else if (folderKnown && (folder.st_mode & S_ISGID)) {
        // A folder with mode 2750 gives 0640: execute bits and all rights of others are masked
        // out, and the owner can read and write in any case.
        if (::fchown(fd, static_cast<uid_t>(-1), folder.st_gid) == 0)
            ::fchmod(fd, (folder.st_mode & 0770 & 0666) | S_IRUSR | S_IWUSR);
    }
    // A short write skips commit, so the rename doesn't happen.
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        return QStringLiteral("Не удалось сохранить %1: %2. Прежний файл не тронут.")
            .arg(name, file.errorString());
    }
    return {};
}

}  // namespace editor
