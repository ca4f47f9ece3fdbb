// The class folder's saved tests, each file replaced whole, never reached
// through a link.
#include "savedtest.h"
#include "savedtestparts.h"

#include "bytes.h"

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velumar {

using namespace saved;
using Fd = bytes::Descriptor;

namespace saved {

// A record's name is exactly 16 lowercase hex digits plus the suffix, as NewFinishedFileName()
// makes it. Since the length and each digit are checked, a name that passes holds no slash before
// the suffix and cannot lead out of the subfolder.
bool IsFinishedFileName(const QString& name)
{
    return name.size() == 16 + kFinishedSuffix.size() && name.endsWith(kFinishedSuffix) &&
           IsLowerHex(name.left(16).toLatin1());
}

bool IsStateFileName(const QString& name)
{
    return name.size() == kHexHashLength + kStateSuffix.size() && name.endsWith(kStateSuffix) &&
           IsLowerHex(name.left(kHexHashLength).toLatin1());
}

// Calls `visit` for each entry but "." and ".." until it returns false. A folder that cannot be
// listed gives no calls, the same as an empty one. The duplicate shares its read position with
// `folder`, so hand in a freshly opened descriptor, as Save() does.
void ForEachEntry(int folder, const std::function<bool(const char*)>& visit)
{
    // closedir() closes the descriptor it was given, so the walk runs on a duplicate and the
    // caller's stays open.
    const int forDir = ::fcntl(folder, F_DUPFD_CLOEXEC, 0);
    if (forDir < 0)
        return;
    DIR* dir = ::fdopendir(forDir);
    // fdopendir() takes the descriptor over only when it succeeds; after a failure it must be
    // closed here.
    if (!dir) {
        ::close(forDir);
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0 &&
            !visit(e->d_name))
            break;
    }
    ::closedir(dir);
}

}  // namespace saved

