/*
 * Ties tests on this PC to the lab's database through small files in the guarded folder and
 * requests to the link. A claim yields a hold, which Keep writes to disk; shipping and queuing
 * look it up again by login and test, to name the attempt and epoch they send. Finished records go
 * to the outbox before the local journal, and Ended drops the hold only after both have them. What
 * the database already has is remembered in shipped_, in memory only, so after a restart a state
 * may be sent again.
 */
#include "labseat.h"

#include "bytes.h"
#include "journalrecord.h"

#include <QCryptographicHash>

#include <algorithm>
#include <cerrno>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velumar::guard {

namespace {

constexpr const char* kLabFolder = ".velumar-lab";

// The attempt alone is the key, so holds that differ only in epoch share one entry in shipped_.
QString HoldKey(const labwire::Hold& hold)
{
    return QString::number(hold.attempt);
}

// EINVAL (the descriptor cannot be synced) and EROFS count as success, so a file system without
// fsync does not make every write fail.
bool SyncFd(int fd)
{
    return ::fsync(fd) == 0 || errno == EINVAL || errno == EROFS;
}

// Written beside, synced, renamed over, the folder synced: whole or absent.
bool Replace(int folder, const QByteArray& name, const QByteArray& bytes)
{
    // The name is fixed for each target, so a leftover from an interrupted write is truncated and
    // used again. Its leading dot keeps it out of Outboxed's count.
    const QByteArray temporary = ".tmp-" + name;
    velumar::bytes::Descriptor fd(::openat(folder, temporary.constData(),
                                           O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC,
                                           0660));
    if (fd.get() < 0)
        return false;
    if (!velumar::bytes::WriteAll(fd.get(), bytes.constData(), bytes.size()) || !SyncFd(fd.get()) ||
        fd.Close() != 0 ||
        ::renameat(folder, temporary.constData(), folder, name.constData()) != 0) {
        ::unlinkat(folder, temporary.constData(), 0);
        return false;
    }
    // This makes the rename itself durable. If it fails the caller gets false, although the new
    // file already stands under its name.
    return SyncFd(folder);
}

std::optional<QByteArray> ReadSmall(int folder, const QByteArray& name)
{
    // O_NONBLOCK keeps the open from waiting on a FIFO of this name; the S_ISREG test then turns
    // it away.
    velumar::bytes::Descriptor fd(
        ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) ||
        st.st_size > labwire::kMaxLinkLine)
        return std::nullopt;
    QByteArray bytes(static_cast<qsizetype>(st.st_size), '\0');
    // One read has to deliver the whole file, and a short one counts as unreadable. An empty file
    // passes here and is refused by HoldOf for its missing newline.
    const ssize_t n = ::read(fd.get(), bytes.data(), bytes.size());
    if (n != st.st_size)
        return std::nullopt;
    return bytes;
}

}  // namespace

QString LabOfflineRefusal()
{
    return QStringLiteral(
        "Нет связи с базой класса, поэтому новый тест сейчас не начинается. Уже начатые тесты "
        "идут дальше. Попробуйте ещё раз через минуту; если связь не вернётся, позовите учителя.");
}

QString LabBusyRefusal(const QString& computer)
{
    return QStringLiteral(
               "Этот тест уже идёт у вас на компьютере «%1»: закончите его там. Если тот "
               "компьютер выключен или сломался, попросите учителя освободить тест, и "
               "продолжайте здесь с того же вопроса.")
        .arg(computer);
}

QString LabUnsavedRefusal()
{
    return QStringLiteral(
        "Этот компьютер не может сохранить тест в папке класса, поэтому тест здесь не "
        "начинается. Позовите учителя.");
}

QString LabMovedRefusal()
{
    return QStringLiteral("Этот тест продолжен на другом компьютере, здесь он больше не идёт.");
}

qint64 StateSeq(const SavedTest& state)
{
    // Steps weigh more than the clock: 3 answers, 1 hint and 250 seconds give 4 * 100000 + 250 =
    // 400250. The clamp keeps the seconds below one step, so a state with more steps outranks one
    // with fewer however long that took.
    const qint64 steps = static_cast<qint64>(state.answers.size() + state.hinted.size());
    return steps * 100'000 + std::clamp(state.usedSeconds(), 0, 99'999);
}

// The caller keeps its own descriptor; this one is a duplicate that the destructor closes. The
// mkdirat results are not checked, since the folders usually exist already. If one could not be
// made, Subfolder returns -1 later and the calling method deals with that.
LabSeat::LabSeat(int folderFd, std::string linkSocket)
    : fd_(::fcntl(folderFd, F_DUPFD_CLOEXEC, 0)), link_(std::move(linkSocket))
{
    // No setgid bit asked for (the service may not set one): the class
    // folder's own passes its group on.
    ::mkdirat(fd_, kLabFolder, 0770);
    const int lab = ::openat(fd_, kLabFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lab >= 0) {
        ::mkdirat(lab, "holds", 0770);
        ::mkdirat(lab, "outbox", 0770);
        ::close(lab);
    }
}

