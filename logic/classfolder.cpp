/*
 * Serves a class folder by handing its stored path to the test loader and the append functions on
 * each call; the saved states receive the same path once, at construction.
 */
#include "classfolder.h"

#include "testnames.h"

namespace velumar {

FolderByPath::FolderByPath(const QString& path) : path_(path), states_(path) {}

QStringList FolderByPath::ListTests()
{
    return TestNamesIn(path_);
}

LoadError FolderByPath::OpenTest(const QString& name, Test* test)
{
    return LoadTestByName(path_, name, test);
}

AppendOutcome FolderByPath::AppendLog(const QString& line)
{
    return AppendResult(line, path_, 0);
}

AppendOutcome FolderByPath::AppendJournal(const QByteArray& recordLine)
{
    return AppendLineTo(path_, journal::kJournalFileName, recordLine, journal::JournalHeader(), 0);
}

}  // namespace velumar