namespace {

// The running tests of `folder`, counted up to `limit`.
int CountStates(int folder, int limit)
{
    int count = 0;
    ForEachEntry(folder, [&](const char* name) {
        if (IsStateFileName(QFile::decodeName(name)))
            ++count;
        // Stops the walk at the limit: the caller needs to know only whether it is reached, not
        // how far a crowded folder goes beyond it.
        return count < limit;
    });
    return count;
}

// The folder's own bits: whoever may write into the class folder may
// continue a test there, whatever the umask of the account that began it.
struct Modes {
    // These stand when the class folder cannot be examined: access for the account alone, and a
    // group of -1, which tells fchown() to leave the group as it is.
    mode_t file = 0600;
    mode_t folder = 0700;
    gid_t group = static_cast<gid_t>(-1);
};

// Derives the bits from the class folder. A folder of mode 03770 gives files 0660 (no execute
// bits) and a subfolder 02770: the setgid bit stays, so new entries inherit the group, and the
// sticky bit goes.
Modes ModesOf(int classFd)
{
    Modes m;
    struct stat st {};
    if (::fstat(classFd, &st) != 0)
        return m;
    m.file = st.st_mode & 0666;
    // No sticky bit: another account must be able to replace the file.
    m.folder = (st.st_mode & 0777) | (st.st_mode & S_ISGID);
    m.group = st.st_gid;
    return m;
}

bool WriteAll(int fd, const QByteArray& data)
{
    return bytes::WriteAll(fd, data.constData(), static_cast<size_t>(data.size()));
}

// A file system without sync (some network folders) is no failure.
bool Synced(int fd)
{
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

}  // namespace

// Works on its own duplicate, so the caller may close `classFolderFd` afterwards. A failure still
// yields a store: the problem is kept, and each later OpenSubfolder() answers with it.
AttemptStore AttemptStore::FromDirectoryFd(int classFolderFd)
{
    AttemptStore t;
    t.classFd_ = ::fcntl(classFolderFd, F_DUPFD_CLOEXEC, 0);
    if (t.classFd_ < 0) {
        t.openProblem_ =
            FromErrno(errno, Kind::NoFolder, QStringLiteral("папка класса не открывается"));
        t.openProblem_.kind = Kind::NoFolder;
    }
    return t;
}

// The source is left with -1, so its destructor does not close the descriptor that now belongs
// here. `commits_` is only passed on; the store never deletes it.
AttemptStore::AttemptStore(AttemptStore&& other) noexcept
    : classFd_(std::exchange(other.classFd_, -1)),
      openProblem_(std::move(other.openProblem_)),
      commits_(std::exchange(other.commits_, nullptr))
{
}

AttemptStore& AttemptStore::operator=(AttemptStore&& other) noexcept
{
    // Without this check a self-assignment would close the very descriptor it is about to keep.
    if (this != &other) {
        if (classFd_ >= 0)
            ::close(classFd_);
        classFd_ = std::exchange(other.classFd_, -1);
        openProblem_ = std::move(other.openProblem_);
        commits_ = std::exchange(other.commits_, nullptr);
    }
    return *this;
}

AttemptStore::~AttemptStore()
{
    if (classFd_ >= 0)
        ::close(classFd_);
}

// Returns a new descriptor that the caller must close, or -1 with `*problem` set. Only with
// `create` unset does an absent subfolder count as Missing; other failures to open it come back as
// NoFolder.
int AttemptStore::OpenSubfolder(bool create, SavedTestProblem* problem) const
{
    if (classFd_ < 0) {
        *problem = openProblem_;
        return -1;
    }
    const QByteArray name = QFile::encodeName(kUnfinishedFolderName);
    constexpr int kFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    // Another program may make or remove the subfolder between two calls here, and a signal may
    // interrupt the open, so the whole sequence is repeated, at most three times.
    for (int attempt = 0; attempt < 3; ++attempt) {
        const int fd = ::openat(classFd_, name.constData(), kFlags);
        if (fd >= 0)
            return fd;
        if (errno == EINTR)
            continue;
        if (errno == ENOENT && !create) {
            *problem = Problem(Kind::Missing, QStringLiteral("сохранённого теста нет"), errno);
            return -1;
        }
        if (errno != ENOENT) {
            // Kept at once, since building the message below may change errno.
            const int error = errno;
            *problem = error == ELOOP || error == ENOTDIR
                           ? Problem(Kind::NoFolder,
                                     QStringLiteral("на месте папки «%1» ссылка или файл")
                                         .arg(kUnfinishedFolderName),
                                     error)
                           : FromErrno(error, Kind::NoFolder,
                                       QStringLiteral("папка «%1»").arg(kUnfinishedFolderName));
            problem->kind = Kind::NoFolder;
            return -1;
        }
        if (::mkdirat(classFd_, name.constData(), 0700) != 0) {
            if (errno == EEXIST)
                continue;  // made by another PC just now
            *problem =
                FromErrno(errno, Kind::NoFolder,
                          QStringLiteral("папка «%1» не создаётся").arg(kUnfinishedFolderName));
            return -1;
        }
        const int made = ::openat(classFd_, name.constData(), kFlags);
        if (made < 0)
            continue;
        const Modes modes = ModesOf(classFd_);
        if (::fchown(made, static_cast<uid_t>(-1), modes.group) != 0) {
            // Not a member of the folder's group: the account's own group stays.
        }
        ::fchmod(made, modes.folder);
        // The new entry lives in the class folder, so it is that folder which has to be synced for
        // the subfolder to outlast a crash.
        Synced(classFd_);
        return made;
    }
    *problem = Problem(Kind::NoFolder,
                       QStringLiteral("папка «%1» не создаётся").arg(kUnfinishedFolderName));
    return -1;
}

// Checks the shape before touching the disk, then replaces the file named after owner and test, so
// a taker has one saved state per test.
SavedTestProblem AttemptStore::Save(const SavedTest& saved)
{
    if (SavedTestProblem p = CheckShape(saved))
        return p;
    const QString doing = QStringLiteral("ход теста не сохранён");
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(true, &problem));
    if (folder.get() < 0) {
        problem.message = doing + QStringLiteral(": ") + problem.message;
        return problem;
    }
    const QByteArray finalName = QFile::encodeName(
        SavedTestFileName(StateOwner(saved.account, saved.surname), saved.testName));
    struct stat existing {};
    // The limit holds for new files only. A test that already has its file goes on being saved in
    // a full folder, so nobody running is cut off by another's begin.
    if (::fstatat(folder.get(), finalName.constData(), &existing, AT_SYMLINK_NOFOLLOW) != 0 &&
        errno == ENOENT && CountStates(folder.get(), kMaxUnfinishedTests) >= kMaxUnfinishedTests) {
        return {Kind::Full, 0,
                doing + QStringLiteral(": в папке класса уже %1 незаконченных тестов; учитель "
                                       "увидит их командой velumar-check --unfinished")
                            .arg(kMaxUnfinishedTests)};
    }
    return Replace(folder.get(), finalName, SerializeSavedTest(saved), doing);
}

