/*
 * Brings a test file from disk into memory and hands it out line by line, turning whatever goes
 * wrong into a LoadError with a Russian sentence. The bytes are read whole under a size bound,
 * after checks that the entry is a regular file; a QIODevice over those bytes can then feed the
 * line reader. The reader strips line ends, hashes what it reads and gathers evidence of a wrong
 * encoding or a binary file as it goes. Its Next returns false both at the end and on a fault, so
 * the caller has to ask Fault afterwards.
 */
#include "testfile.h"

#include "bytes.h"

#include "rules.h"

#include <QDir>

#include "textcodec.h"

#include <QFile>
#include <QFileInfo>
#include <QIODevice>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace velumar {

namespace {

LoadError Refuse(LoadError::Kind kind, QString message)
{
    LoadError e;
    e.kind = kind;
    e.message = std::move(message);
    return e;
}

// `reason` lands between a colon and the full stop, so it is written in lower case and without a
// stop of its own.
LoadError CannotOpen(const QString& name, const QString& reason)
{
    return Refuse(LoadError::Kind::CannotOpen,
                  QStringLiteral("Не удалось открыть файл теста «%1»: %2.").arg(name, reason));
}

// What a teacher should hear about an entry that is not a plain file.
QString KindOf(mode_t mode)
{
    if (S_ISDIR(mode))
        return QStringLiteral("это папка, а не файл");
    if (S_ISFIFO(mode))
        return QStringLiteral("это канал (FIFO), а не файл с тестом");
    if (S_ISSOCK(mode))
        return QStringLiteral("это сокет, а не файл с тестом");
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return QStringLiteral("это устройство, а не файл с тестом");
    return QStringLiteral("это не обычный файл");
}

// `err` is a copy of errno, so the lstat below may overwrite errno without changing the answer.
QString ErrnoReason(int err, const QByteArray& native)
{
    switch (err) {
        case ENOENT: {
            // stat and open follow links, so a link to a vanished file also gives ENOENT. lstat
            // looks at the entry itself and tells the two cases apart.
            struct stat link {};
            if (::lstat(native.constData(), &link) == 0 && S_ISLNK(link.st_mode))
                return QStringLiteral("это ссылка на файл, которого нет");
            return QStringLiteral("такого файла нет в папке");
        }
        case EACCES:
        case EPERM:
            return QStringLiteral("нет прав на чтение файла");
        case ELOOP:
            return QStringLiteral("это ссылка, которая ведёт по кругу сама на себя");
        case ENOTDIR:
            return QStringLiteral("часть пути к файлу — не папка");
        case ENAMETOOLONG:
            return QStringLiteral("слишком длинное имя");
        case EISDIR:
            return QStringLiteral("это папка, а не файл");
        case EMFILE:
        case ENFILE:
            return QStringLiteral("открыто слишком много файлов");
        case EIO:
            return QStringLiteral("ошибка чтения с диска");
        default:
            return QStringLiteral("файл не читается (код %1)").arg(err);
    }
}

// Kilobytes round up, so a file of 1 byte shows as 1 КБ and one of 1025 bytes as 2 КБ. Larger
// units keep one decimal: 1572864 bytes give 1.5 МБ.
QString SizeText(qint64 bytes)
{
    if (bytes >= qint64(1) << 30)
        return QStringLiteral("%1 ГБ").arg(QString::number(double(bytes) / (1 << 30), 'f', 1));
    if (bytes >= qint64(1) << 20)
        return QStringLiteral("%1 МБ").arg(QString::number(double(bytes) / (1 << 20), 'f', 1));
    return QStringLiteral("%1 КБ").arg((bytes + 1023) / 1024);
}

using Fd = bytes::Descriptor;

}  // namespace

// A negative `size` means the full size is not known, only that the bound was passed; the message
// then says "больше" and the bound instead of a figure.
LoadError TestFileTooLarge(const QString& name, qint64 size)
{
    const QString how =
        size < 0 ? QStringLiteral("больше %1").arg(SizeText(kMaxTestFileBytes)) : SizeText(size);
    return Refuse(LoadError::Kind::FileTooLarge,
                  QStringLiteral("Файл теста «%1» слишком большой (%2): тест из %3 вопросов "
                                 "занимает намного меньше, а файлы больше %4 программа не "
                                 "читает. Проверьте, тот ли это файл.")
                      .arg(name, how)
                      .arg(kMaxQuestions)
                      .arg(SizeText(kMaxTestFileBytes)));
}

// Follows links, so a link to a regular file counts; a failed stat, whatever its cause, counts as
// no.
bool IsRegularFile(const QString& path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISREG(st.st_mode);
}

