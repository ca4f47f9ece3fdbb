// Opening a test file that anyone in the class can have planted: never
// blocking on it, never reading more than a test can hold.
#pragma once

#include "loader.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>

#include <QIODevice>

namespace velumar {

// Far above a hundred questions of long text, far below what hurts memory.
inline constexpr qint64 kMaxTestFileBytes = 4 << 20;
inline constexpr qsizetype kMaxTestLineBytes = 8 << 10;
// Empty lines an editor may leave after the last possible question; more
// than this is not a test that was merely saved carelessly.
inline constexpr int kMaxTrailingEmptyLines = 1000;

struct TestFileBytes {
    QByteArray bytes;
    LoadError error;  // CannotOpen or FileTooLarge when the bytes are not to be used
};

// The whole content of the test file at `path`, opened without blocking and
// accepted only if it is a regular file of at most kMaxTestFileBytes. A link
// to a regular file is followed; a link to anything else is refused.
TestFileBytes ReadTestFileBytes(const QString& path);

// The same for a name picked from the list of `folder` (the working folder
// when empty): a bare name, never a path.
TestFileBytes ReadTestFileByName(const QString& folder, const QString& name);

// The bytes of a file read whole, served line by line without copying them
// out one byte at a time as QBuffer does.
class TestBytesDevice final : public QIODevice {
public:
    explicit TestBytesDevice(QByteArray bytes);
    bool isSequential() const override { return true; }
    qint64 bytesAvailable() const override;

protected:
    qint64 readData(char* data, qint64 max) override;
    qint64 readLineData(char* data, qint64 max) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray bytes_;
    qsizetype at_ = 0;
};

// The lines of a test, one at a time from any device, within the bounds of a
// test file: no line over kMaxTestLineBytes, no more than kMaxTestFileBytes in
// all, no more than kMaxTrailingEmptyLines empty lines after the last possible
// question. Keeps the start of the file to tell a foreign encoding.
class TestLineReader {
public:
    TestLineReader(QIODevice& in, QString displayName);

    // The next line without its line end; false at the end or at a fault.
    bool Next(QByteArray* line);
    qsizetype lineNo() const { return lineNo_; }

    // WrongEncoding when what was read so far is in a foreign encoding.
    LoadError ForeignEncoding() const;
    // That, or NotText when a line read so far holds bytes no text has.
    LoadError NotTestText() const;
    // Why reading stopped early, what is not a test's text first; none at a clean end.
    LoadError Fault() const;
    // Lowercase hex SHA-256 of every byte read so far, line ends included:
    // at a clean end, the file's fingerprint.
    QByteArray Fingerprint() const;

private:
    QIODevice& in_;
    QString name_;
    qsizetype lineNo_ = 0;
    qint64 bytes_ = 0;
    bool emptySinceLastQuestion_ = true;
    qsizetype controlLine_ = 0;  // the first line with a control byte, 0 when none
    uchar controlByte_ = 0;
    QByteArray sample_;
    QCryptographicHash hash_{QCryptographicHash::Sha256};
    LoadError fault_;
};

// The refusal of a file over kMaxTestFileBytes; a negative size when only
// that bound is known.
LoadError TestFileTooLarge(const QString& name, qint64 size);

// True when `path` is, or links to, a regular file (not a folder, FIFO,
// socket or device, and not a dangling link).
bool IsRegularFile(const QString& path);

}  // namespace velumar
