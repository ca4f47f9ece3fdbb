/*
 * Reads class folders into one ordered stream of rows while holding an index of the journals
 * instead of their records. Read first notes the date and offset of the dated journal lines and
 * sorts them, then has threads parse the lines in that order while the calling thread hands them
 * to the sink. Meanwhile it counts the graded records by surname, grade and duration, and the
 * older logs, read last and backwards, give rows just for lines that find no such record left.
 * Problems and counts of skipped lines gather in the folder reports. Once a change callback is
 * set, a file watcher is renewed after each Read.
 */
#include "foldersource.h"

#include "systemerror.h"

#include <QDir>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velumar::journal {

namespace {

constexpr qsizetype kChunk = 1 << 20;
const QByteArray kBom = QByteArrayLiteral("\xEF\xBB\xBF");

QString CannotRead(const QString& path, int error)
{
    return QStringLiteral("Не удалось прочитать %1: %2").arg(path, SystemErrorText(error));
}

// Owns one descriptor; copying is barred because two owners would close it twice. Reads name their
// offset and leave no file position behind, so several threads can read through one File at once.
class File {
public:
    File() = default;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool Open(const QString& path, QString* error)
    {
        fd_ = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
        struct stat st {};
        if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
            *error = CannotRead(path, errno);
            return false;
        }
        // Opening a directory for reading succeeds on Linux, so it has to be turned away here
        // rather than by open().
        if (S_ISDIR(st.st_mode)) {
            *error = CannotRead(path, EISDIR);
            return false;
        }
        path_ = path;
        size_ = st.st_size;
        return true;
    }
    qint64 Size() const { return size_; }
    const QString& Path() const { return path_; }
    // Up to `size` bytes at `offset`; false with `error` set when reading fails.
    bool ReadAt(qint64 offset, char* to, qsizetype size, qsizetype* got, QString* error) const
    {
        // pread may give fewer bytes than asked, so the loop goes on until the room is full or the
        // file ends. Callers rely on this: success with *got below size means the end of the file.
        qsizetype done = 0;
        while (done < size) {
            const ssize_t n = ::pread(fd_, to + done, size_t(size - done), offset + done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0) {
                *error = CannotRead(path_, errno);
                return false;
            }
            if (n == 0)
                break;
            done += n;
        }
        *got = done;
        return true;
    }

private:
    int fd_ = -1;
    qint64 size_ = 0;
    QString path_;
};

// Every line of a file in order, as ForEachLine gives them, with its offset.
template <class F>
bool ForEachLineOf(const File& file, qint64 start, QString* error, F&& f)
{
    QByteArray buffer;
    qint64 offset = start;  // of buffer[0] in the file
    qsizetype kept = 0;     // bytes of a line begun but not ended
    while (true) {
        // The kept bytes of an unfinished line stay at the front and the next chunk is read behind
        // them. Throughout, offset + kept is the first byte of the file not yet read.
        buffer.resize(kept + kChunk);
        qsizetype got = 0;
        if (!file.ReadAt(offset + kept, buffer.data() + kept, kChunk, &got, error))
            return false;
        const qsizetype size = kept + got;
        const bool last = got < kChunk;
        qsizetype end = size;  // whole lines only, but for the last bytes of the file
        if (!last) {
            // Only the new bytes are searched, since the kept ones hold no line end.
            const char* nl =
                static_cast<const char*>(std::memchr(buffer.constData() + kept, '\n', size_t(got)));
            if (!nl) {
                kept = size;  // a line longer than a chunk: read on
                continue;
            }
            const QByteArrayView read(buffer.constData(), size);
            end = read.lastIndexOf('\n') + 1;
        }
        const QByteArrayView whole(buffer.constData(), end);
        ForEachLine(whole, [&](QByteArrayView line) {
            f(line, offset + (line.data() - buffer.constData()));
        });
        if (last)
            return true;
        // With 10 bytes in the buffer and the last line end at index 6, end is 7: the 3 bytes
        // after it move to the front, offset grows by 7 and the next read starts at offset + 3.
        kept = size - end;
        std::memmove(buffer.data(), buffer.constData() + end, size_t(kept));
        offset += end;
    }
}