TestFileBytes ReadTestFileBytes(const QString& path)
{
    const QString name = QFileInfo(path).fileName();
    const QByteArray native = QFile::encodeName(path);
    TestFileBytes out;

    // Look before opening, so that a device behind a link is never opened at all.
    struct stat st {};
    if (::stat(native.constData(), &st) != 0) {
        out.error = CannotOpen(name, ErrnoReason(errno, native));
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.error = CannotOpen(name, KindOf(st.st_mode));
        return out;
    }
    // The entry may be swapped between the look and the open: O_NONBLOCK keeps a
    // FIFO put there meanwhile from hanging us, and fstat below has the last word.
    const Fd fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0) {
        out.error = CannotOpen(name, ErrnoReason(errno, native));
        return out;
    }
    if (::fstat(fd.get(), &st) != 0) {
        out.error = CannotOpen(name, ErrnoReason(errno, native));
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.error = CannotOpen(name, KindOf(st.st_mode));
        return out;
    }
    // Checked before the buffer is allocated, so a huge file costs no memory.
    if (st.st_size > kMaxTestFileBytes) {
        out.error = TestFileTooLarge(name, st.st_size);
        return out;
    }
    // Non-blocking mode was wanted only for the open; the entry is now known to be a regular file,
    // so the reads go back to ordinary blocking mode.
    const int flags = ::fcntl(fd.get(), F_GETFL);
    if (flags >= 0)
        ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);

    // The file may grow while we read: one byte beyond the bound tells.
    QByteArray bytes;
    // With the spare byte an unchanged file never fills the buffer: 100 bytes go into 101, and the
    // next read returns 0 and ends the loop.
    bytes.resize(static_cast<qsizetype>(st.st_size) + 1);
    qsizetype got = 0;
    for (;;) {
        // A full buffer means the file has grown since fstat. If 101 bytes arrived where 100 were
        // expected, the buffer becomes 101 * 2 + 4096 = 4298 bytes. It is capped at one byte over
        // the bound, so filling it to the cap proves the file too large.
        if (got == bytes.size()) {
            if (got > kMaxTestFileBytes) {
                out.error = TestFileTooLarge(name, got);
                return out;
            }
            bytes.resize(std::min<qsizetype>(got * 2 + 4096, kMaxTestFileBytes + 1));
        }
        const ssize_t n =
            ::read(fd.get(), bytes.data() + got, static_cast<size_t>(bytes.size() - got));
        if (n == 0)
            break;
        if (n < 0) {
            // A signal interrupted the read before any byte came; nothing is lost by trying again.
            if (errno == EINTR)
                continue;
            out.error = CannotOpen(name, ErrnoReason(errno, native));
            return out;
        }
        got += n;
    }
    bytes.truncate(got);
    out.bytes = std::move(bytes);
    return out;
}

TestBytesDevice::TestBytesDevice(QByteArray bytes) : bytes_(std::move(bytes))
{
    // Opened here, so the device is ready to read once constructed. Unbuffered, because the bytes
    // are already in memory and a second copy would gain nothing.
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
}

qint64 TestBytesDevice::bytesAvailable() const
{
    // QIODevice::atEnd relies on this count; the base class adds what it holds in its own buffer.
    return bytes_.size() - at_ + QIODevice::bytesAvailable();
}

qint64 TestBytesDevice::readData(char* data, qint64 max)
{
    const qsizetype n = std::min<qsizetype>(max, bytes_.size() - at_);
    std::memcpy(data, bytes_.constData() + at_, static_cast<size_t>(n));
    at_ += n;
    return n;
}

// Finds the newline with one memchr instead of the base class's byte-by-byte search. The newline
// is part of the line: from "ab\ncd" the first call takes 3 bytes. Without a newline within `max`,
// it takes all that is left up to `max`.
qint64 TestBytesDevice::readLineData(char* data, qint64 max)
{
    const qsizetype left = std::min<qsizetype>(max, bytes_.size() - at_);
    const void* eol = std::memchr(bytes_.constData() + at_, '\n', static_cast<size_t>(left));
    const qsizetype n = eol ? static_cast<const char*>(eol) - (bytes_.constData() + at_) + 1 : left;
    return readData(data, n);
}

TestLineReader::TestLineReader(QIODevice& in, QString displayName)
    : in_(in), name_(std::move(displayName))
{
}

