#include "testnames.h"

#include "bytes.h"
#include "testfile.h"

#include <QCollator>
#include <QDir>
#include <QFile>
#include <QLocale>

#include <algorithm>

namespace velumar {

bool IsTestFileName(const QString& name)
{
    return bytes::IsTestName(QFile::encodeName(name).toStdString());
}

QStringList TestNamesIn(const QString& folder)
{
    const QDir dir(folder);
    QStringList names = dir.entryList(QDir::Files | QDir::Hidden, QDir::Unsorted);
    // Only what the loader will open: a FIFO, or a link to one, is left out too.
    names.removeIf([&dir](const QString& name) {
        return !IsTestFileName(name) || !IsRegularFile(dir.filePath(name));
    });
    SortTestNames(names);
    return names;
}

void SortTestNames(QStringList& names)
{
    // As a Russian file manager sorts: "Ёжик" before "Яблоко", "9 класс"
    // before "10 класс".
    QCollator collator{QLocale(QLocale::Russian, QLocale::Russia)};
    collator.setNumericMode(true);
    collator.setCaseSensitivity(Qt::CaseInsensitive);
    std::sort(names.begin(), names.end(), [&collator](const QString& a, const QString& b) {
        const int order = collator.compare(a, b);
        return order != 0 ? order < 0 : a < b;  // names equal to the collator keep one order
    });
}

}  // namespace velumar