LabSeat::~LabSeat()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// Opens the folder afresh on each call and gives the descriptor to the caller, who must close it.
// O_NOFOLLOW at both levels refuses a symbolic link standing in for either folder.
int LabSeat::Subfolder(const char* name) const
{
    const int lab = ::openat(fd_, kLabFolder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (lab < 0)
        return -1;
    const int sub = ::openat(lab, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    ::close(lab);
    return sub;
}

labwire::Claimed LabSeat::Claim(const QString& login, const QString& test,
                                const QByteArray& fingerprint, const QString& surname)
{
    // A begin waits for the database once; the answer decides the test.
    const auto reply = link_.Ask(labwire::ClaimLine(login, test, fingerprint, surname), 3000, true);
    // A default Claimed has the kind Offline, so silence from the link and a reply that does not
    // parse both read as the database being out of reach.
    if (!reply)
        return {};
    const std::optional<labwire::Claimed> claimed = labwire::ParseClaimed(*reply);
    return claimed ? *claimed : labwire::Claimed{};
}

bool LabSeat::Keep(const QString& login, const QString& test, const labwire::Hold& hold)
{
    const velumar::bytes::Descriptor holds(Subfolder("holds"));
    if (holds.get() < 0)
        return false;
    // Attempt, epoch and number, as in "17 2 1" and a newline. HoldOf takes a file without that
    // newline as no hold.
    const QByteArray bytes = QByteArray::number(hold.attempt) + ' ' +
                             QByteArray::number(hold.epoch) + ' ' +
                             QByteArray::number(hold.number) + '\n';
    return Replace(holds.get(), labwire::HoldFileName(login, test), bytes);
}

std::optional<labwire::Hold> LabSeat::HoldOf(const QString& login, const QString& test) const
{
    const velumar::bytes::Descriptor holds(Subfolder("holds"));
    if (holds.get() < 0)
        return std::nullopt;
    const std::optional<QByteArray> bytes =
        ReadSmall(holds.get(), labwire::HoldFileName(login, test));
    if (!bytes || !bytes->endsWith('\n'))
        return std::nullopt;
    const QList<QByteArray> words = bytes->trimmed().split(' ');
    if (words.size() != 3)
        return std::nullopt;
    bool a = false, e = false, n = false;
    labwire::Hold hold{words[0].toLongLong(&a), words[1].toLongLong(&e), words[2].toInt(&n)};
    // Attempt 0 is what Enqueue writes for a record without a hold, so a real hold must be above
    // it.
    if (!a || !e || !n || hold.attempt <= 0)
        return std::nullopt;
    return hold;
}

void LabSeat::Forget(const QString& login, const QString& test)
{
    // The folder is synced only when a file was really removed, so that the hold does not come
    // back after a power cut. A hold that is already gone is no error.
    const velumar::bytes::Descriptor holds(Subfolder("holds"));
    if (holds.get() >= 0 &&
        ::unlinkat(holds.get(), labwire::HoldFileName(login, test).constData(), 0) == 0)
        SyncFd(holds.get());
}

// Without a hold there is nothing to send, hence true. With one, the answer comes from shipped_,
// so after a restart it is false until a state has been sent again.
bool LabSeat::Shipped(const QString& login, const SavedTest& state) const
{
    const std::optional<labwire::Hold> hold = HoldOf(login, state.testName);
    if (!hold)
        return true;
    const auto it = shipped_.constFind(HoldKey(*hold));
    return it != shipped_.constEnd() && *it >= StateSeq(state);
}

labwire::Stored LabSeat::Ship(const QString& login, const SavedTest& state, int waitMs)
{
    return ShipAll({{login, state}}, waitMs).front();
}

std::vector<labwire::Stored> LabSeat::ShipAll(const std::vector<Outgoing>& states, int waitMs)
{
    // Ok is the starting value because the states skipped below, with no hold or already in the
    // database, need no request.
    std::vector<labwire::Stored> stored(states.size(), labwire::Stored::Ok);
    QList<QByteArray> lines;
    // Maps a reply back to its state. If the second of three states has no hold, asked is {0, 2}
    // and the second reply belongs to stored[2].
    std::vector<std::size_t> asked;  // of `states`, by line
    std::vector<std::pair<QString, qint64>> keys;
    for (std::size_t i = 0; i < states.size(); ++i) {
        const std::optional<labwire::Hold> hold = HoldOf(states[i].login, states[i].state.testName);
        if (!hold)
            continue;
        const qint64 seq = StateSeq(states[i].state);
        const QString key = HoldKey(*hold);
        // The default of -1 lies below every seq, so the first state of a hold is always sent.
        if (shipped_.value(key, -1) >= seq)
            continue;
        lines.push_back(labwire::StateLine(*hold, seq, SerializeSavedTest(states[i].state)));
        asked.push_back(i);
        keys.emplace_back(key, seq);
    }
    // AskAll returns one entry for each line, even when the link is down, so replies[k] is in
    // range for every k below.
    const std::vector<std::optional<QByteArray>> replies = link_.AskAll(lines, waitMs);
    for (std::size_t k = 0; k < asked.size(); ++k) {
        const std::optional<labwire::Stored> one =
            replies[k] ? labwire::ParseStored(*replies[k]) : std::optional<labwire::Stored>();
        stored[asked[k]] = one.value_or(labwire::Stored::Offline);
        // Only Ok moves the mark, so a state answered Offline or Fenced is sent again next time.
        // The max stops an older state in the same batch from moving it back.
        if (one == labwire::Stored::Ok)
            shipped_[keys[k].first] = std::max(shipped_.value(keys[k].first, -1), keys[k].second);
    }
    return stored;
}

// True means the record is on disk in the outbox, not that the database has it. If the log line
// fails after the record was queued, a second try finds the record's file still there and writes
// only the log.
bool LabSeat::Enqueue(const QByteArray& journalLine, const QString& logLine, int waitMs)
{
    // The record names its taker and test: the hold it ends is found by them.
    const std::optional<journal::RecordTaker> record = journal::TakerOfRecord(journalLine);
    if (!record)
        return false;
    const std::optional<labwire::Hold> hold = HoldOf(record->login, record->testName);
    const velumar::bytes::Descriptor outbox(Subfolder("outbox"));
    if (outbox.get() < 0)
        return false;
    const auto queue = [&](const char* kind, const QByteArray& key, const QByteArray& line) {
        const QByteArray name =
            QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex() + ".rec";
        struct stat st {};
        // Queued before, by a try whose journal was locked: once is enough.
        if (::fstatat(outbox.get(), name.constData(), &st, AT_SYMLINK_NOFOLLOW) == 0)
            return true;
        // Without a hold, attempt and epoch go out as 0. The line is base64, so a newline inside
        // it cannot be taken for the start of another field.
        const QByteArray bytes = "kind=" + QByteArray(kind) +
                                 "\nattempt=" + QByteArray::number(hold ? hold->attempt : 0) +
                                 "\nepoch=" + QByteArray::number(hold ? hold->epoch : 0) +
                                 "\nline=" + labwire::Field(line) + '\n';
        return Replace(outbox.get(), name, bytes);
    };
    if (!queue("journal", journalLine, journalLine))
        return false;
    // The log's line goes with its record, under a key of the record's.
    if (!logLine.isEmpty() && !queue("log", "log\n" + journalLine, logLine.toUtf8()))
        return false;
    // The result is ignored because the files are already queued. Even with waitMs 0 this can take
    // up to 200 ms, the least that Ring waits for a reply.
    link_.Ring(waitMs);
    return true;
}

void LabSeat::Ended(const QByteArray& journalLine)
{
    const std::optional<journal::RecordTaker> record = journal::TakerOfRecord(journalLine);
    if (!record)
        return;
    // The hold is read before it is forgotten, as its attempt is the key in shipped_. Calling this
    // before the local journal has the record would make a repeated Enqueue find no hold.
    if (const std::optional<labwire::Hold> hold = HoldOf(record->login, record->testName)) {
        shipped_.remove(HoldKey(*hold));
        Forget(record->login, record->testName);
    }
}

int LabSeat::Outboxed() const
{
    const int outbox = Subfolder("outbox");
    if (outbox < 0)
        return 0;
    // On success the DIR owns the descriptor and closedir closes it; only on failure is it closed
    // by hand.
    DIR* dir = ::fdopendir(outbox);
    if (dir == nullptr) {
        ::close(outbox);
        return 0;
    }
    int count = 0;
    for (int seen = 0; seen < 1'000'000; ++seen) {
        const dirent* entry = ::readdir(dir);
        if (entry == nullptr)
            break;
        const std::string name = entry->d_name;
        // Replace's temporaries also end in .rec, as in ".tmp-<hash>.rec", so the leading dot has
        // to be tested too.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rec") == 0 && name[0] != '.')
            ++count;
    }
    ::closedir(dir);
    return count;
}

AppendOutcome LabFolder::AppendJournal(const QByteArray& recordLine)
{
    // Into the outbox first: a record the folder's journal holds is never
    // one the lab lacks.
    if (!seat_.Enqueue(recordLine)) {
        // The local journal is left untouched, so the caller can try the whole append again.
        AppendOutcome failed;
        failed.kind = AppendOutcome::Kind::WriteFailed;
        return failed;
    }
    const AppendOutcome local = local_.AppendJournal(recordLine);
    // Tried again while the folder's journal is locked: the record goes to
    // the lab under the same attempt each time, so it is the same record.
    if (local.ok())
        seat_.Ended(recordLine);
    return local;
}

}  // namespace velumar::guard
