// Which files of a folder are tests.
#pragma once

#include <QString>
#include <QStringList>

namespace velumar {

// A test file's name has no dot: not "Itog.mp3", nor a test saved as .txt.
bool IsTestFileName(const QString& name);

// The tests a folder offers, as the pupil's list shows them, in Russian
// alphabetical order with numbers by value.
QStringList TestNamesIn(const QString& folder);

}  // namespace velumar
