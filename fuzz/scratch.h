// A scratch folder for the fuzz targets that need real files: made once per
// process, removed at exit.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include "invariant.h"

#include <fcntl.h>
#include <unistd.h>

namespace fuzzing {

inline const QString& ScratchFolder()
{
    static const struct Scratch {
        QString path;
        Scratch()
        {
            char pattern[] = "/tmp/velumar-fuzz-XXXXXX";
            if (!::mkdtemp(pattern))
                Broken("mkdtemp");
            path = QString::fromLocal8Bit(pattern);
        }
        ~Scratch() { QDir(path).removeRecursively(); }
    } scratch;
    return scratch.path;
}

// Replaces the file at `path` with exactly `bytes`.
inline void WriteScratchFile(const QString& path, const QByteArray& bytes)
{
    const int fd =
        ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        Broken("open for writing");
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n =
            ::write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
        if (n <= 0)
            Broken("write");
        done += n;
    }
    ::close(fd);
}

}  // namespace fuzzing