// Every line of a file from the last to the first, as ForEachLine gives them.
template <class F>
bool ForEachLineBackwards(const File& file, QString* error, F&& f)
{
    const qint64 size = file.Size();
    QByteArray buffer;
    QByteArray tail;  // the start of the line that the later block ends
    qint64 pos = size;
    // The view points into buffer or tail, so f must copy what it wants to keep. Blank lines are
    // passed over.
    auto lineOf = [&f](QByteArrayView line) {
        if (line.endsWith('\r'))
            line.chop(1);
        if (!line.trimmed().isEmpty())
            f(line);
    };
    while (pos > 0) {
        const qsizetype n = qsizetype(std::min<qint64>(pos, kChunk));
        pos -= n;
        // The block goes in front of the start of the line left over from the block after it, so a
        // line split between two reads is whole again.
        buffer.resize(n + tail.size());
        qsizetype got = 0;
        if (!file.ReadAt(pos, buffer.data(), n, &got, error))
            return false;
        if (got != n) {  // cut short while read
            *error = CannotRead(file.Path(), EIO);
            return false;
        }
        std::memcpy(buffer.data() + n, tail.constData(), size_t(tail.size()));
        QByteArrayView rest(buffer);
        // A final line ended by '\n' is not followed by an empty one.
        if (tail.isEmpty() && pos + n == size && rest.endsWith('\n'))
            rest.chop(1);
        qsizetype nl;
        while ((nl = rest.lastIndexOf('\n')) >= 0) {
            lineOf(rest.sliced(nl + 1));
            rest.truncate(nl);
        }
        // What is left before the first line end may begin in an earlier block, so it waits. For
        // "ab\ncd\n" in one block, "cd" is given at once and "ab" after the loop, when no earlier
        // bytes remain.
        tail = rest.toByteArray();
    }
    if (!tail.isEmpty() || size > 0)
        lineOf(tail);
    return true;
}

// The lines of one file at offsets asked in any order; a block stays read
// for the lines around it, before or after as the last one asked.
class LinesAt {
public:
    LinesAt(const File& file, qsizetype block) : file_(file), block_(block) {}

    // The line is a view into data_ and holds until the next call, which may load another block
    // over it.
    bool Line(qint64 offset, QByteArrayView* line, QString* error)
    {
        if (offset < start_ || !Ends(offset)) {
            // When offsets run downwards, the block is placed to end 4096 bytes after the asked
            // offset, so that the lines before it are already loaded for the next calls. With a
            // block of 262144 and offset 1000000 it starts at 741952; when offsets run upwards it
            // starts at the offset itself.
            const qint64 from =
                offset < last_ ? std::max<qint64>(0, offset + 4096 - block_) : offset;
            if (!Load(from, block_, error))
                return false;
            // Reading restarts at the line itself and at least doubles the size each time, until
            // the line's end or the file's end is in the block.
            while (!Ends(offset) && !eof_)  // a line longer than the block
                if (!Load(offset, std::max<qsizetype>(2 * data_.size(), block_), error))
                    return false;
        }
        last_ = offset;
        const qsizetype at = qsizetype(offset - start_);
        const qsizetype nl = QByteArrayView(data_).indexOf('\n', at);
        QByteArrayView l = QByteArrayView(data_).sliced(at, (nl < 0 ? data_.size() : nl) - at);
        if (l.endsWith('\r'))
            l.chop(1);
        *line = l;
        return true;
    }

private:
    // Tells whether the loaded bytes hold the whole line from offset on: up to a line end or, for
    // a last line without one, up to the end of the file.
    bool Ends(qint64 offset) const
    {
        const qint64 at = offset - start_;
        if (at < 0 || at > data_.size())
            return false;
        return QByteArrayView(data_).indexOf('\n', qsizetype(at)) >= 0 ||
               (eof_ && at < data_.size());
    }
    bool Load(qint64 from, qsizetype size, QString* error)
    {
        data_.resize(size);
        qsizetype got = 0;
        if (!file_.ReadAt(from, data_.data(), size, &got, error))
            return false;
        data_.resize(got);
        start_ = from;
        eof_ = got < size;
        return true;
    }

    const File& file_;
    qsizetype block_;
    QByteArray data_;
    qint64 start_ = 0;
    qint64 last_ = 0;
    bool eof_ = false;
};

// Where a record stands in the order rows are given: 16 bytes a record.
struct Entry {
    qint64 when;          // ms since the epoch
    // Offset 1000 in folder 2 is stored as 16777216002. The folder has 24 bits and the offset the
    // other 40, so folder indexes must stay below 2^24 and offsets below 2^40.
    quint64 placeFolder;  // offset in the file << 24 | folder
    int Folder() const { return int(placeFolder & 0xFFFFFF); }
    qint64 Offset() const { return qint64(placeFolder >> 24); }
};

