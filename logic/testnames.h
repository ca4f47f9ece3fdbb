// Which files of a folder are tests.
#pragma once

#include <QString>
#include <QStringList>

namespace velumar {

// A test file's name has no dot: not "Itog.mp3", nor a test saved as .txt.
bool IsTestFileName(const QString& name);

// The tests a folder offers, as the pupil's list shows them.
QStringList TestNamesIn(const QString& folder);

// The order of the pupil's list: Russian alphabetical order with numbers by
// value, whatever the pupil's locale.
void SortTestNames(QStringList& names);

}  // namespace velumar
