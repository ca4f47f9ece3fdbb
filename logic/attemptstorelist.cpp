// The store opened by path, and its listing of running tests: for the open
// mode, the teacher's checker and the exam service's start.
#include "savedtest.h"
#include "savedtestparts.h"

#include "bytes.h"

#include <QFile>

#include <algorithm>
#include <cerrno>
#include <tuple>

#include <fcntl.h>

namespace velumar {

using namespace saved;
using Fd = bytes::Descriptor;

// A failed open doesn't throw: classFd_ stays negative and openProblem_ keeps the reason.
AttemptStore::AttemptStore(const QString& classFolder)
{
    // An empty path would make open() fail with ENOENT, so it becomes ".", the working folder.
    const QByteArray path =
        classFolder.isEmpty() ? QByteArray(".") : QFile::encodeName(classFolder);
    do {
        classFd_ = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    } while (classFd_ < 0 && errno == EINTR);
    if (classFd_ < 0) {
        const int error = errno;
        // A missing folder and a path that runs through a plain file (ENOTDIR) get the same text.
        openProblem_ =
            error == ENOENT || error == ENOTDIR
                ? Problem(Kind::NoFolder, QStringLiteral("папки класса нет"), error)
                : FromErrno(error, Kind::NoFolder, QStringLiteral("папка класса не открывается"));
        openProblem_.kind = Kind::NoFolder;
    }
}

QList<UnfinishedEntry> AttemptStore::List(int limit) const
{
    QList<UnfinishedEntry> entries;
    if (commits_)
        commits_->Settle(QByteArray());
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(false, &problem));
    if (folder.get() < 0)
        return entries;
    QStringList names;
    ForEachEntry(folder.get(), [&](const char* entry) {
        // The limit counts state files in the order the folder yields them, before the sort below,
        // so a cut list need not hold the first surnames.
        if (names.size() >= limit)
            return false;
        const QString name = QFile::decodeName(entry);
        if (IsStateFileName(name))
            names.append(name);
        return true;
    });
    for (const QString& name : std::as_const(names)) {
        UnfinishedEntry entry{name, ReadFile(folder.get(), name)};
        const SavedTest& v = entry.state.value;
        // The state itself tells which name its file must have. One lying under another name stays
        // in the list with a problem set, and misnamed makes Found() answer as Load() would.
        if (entry.state.ok() &&
            SavedTestFileName(StateOwner(v.account, v.surname), v.testName) != name) {
            entry.state.problem =
                Impossible(QStringLiteral("файл лежит под именем другого ученика или теста"));
            entry.misnamed = true;
        }
        entries.append(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(),
              [](const UnfinishedEntry& a, const UnfinishedEntry& b) {
                  // The file name comes last in the key, so two entries with the same surname and
                  // test still have a fixed order.
                  const auto key = [](const UnfinishedEntry& e) {
                      return std::make_tuple(SurnameKey(e.state.value.surname),
                                             e.state.value.testName, e.fileName);
                  };
                  return key(a) < key(b);
              });
    return entries;
}

}  // namespace velumar