// How many journal records of one folder have each surname, grade and time
// not yet paired with a log line. Surnames are numbered once, so that a key
// is one 64-bit number: surname << 32 | (grade - 2) << 30 | seconds. Eight
// bytes a record while they are gathered, sorted once before the log is read.
class Unpaired {
public:
    void Reserve(size_t records) { keys_.reserve(records); }
    void Add(quint64 key) { keys_.push_back(key); }
    // Runs once, after the last Add and before the first Take, which searches sorted keys and
    // needs the counts made here. Keys 5, 3, 5 become keys 3, 5 with counts 1, 2; writing in place
    // works because unique never passes i.
    void Sort()
    {
        std::sort(keys_.begin(), keys_.end());
        size_t unique = 0;
        for (size_t i = 0; i < keys_.size(); ++unique) {
            size_t j = i;
            while (j < keys_.size() && keys_[j] == keys_[i])
                ++j;
            keys_[unique] = keys_[i];
            counts_.push_back(quint32(j - i));
            i = j;
        }
        keys_.resize(unique);
        keys_.shrink_to_fit();
    }
    // Pairs one line with a record of its key, if one is left.
    bool Take(quint64 key)
    {
        const auto it = std::lower_bound(keys_.begin(), keys_.end(), key);
        if (it == keys_.end() || *it != key)
            return false;
        quint32& left = counts_[size_t(it - keys_.begin())];
        if (left == 0)
            return false;
        --left;
        return true;
    }

private:
    std::vector<quint64> keys_;
    std::vector<quint32> counts_;
};

// Numbers surnames from 0 in the order they first come. Known adds nothing, so a log surname that
// no counted journal record has stays without a number and cannot pair.
class Surnames {
public:
    quint32 Number(const QString& surname)
    {
        const auto it = numbers_.constFind(surname);
        if (it != numbers_.constEnd())
            return *it;
        const auto n = quint32(numbers_.size());
        numbers_.insert(surname, n);
        return n;
    }
    std::optional<quint32> Known(const QString& surname) const
    {
        const auto it = numbers_.constFind(surname);
        if (it == numbers_.constEnd())
            return std::nullopt;
        return *it;
    }

private:
    QHash<QString, quint32> numbers_;
};

// Only grades 2 to 5 and times under 2^30 s are ever in a record.
std::optional<quint64> PairKey(quint32 surname, int grade, int seconds)
{
    // The limits keep the fields from running into each other: surname 3, grade 4 and 125 seconds
    // give 3 << 32 | 2 << 30 | 125 = 15032385661. Values outside them get no key and so take no
    // part in pairing.
    if (grade < 2 || grade > 5 || seconds < 0 || seconds >= (1 << 30))
        return std::nullopt;
    return quint64(surname) << 32 | quint64(grade - 2) << 30 | quint64(seconds);
}

bool HasLog(const QDir& dir)
{
    return dir.exists(kJournalFileName) || dir.exists(kLegacyLogName);
}

// The same folder however it was named: its real path once it exists.
QString Identity(const QString& folder)
{
    const QFileInfo info(folder);
    const QString real = info.canonicalFilePath();
    return real.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : real;
}

}  // namespace

// A folder with no log of its own is replaced by its direct subfolders that have one, in name
// order. If there are none, the folder itself stays in the list, so that a missing or empty one
// still gets a report. Repeats are found by Identity, but the first spelling given is kept.
QStringList ClassFolders(const QStringList& folders)
{
    QStringList out, seen;
    auto add = [&](const QString& folder) {
        const QString id = Identity(folder);
        if (!seen.contains(id)) {
            seen << id;
            out << folder;
        }
    };
    for (const QString& folder : folders) {
        const QDir dir(folder);
        QStringList classes;
        if (dir.exists() && !HasLog(dir))
            for (const QString& sub : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name))
                if (HasLog(QDir(dir.filePath(sub))))
                    classes << dir.filePath(sub);
        for (const QString& c : classes.isEmpty() ? QStringList{folder} : classes)
            add(c);
    }
    return out;
}

