// Reading the store back: a saved test looked for by its owner and the
// records left unwritten. The open mode and the teacher's checker read here at any time;
// the exam service, which keeps what it wrote in memory, only at its start.
#include "savedtest.h"
#include "savedtestparts.h"

#include "bytes.h"

#include <QFile>

#include <optional>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace velumar {

using namespace saved;
using Fd = bytes::Descriptor;

namespace {

SavedTestOrProblem OtherPupil()
{
    return Failed(
        Problem(Kind::OtherPupil,
                QStringLiteral("сохранённый тест принадлежит другому ученику или другому тесту")));
}

}  // namespace

SavedTestOrProblem AttemptStore::ReadFile(int folder, const QString& fileName) const
{
    SavedTestOrProblem r;
    QByteArray bytes;
    r.problem = ReadBytes(folder, fileName, &bytes);
    if (r.problem)
        return r;
    return ParseSavedTest(bytes);  // a file grown past the bound reads as too big
}

SavedTestOrProblem AttemptStore::Load(const QString& owner, const QString& testName) const
{
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(false, &problem));
    if (folder.get() < 0)
        return Failed(problem);
    SavedTestOrProblem r = ReadFile(folder.get(), SavedTestFileName(owner, testName));
    if (r.ok() && (OwnerKey(StateOwner(r.value.account, r.value.surname)) != OwnerKey(owner) ||
                   r.value.testName != testName)) {
        return OtherPupil();
    }
    return r;
}

SavedTestOrProblem AttemptStore::Found(const UnfinishedEntry& entry)
{
    return entry.misnamed ? OtherPupil() : entry.state;
}

QList<FinishedTest> AttemptStore::ListFinished(int limit) const
{
    QList<FinishedTest> found;
    if (commits_)
        commits_->Settle(QByteArray());
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(false, &problem));
    if (folder.get() < 0)
        return found;
    QStringList names;
    ForEachEntry(folder.get(), [&](const char* entry) {
        const QString name = QFile::decodeName(entry);
        if (IsFinishedFileName(name))
            names.append(name);
        return names.size() < limit;
    });
    names.sort();
    for (const QString& name : std::as_const(names)) {
        if (std::optional<FinishedTest> f = LoadFinished(name))
            found.append(std::move(*f));
    }
    return found;
}

std::optional<FinishedTest> AttemptStore::LoadFinished(const QString& fileName) const
{
    if (!IsFinishedFileName(fileName))
        return std::nullopt;
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(false, &problem));
    QByteArray bytes;
    if (folder.get() < 0 || ReadBytes(folder.get(), fileName, &bytes))
        return std::nullopt;
    std::optional<FinishedTest> f = ParseFinishedTest(bytes);
    if (f)
        f->fileName = fileName;
    return f;
}

}  // namespace velumar