// `line` is set only when true is returned. A fault is kept, so every later call returns false as
// well.
bool TestLineReader::Next(QByteArray* line)
{
    if (fault_ || in_.atEnd())
        return false;
    // A line end fits in the bound's slack; a longer read means a longer line.
    QByteArray l = in_.readLine(kMaxTestLineBytes + 3);
    ++lineNo_;
    bytes_ += l.size();
    // Hashed before the line end is stripped, so files that differ only in CRLF against LF get
    // different fingerprints.
    hash_.addData(l);
    // Whole lines are added while the sample is under 64 KiB, so the last one may carry it past
    // that size.
    if (sample_.size() < (64 << 10))
        sample_ += l;
    const bool ended = l.endsWith('\n');
    if (ended)
        l.chop(1);
    // Drops one CR only, and also where no newline followed: "abc\r\r\n" leaves "abc\r".
    if (l.endsWith('\r'))
        l.chop(1);
    // Only the first such line is remembered, and reading goes on; NotTestText reports it later.
    if (controlLine_ == 0) {
        // No text in Windows-1251 or UTF-8 holds these; a tab, a stray CR and
        // the DOS end-of-file mark (Ctrl+Z) are what old editors leave.
        for (const char ch : l) {
            const auto c = static_cast<uchar>(ch);
            if (c < 0x20 && c != '\t' && c != '\r' && c != 0x1A) {
                controlLine_ = lineNo_;
                controlByte_ = c;
                break;
            }
        }
    }
    // A question takes six lines, so this is the last line a full test can use. Past it the flag
    // can only be cleared: one line with text there rules out the complaint about trailing empty
    // lines.
    constexpr qsizetype kLastQuestionLine = qsizetype(kMaxQuestions) * 6;
    if (lineNo_ > kLastQuestionLine)
        emptySinceLastQuestion_ = emptySinceLastQuestion_ && l.isEmpty();
    // A line without a newline is accepted only as the last one in the file.
    if (l.size() > kMaxTestLineBytes || (!ended && !in_.atEnd())) {
        fault_ = Refuse(LoadError::Kind::LineTooLong,
                        QStringLiteral("В файле теста «%1» строка %2 длиннее %3 байт: в тесте "
                                       "таких длинных строк не бывает. Проверьте, тот ли это файл "
                                       "и не пропали ли в нём переносы строк.")
                            .arg(name_)
                            .arg(lineNo_)
                            .arg(kMaxTestLineBytes));
    } else if (bytes_ > kMaxTestFileBytes) {
        fault_ = TestFileTooLarge(name_, -1);
    } else if (lineNo_ > kLastQuestionLine + kMaxTrailingEmptyLines && emptySinceLastQuestion_) {
        fault_ = Refuse(LoadError::Kind::FileTooLarge,
                        QStringLiteral("Файл теста «%1» слишком длинный: после %2-го вопроса в "
                                       "нём больше %3 пустых строк (читать перестали на строке "
                                       "%4). Удалите лишние пустые строки в конце файла.")
                            .arg(name_)
                            .arg(kMaxQuestions)
                            .arg(kMaxTrailingEmptyLines)
                            .arg(lineNo_));
    }
    if (fault_) {
        fault_.line = static_cast<int>(lineNo_);
        return false;
    }
    *line = std::move(l);
    return true;
}

// Judges only the sample gathered so far, so it says nothing useful before Next has read some
// lines.
LoadError TestLineReader::ForeignEncoding() const
{
    const QString encoding = ForeignEncodingOf(sample_);
    if (encoding.isEmpty())
        return {};
    return Refuse(LoadError::Kind::WrongEncoding,
                  QStringLiteral("Не удалось прочитать тест «%1»: файл сохранён в кодировке %2; "
                                 "сохраните его в Windows-1251 или UTF-8.")
                      .arg(name_, encoding));
}

LoadError TestLineReader::NotTestText() const
{
    // Encoding goes first because another encoding can itself hold control bytes: Latin letters in
    // UTF-16 each carry a 0x00. The teacher then hears how to save the file rather than that it is
    // not text.
    if (LoadError e = ForeignEncoding())
        return e;
    if (controlLine_ == 0)
        return {};
    LoadError e =
        Refuse(LoadError::Kind::NotText,
               QStringLiteral("Файл теста «%1» — не текст: в строке %2 есть служебный байт 0x%3, "
                              "какого в тексте не бывает. Возможно, это не тот файл (документ, "
                              "картинка, архив); тест сохраняют как обычный текст.")
                   .arg(name_)
                   .arg(controlLine_)
                   .arg(controlByte_, 2, 16, QChar(u'0')));
    e.line = static_cast<int>(controlLine_);
    return e;
}

LoadError TestLineReader::Fault() const
{
    // Takes precedence over a stored fault: a binary file often has few newlines and trips the
    // line bound, but that it is not text is the truer reason.
    if (LoadError e = NotTestText())
        return e;
    return fault_;
}

// Covers the lines read so far, so it stands for the whole file only after Next has reached the
// end without a fault.
QByteArray TestLineReader::Fingerprint() const
{
    return hash_.result().toHex();
}

TestFileBytes ReadTestFileByName(const QString& folder, const QString& name)
{
    if (name.isEmpty()) {
        TestFileBytes out;
        out.error = Refuse(LoadError::Kind::CannotOpen, QStringLiteral("Не выбран файл теста."));
        return out;
    }
    // The list offers names of the working folder only; anything else is not one of them.
    if (!bytes::IsBareName(QFile::encodeName(name).toStdString())) {
        TestFileBytes out;
        out.error = CannotOpen(name, QStringLiteral("это не имя файла из папки с тестами"));
        return out;
    }
    // With no folder given, the bare name is resolved against the process's current directory.
    return ReadTestFileBytes(folder.isEmpty() ? name : QDir(folder).filePath(name));
}

}  // namespace velumar