// Replaces the file whole: the bytes go into a temporary file beside it, which is synced and then
// renamed over the old one. A reader finds either the old contents or the new, never a part.
// Without the sync before the rename, a crash could leave the new name on unwritten data.
SavedTestProblem AttemptStore::Replace(int folder, const QByteArray& finalName,
                                       const QByteArray& bytes, const QString& doing) const
{
    QByteArray tempName;
    Fd file;
    for (int attempt = 0; attempt < 8 && file.get() < 0; ++attempt) {
        // The leading dot is no hex digit, so a temporary file left by a crash is neither counted
        // as a running test nor accepted as a record. O_EXCL below makes a name already taken fail
        // with EEXIST, and another random one is tried.
        tempName = '.' + finalName + ".tmp-" +
                   QByteArray::number(QRandomGenerator::system()->generate64(), 16);
        const int fd = ::openat(folder, tempName.constData(),
                                O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0)
            file.Reset(fd);
        else if (errno != EEXIST && errno != EINTR)
            return FromErrno(errno, Kind::WriteFailed, doing);
    }
    if (file.get() < 0)
        return FromErrno(EEXIST, Kind::WriteFailed, doing);

    const Modes modes = ModesOf(classFd_);
    // The error arrives as an argument, read before the close and unlink in here can overwrite
    // errno.
    const auto fail = [&](int error) {
        file.Reset();
        ::unlinkat(folder, tempName.constData(), 0);
        return FromErrno(error, Kind::WriteFailed, doing);
    };
    if (!WriteAll(file.get(), bytes))
        return fail(errno);
    if (::fchown(file.get(), static_cast<uid_t>(-1), modes.group) != 0) {
        // As for the folder: the account's own group is fine.
    }
    if (::fchmod(file.get(), modes.file) != 0)
        return fail(errno);
    // With `commits_` set, the written file and its descriptor are handed over before any sync or
    // rename here. Success then means only that the hand-over took place; a failure to reach the
    // disk shows up later.
    if (commits_) {
        commits_->Replace(folder, file.Release(), tempName, finalName);
        return {};
    }
    if (!Synced(file.get()))
        return fail(errno);
    // Released before closing, so that fail() does not close the same descriptor a second time.
    if (::close(file.Release()) != 0 && errno != EINTR)
        return fail(errno);
    if (::renameat(folder, tempName.constData(), folder, finalName.constData()) != 0)
        return fail(errno);
    // The rename has already happened, so there is no temporary file to remove; the failure says
    // only that the new entry may not survive a crash.
    if (!Synced(folder))
        return FromErrno(errno, Kind::WriteFailed, doing);
    return {};
}

// Gives the raw bytes unparsed, and leaves `*out` untouched on failure. The checks use the opened
// descriptor, not the path, so what was examined is what gets read.
SavedTestProblem AttemptStore::ReadBytes(int folder, const QString& fileName, QByteArray* out) const
{
    const QByteArray name = QFile::encodeName(fileName);
    if (commits_)
        commits_->Settle(name);
    int raw;
    do {
        // Non-blocking, so that a FIFO planted in its place cannot hang us.
        raw = ::openat(folder, name.constData(),
                       O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (raw < 0 && errno == EINTR);
    if (raw < 0)
        return FromErrno(errno, Kind::Unreadable, QStringLiteral("сохранённый тест не читается"));
    Fd fd(raw);
    struct stat st {};
    if (::fstat(fd.get(), &st) != 0)
        return FromErrno(errno, Kind::Unreadable, QStringLiteral("сохранённый тест не читается"));
    if (!S_ISREG(st.st_mode))
        return FromErrno(ENXIO, Kind::NotAFile, QString());
    if (st.st_size > kMaxSavedTestBytes)
        return Problem(Kind::TooBig, QStringLiteral("файл сохранённого теста слишком велик"));
    // One byte over the limit: a file that grows after the size check is read no further than
    // this, yet still comes out longer than any permitted one.
    QByteArray bytes(kMaxSavedTestBytes + 1, Qt::Uninitialized);
    qsizetype got = 0;
    while (got < bytes.size()) {
        const ssize_t n =
            ::read(fd.get(), bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return FromErrno(errno, Kind::Unreadable,
                             QStringLiteral("сохранённый тест не читается"));
        if (n == 0)
            break;
        got += n;
    }
    bytes.truncate(got);
    *out = std::move(bytes);
    return {};
}

SavedTestProblem AttemptStore::Remove(const QString& owner, const QString& testName)
{
    return RemoveFile(SavedTestFileName(owner, testName));
}

SavedTestProblem AttemptStore::RemoveFile(const QString& fileName)
{
    // Refuses whatever is not named as a saved state, so a record or count file cannot be removed
    // by this way.
    if (!IsStateFileName(fileName))
        return Problem(Kind::Missing, QStringLiteral("сохранённого теста нет"));
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(false, &problem));
    if (folder.get() < 0)
        return problem;
    if (commits_) {
        commits_->Remove(folder.get(), QFile::encodeName(fileName));
        return {};
    }
    if (::unlinkat(folder.get(), QFile::encodeName(fileName).constData(), 0) != 0)
        return FromErrno(errno, Kind::WriteFailed, QStringLiteral("сохранённый тест не удалён"));
    Synced(folder.get());
    return {};
}

// Counts the new attempt before returning it: a count file holding 4 is rewritten as 5, and 5 is
// returned. No readable count gives 1. The result of the write is not passed on, so the test can
// begin even when the number was not kept.
int AttemptStore::NextAttemptNumber(const QString& owner, const QString& testName)
{
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(true, &problem));
    if (folder.get() < 0)
        return 1;
    const QString name = QString::fromLatin1(OwnerHash(owner, testName)) + kCountSuffix;
    const int next = CountIn(folder.get(), name) + 1;
    Replace(folder.get(), QFile::encodeName(name), QByteArray::number(next) + '\n',
            QStringLiteral("номер попытки не сохранён"));
    return next;
}

// Only ever raises the count: with `done` 3, a stored 2 becomes 3 and a stored 5 stays.
void AttemptStore::CountAttemptsUpTo(const QString& owner, const QString& testName, int done)
{
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(true, &problem));
    if (folder.get() < 0)
        return;
    const QString name = QString::fromLatin1(OwnerHash(owner, testName)) + kCountSuffix;
    if (CountIn(folder.get(), name) < done) {
        Replace(folder.get(), QFile::encodeName(name), QByteArray::number(done) + '\n',
                QStringLiteral("номер попытки не сохранён"));
    }
}

