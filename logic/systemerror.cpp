/*
 * Turns an errno value into a short Russian reason that a caller sets inside its own sentence. A
 * single switch does it with no state kept: codes that mean the same to the reader share one
 * phrase, and a code without a phrase falls through to a general one that names it.
 */
#include "systemerror.h"

#include <cerrno>
#include <cstring>

namespace velumar {

QString SystemErrorText(int error)
{
    switch (error) {
        case ENOENT:
            return QStringLiteral("нет такого файла или папки");
        case ENOTDIR:
            return QStringLiteral("часть пути — не папка");
        case EISDIR:
            return QStringLiteral("это папка, а не файл");
        case EACCES:
        case EPERM:
            return QStringLiteral("нет прав доступа");
        case EROFS:
            return QStringLiteral("диск открыт только для чтения");
        case ENOSPC:
        case EDQUOT:
            return QStringLiteral("на диске нет места");
        case EFBIG:
            return QStringLiteral("файл слишком большой");
        case ENAMETOOLONG:
            return QStringLiteral("слишком длинное имя");
        case ELOOP:
            return QStringLiteral("ссылки на папки замкнуты в круг");
        case EMFILE:
        case ENFILE:
            return QStringLiteral("открыто слишком много файлов");
        case ENOMEM:
            return QStringLiteral("не хватило памяти");
        case EIO:
            return QStringLiteral("ошибка ввода-вывода: диск или сеть неисправны");
        case EBUSY:
        case ETXTBSY:
            return QStringLiteral("файл занят");
        case EEXIST:
            return QStringLiteral("такой файл уже есть");
        case EXDEV:
            return QStringLiteral("файл нельзя перенести на другой диск");
        // Errors a network mount gives when its server is gone or the file handle has gone stale;
        // the reader is told of the folder, not the protocol.
        case ESTALE:
        case ENOTCONN:
        case EHOSTDOWN:
        case EHOSTUNREACH:
        case ETIMEDOUT:
            return QStringLiteral("сетевая папка недоступна");
        default: {
            // A glibc extension that returns null for a number it does not know, hence the "?".
            // EINVAL, for one, comes out as "ошибка системы EINVAL (код 22)".
            const char* name = ::strerrorname_np(error);
            return QStringLiteral("ошибка системы %1 (код %2)")
                .arg(QString::fromLatin1(name ? name : "?"))
                .arg(error);
        }
    }
}

}  // namespace velumar