// The share is expanded once, here; Read and QuestionTexts go on using this list. The folders as
// given are kept for Watch.
FolderSource::FolderSource(const QStringList& folders)
    : given_(folders), folders_(ClassFolders(folders))
{
}

// Defined here because the header only declares QFileSystemWatcher, and destroying the unique_ptr
// needs the full type.
FolderSource::~FolderSource() = default;

std::vector<FolderReport> FolderSource::Read(RowSink& sink)
{
    std::vector<FolderReport> reports;
    // Both run parallel to reports; a null entry means the file is absent or could not be opened,
    // or, for a journal, that the first pass failed.
    std::vector<std::unique_ptr<File>> journals, logs;
    for (const QString& folder : folders_) {
        FolderReport rep;
        const QFileInfo info(folder);
        rep.path = info.absoluteFilePath();
        // The class is named after the folder a link leads to; the given name serves when the path
        // does not resolve.
        rep.className = QFileInfo(info.canonicalFilePath()).fileName();
        if (rep.className.isEmpty())
            rep.className = info.fileName();
        journals.emplace_back();
        logs.emplace_back();
        if (!info.isDir()) {
            rep.error = QStringLiteral("Нет такой папки: %1").arg(folder);
        } else {
            const QDir dir(folder);
            if (dir.exists(kJournalFileName)) {
                auto f = std::make_unique<File>();
                rep.hasJournal = f->Open(dir.filePath(kJournalFileName), &rep.error);
                if (rep.hasJournal)
                    journals.back() = std::move(f);
            }
            if (dir.exists(kLegacyLogName)) {
                auto f = std::make_unique<File>();
                QString error;
                rep.hasLegacy = f->Open(dir.filePath(kLegacyLogName), &error);
                if (rep.hasLegacy)
                    logs.back() = std::move(f);
                else
                    rep.error = error;
            }
        }
        reports.push_back(rep);
    }
    sink.Classes(reports);

    // Where every record stands, read from its date alone; lines with none
    // are no records and are told apart at once.
    JournalLineReader reader;
    Record record;
    std::deque<Entry> entries;  // no room doubled as it grows
    for (size_t f = 0; f < reports.size(); ++f) {
        if (!journals[f])
            continue;
        FolderReport& rep = reports[f];
        char bom[3] = {};
        qsizetype got = 0;
        if (!journals[f]->ReadAt(0, bom, 3, &got, &rep.error)) {
            journals[f].reset();
            continue;
        }
        // The mark is skipped so that the first line begins with its own text and the offsets
        // noted point at real line starts.
        const qint64 start = got == 3 && QByteArrayView(bom, 3) == kBom ? 3 : 0;
        bool first = true;
        const bool ok =
            ForEachLineOf(*journals[f], start, &rep.error, [&](QByteArrayView line, qint64 offset) {
                // A dated line is only indexed here and judged in full by the reader threads
                // later, so its damage is counted there. Lines without a date get no entry and
                // have to be counted now.
                if (const auto when = RecordInstant(line)) {
                    entries.push_back({*when, quint64(offset) << 24 | quint64(f)});
                } else {
                    switch (reader.Read(line, first, &record)) {
                        case JournalLineReader::Line::Newer:
                            ++rep.newer;
                            break;
                        case JournalLineReader::Line::Damaged:
                            ++rep.damaged;
                            break;
                        case JournalLineReader::Line::Record:  // cannot be: it has no date
                        case JournalLineReader::Line::Heading:
                            break;
                    }
                }
                first = false;
            });
        // Entries already noted for this journal stay in the index; the null pointer marks the
        // folder unreadable below, and the readers pass over them.
        if (!ok)
            journals[f].reset();
    }
    // Offsets within one journal differ, so no two entries are equal and the order does not depend
    // on how std::sort treats ties.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        if (a.when != b.when)
            return a.when > b.when;
        if (a.Folder() != b.Folder())
            return a.Folder() < b.Folder();
        return a.Offset() > b.Offset();
    });

    // The records in that order, read where they stand, a batch at a time on
    // threads of their own while this one gives them to the sink in order:
    // reading a record costs more than most sinks do with it.
    struct Parsed {
        JournalLineReader::Line kind;
        Result row;
    };
    struct Batch {
        // number and full change only under the mutex and decide who may touch rows: the reader
        // thread of batch number while full is false, the calling thread while it is true.
        size_t number = 0;  // which run of entries it holds
        bool full = false;
        std::vector<Parsed> rows;
    };
    constexpr size_t kBatch = 512;
    // Rounded up: 1300 entries make 3 batches, the last with 276. With no entries the single
    // worker ends at once.
    const size_t batchCount = (entries.size() + kBatch - 1) / kBatch;
    const int workers = int(std::clamp<size_t>(
        std::min<size_t>(std::thread::hardware_concurrency(), batchCount), 1, 3));
    // Two slots a worker let it parse ahead of the sink and still bound the rows held: 3 workers
    // have 6 slots, at most 3072 rows.
    std::vector<Batch> ring(size_t(workers) * 2);
    for (size_t i = 0; i < ring.size(); ++i)
        ring[i].number = i;
    // Every worker may hold a block for each folder, so the block shrinks as folders grow in
    // number: 3 folders reach the cap of 256 KiB, 99 folders get 167772 bytes.
    const qsizetype block =
        std::clamp<qsizetype>((16 << 20) / qsizetype(reports.size() + 1), 16 << 10, 256 << 10);
    std::mutex mutex;
    std::condition_variable moved;
    std::vector<QString> readErrors(reports.size());
    // Atomic because the readers test it without the mutex. The error texts are written under the
    // mutex and read after the threads are joined.
    const auto unreadable = std::make_unique<std::atomic<bool>[]>(reports.size());
    for (size_t f = 0; f < reports.size(); ++f)
        unreadable[f] = !journals[f];
    std::vector<std::thread> readers;
    for (int w = 0; w < workers; ++w)
        readers.emplace_back([&, w] {
            JournalLineReader lineReader;
            std::vector<std::unique_ptr<LinesAt>> lines(reports.size());
            // Batches are dealt out by number: with 3 workers, worker 1 takes 1, 4, 7 and so on.
            // No two workers fill the same batch.
            for (size_t b = size_t(w); b < batchCount; b += size_t(workers)) {
                Batch& batch = ring[b % ring.size()];
                {
                    std::unique_lock lock(mutex);
                    // The slot may still hold an earlier batch that the sink has not taken;
                    // filling it now would lose those rows.
                    moved.wait(lock, [&] { return batch.number == b && !batch.full; });
                }
                batch.rows.resize(kBatch);
                size_t n = 0;
                for (size_t i = b * kBatch; i < std::min(entries.size(), (b + 1) * kBatch); ++i) {
                    const Entry& e = entries[i];
                    const int f = e.Folder();
                    if (unreadable[f])
                        continue;  // it could not be read to the end
                    if (!lines[f])
                        lines[f] = std::make_unique<LinesAt>(*journals[f], block);
                    QByteArrayView line;
                    QString error;
                    if (!lines[f]->Line(e.Offset(), &line, &error)) {
                        std::lock_guard lock(mutex);
                        unreadable[f] = true;
                        readErrors[f] = error;
                        continue;
                    }
                    Parsed& p = batch.rows[n++];
                    p.kind = lineReader.Read(line, false, &p.row.record);
                    p.row.source = Source::Journal;
                    p.row.folder = f;
                }
                // Skipped entries leave no gap, as n grows only for lines that were read; the
                // unused end is cut off before the batch is handed over.
                batch.rows.resize(n);
                std::lock_guard lock(mutex);
                batch.full = true;
                // All are woken because the threads share one condition variable and wait for
                // different batches.
                moved.notify_all();
            }
        });
    std::vector<Unpaired> unpaired(reports.size());
    {
        std::vector<size_t> records(reports.size(), 0);
        for (const Entry& e : entries)
            ++records[size_t(e.Folder())];
        for (size_t f = 0; f < reports.size(); ++f)
            if (logs[f])  // only a log has lines to pair
                unpaired[f].Reserve(records[f]);
    }
    Surnames surnames;
    // Batches are taken by number, whichever is ready first, so the sink gets the sorted order.
    // The sink, the reports and the surname numbers are touched by this thread alone and need no
    // lock.
    for (size_t b = 0; b < batchCount; ++b) {
        Batch& batch = ring[b % ring.size()];
        {
            std::unique_lock lock(mutex);
            moved.wait(lock, [&] { return batch.number == b && batch.full; });
        }
        for (const Parsed& p : batch.rows) {
            const int f = p.row.folder;
            switch (p.kind) {
                case JournalLineReader::Line::Record:
                    break;
                case JournalLineReader::Line::Newer:
                    ++reports[f].newer;
                    continue;
                case JournalLineReader::Line::Damaged:
                // A line that was indexed by its date but reads as a heading is counted as
                // damaged.
                case JournalLineReader::Line::Heading:
                    ++reports[f].damaged;
                    continue;
            }
            const Record& r = p.row.record;
            if (logs[f] && r.ending != Ending::Abandoned)  // never logged: no grade was given
                if (const auto key =
                        PairKey(surnames.Number(r.surname), r.grade, r.durationSeconds))
                    unpaired[f].Add(*key);
            sink.Row(p.row);
        }
        std::lock_guard lock(mutex);
        batch.full = false;
        // Gives the slot to the batch one lap later: with 6 slots, slot 0 goes from batch 0 to
        // batch 6. Without the new number its reader would wait forever.
        batch.number = b + ring.size();
        moved.notify_all();
    }
    for (std::thread& t : readers)
        t.join();
    // Rows given before the failure stay with the sink; the report tells that the rest is missing.
    for (size_t f = 0; f < reports.size(); ++f)
        if (!readErrors[f].isEmpty())
            reports[f].error = readErrors[f];
    Result row;
    // Frees the index before the logs are read.
    entries = {};

    // Log lines pair with their folder's records from the end of both files:
    // a journal begun after the log leaves the log's first lines unpaired.
    QStringDecoder cp1251("windows-1251", QStringDecoder::Flag::Stateless);
    row.source = Source::Legacy;
    for (size_t f = 0; f < reports.size(); ++f) {
        if (!logs[f])
            continue;
        FolderReport& rep = reports[f];
        unpaired[f].Sort();
        QString error;
        const bool ok = ForEachLineBackwards(*logs[f], &error, [&](QByteArrayView l) {
            auto parsed = ParseLegacyLine(cp1251.decode(l));
            if (!parsed) {
                ++rep.legacyUnreadable;
                return;
            }
            const auto known = surnames.Known(parsed->surname);
            const auto key =
                known ? PairKey(*known, parsed->grade, parsed->durationSeconds) : std::nullopt;
            // Each match uses up one record. With two journal records and three log lines of one
            // key, the two latest lines are matched and the earliest is given as a row.
            if (key && unpaired[f].Take(*key)) {
                ++rep.legacyMatched;
                return;
            }
            row.record = std::move(*parsed);
            row.folder = int(f);
            sink.Row(row);
        });
        if (!ok)
            rep.error = error;
        unpaired[f] = {};
    }
    // Renewed after reading because files may have appeared or been replaced since, and a watcher
    // drops a path whose file is removed.
    if (changed_)
        Watch();
    return reports;
}

