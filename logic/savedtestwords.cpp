// What a failed call on a saved test's file means, in words a teacher
// understands: the errno in, a sentence out.
#include "savedtestparts.h"

#include <cerrno>

namespace velumar::saved {

SavedTestProblem FromErrno(int error, Kind fallback, const QString& doing)
{
    switch (error) {
        case ENOENT:
            return Problem(Kind::Missing, QStringLiteral("сохранённого теста нет"), error);
        case ELOOP:
        case ENOTDIR:
        case EISDIR:
        case ENXIO:
            return Problem(
                Kind::NotAFile,
                QStringLiteral("на месте сохранённого теста ссылка, папка или канал, а не файл"),
                error);
        case EROFS:
            return Problem(
                fallback,
                QStringLiteral("%1: диск папки класса открыт только для чтения").arg(doing), error);
        case EACCES:
        case EPERM:
            return Problem(fallback, QStringLiteral("%1: нет прав на папку класса").arg(doing),
                           error);
        case ENOSPC:
        case EDQUOT:
            return Problem(fallback, QStringLiteral("%1: на диске нет места").arg(doing), error);
        case EIO:
            return Problem(
                fallback, QStringLiteral("%1: ошибка диска (код %2)").arg(doing).arg(error), error);
        default:
            return Problem(fallback, QStringLiteral("%1: ошибка (код %2)").arg(doing).arg(error),
                           error);
    }
}

}  // namespace velumar::saved

namespace velumar {

SavedTestProblem NotSavedProblem(int error)
{
    // A vanished temporary file says nothing to the pupil: the disk failed.
    const int cause = error == 0 || error == ENOENT ? EIO : error;
    return saved::FromErrno(cause, SavedTestProblem::Kind::WriteFailed,
                            QStringLiteral("ход теста не сохранён"));
}

}  // namespace velumar
