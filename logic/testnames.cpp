#include "testnames.h"

#include "testfile.h"

#include <QDir>

namespace velumar {

bool IsTestFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'.');
}

QStringList TestNamesIn(const QString& folder)
{
    const QDir dir(folder);
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    // Only what the loader will open: a FIFO, or a link to one, is left out too.
    names.removeIf([&dir](const QString& name) {
        return !IsTestFileName(name) || !IsRegularFile(dir.filePath(name));
    });
    return names;
}

}  // namespace velumar