// An absent, unreadable or non-numeric count file reads as 0. The trim takes off the newline that
// the writers append.
int AttemptStore::CountIn(int folder, const QString& countFile) const
{
    QByteArray bytes;
    int done = 0;
    if (ReadBytes(folder, countFile, &bytes) ||
        !ParseNumber(QByteArrayView(bytes).trimmed(), &done))
        return 0;
    return done;
}

SavedTestProblem AttemptStore::SaveFinished(const FinishedTest& finished)
{
    const QString doing = QStringLiteral("результат не сохранён");
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(true, &problem));
    if (folder.get() < 0) {
        problem.message = doing + QStringLiteral(": ") + problem.message;
        return problem;
    }
    if (!IsFinishedFileName(finished.fileName))
        return Problem(Kind::WriteFailed, doing);
    return Replace(folder.get(), QFile::encodeName(finished.fileName),
                   SerializeFinishedTest(finished), doing);
}

QString AttemptStore::NewFinishedFileName()
{
    // The top bit is set so that the number always has 16 hex digits, as IsFinishedFileName()
    // demands: a random 5 becomes 8000000000000005 instead of a lone 5.
    return QString::number(QRandomGenerator::system()->generate64() | (quint64{1} << 63), 16) +
           kFinishedSuffix;
}

SavedTestProblem AttemptStore::RemoveFinished(const FinishedTest& finished)
{
    if (!IsFinishedFileName(finished.fileName))
        return Problem(Kind::Missing, QStringLiteral("сохранённого результата нет"));
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(false, &problem));
    if (folder.get() < 0)
        return problem;
    if (commits_) {
        commits_->Remove(folder.get(), QFile::encodeName(finished.fileName));
        return {};
    }
    if (::unlinkat(folder.get(), QFile::encodeName(finished.fileName).constData(), 0) != 0)
        return FromErrno(errno, Kind::WriteFailed, QStringLiteral("результат не удалён"));
    Synced(folder.get());
    return {};
}

void AttemptStore::Settle(const QString& fileName)
{
    if (commits_)
        commits_->Settle(QFile::encodeName(fileName));
}

// Keeps "gone" apart from "cannot tell": nullopt only when the file itself is missing, empty bytes
// when the folder or the file could not be read. A caller may take only the first as a sign that
// the record was removed.
std::optional<QByteArray> AttemptStore::FinishedBytes(const QString& fileName) const
{
    SavedTestProblem problem;
    Fd folder(OpenSubfolder(false, &problem));
    QByteArray bytes;
    if (folder.get() < 0)
        return bytes;  // not gone: the folder is out of reach
    if (ReadBytes(folder.get(), fileName, &bytes).kind == Kind::Missing)
        return std::nullopt;
    return bytes;
}

// Takes the lock on the subfolder itself, without waiting. Each lock opens the folder anew, and
// flock() belongs to that opening, so two locks within one program exclude each other too. If the
// folder is absent or the lock is held elsewhere, nothing is kept, and the caller must test the
// lock before writing.
AttemptStore::WriteLock::WriteLock(const AttemptStore& store)
{
    SavedTestProblem problem;
    Fd folder(store.OpenSubfolder(false, &problem));
    if (folder.get() >= 0 && ::flock(folder.get(), LOCK_EX | LOCK_NB) == 0)
        fd_ = folder.Release();
}

AttemptStore::WriteLock::~WriteLock()
{
    if (fd_ >= 0)
        ::close(fd_);  // and with it the lock
}

}  // namespace velumar