QStringList FolderSource::QuestionTexts(const TestKey& key) const
{
    // Qualified because the member's own name hides the free function.
    return journal::QuestionTexts(folders_, key.testName, key.fingerprint);
}

void FolderSource::OnChange(std::function<void()> changed)
{
    // The connections are made once and look changed_ up when a signal comes, so a later call
    // merely swaps the callback. They may hold this because the watcher is a member and goes with
    // it.
    changed_ = std::move(changed);
    if (!watcher_) {
        watcher_ = std::make_unique<QFileSystemWatcher>();
        QObject::connect(watcher_.get(), &QFileSystemWatcher::directoryChanged, [this] {
            if (changed_)
                changed_();
        });
        QObject::connect(watcher_.get(), &QFileSystemWatcher::fileChanged, [this] {
            if (changed_)
                changed_();
        });
    }
    Watch();
}

void FolderSource::Watch()
{
    // The list is rebuilt from nothing, so paths that are gone do not linger. Needs watcher_,
    // which OnChange creates before changed_ can be seen by Read.
    const QStringList old = watcher_->files() + watcher_->directories();
    if (!old.isEmpty())
        watcher_->removePaths(old);
    QStringList paths;
    for (const QString& folder : folders_ + given_) {
        if (!QDir(folder).exists() || paths.contains(folder))
            continue;
        paths << folder;
        // Only existing files can be watched; the creation of a missing one is noticed through its
        // folder, which is watched as well.
        for (const QString& name : {kJournalFileName, kLegacyLogName})
            if (QFile::exists(QDir(folder).filePath(name)))
                paths << QDir(folder).filePath(name);
    }
    if (!paths.isEmpty())
        watcher_->addPaths(paths);
}

}  // namespace velumar::journal
