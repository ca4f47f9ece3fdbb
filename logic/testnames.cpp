#include "testnames.h"

#include <QDir>

namespace velumar {

bool IsTestFileName(const QString& name)
{
    return !name.isEmpty() && !name.contains(u'.');
}

QStringList TestNamesIn(const QString& folder)
{
    QStringList names =
        QDir(folder).entryList(QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    names.removeIf([](const QString& name) { return !IsTestFileName(name); });
    return names;
}

}  // namespace velumar
