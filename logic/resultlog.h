// The results log "Itog.mp3": one appended line per finished test.
#pragma once

#include "rules.h"

#include <QByteArray>
#include <QString>

namespace velumar {

struct AppendOutcome {
    enum class Kind {
        Ok,
        BadText,     // the line cannot be written in the log's code page
        CannotOpen,  // any other reason the file could not be opened or locked
        NotAFile,    // the name is taken by a folder, a FIFO or a device
        ReadOnly,    // no permission, or a read-only disk
        Locked,      // another program holds the lock
        NoSpace,     // disk full, quota used up, file-size limit
        WriteFailed,
        Symlink,     // the name is a symbolic link (followed links are never written)
        Foreign,     // another user's file, or a second hard link, in a shared folder
        FolderGone,  // the folder was deleted or renamed
        DiskFault,   // I/O error, a network folder gone or not answering
    };
    Kind kind = Kind::Ok;
    int error = 0;    // errno of the failing call, 0 when none
    QString message;  // Russian text for the pupil and the teacher

    bool ok() const { return kind == Kind::Ok; }
};

// Surname, grade and time as the teacher reads them.
QString ResultLine(const QString& surname, const QString& gradeText, int minutes, int seconds);

// Appends `lineBytes` (already encoded and ended) to `folder`/`fileName`
// (the working folder when `folder` is empty), with `headerIfNew` ahead of it
// in the same write when the file is new or empty.
//
// The file is never reached through a symbolic link, must be a regular file,
// and in a folder other accounts can write to it must have one link only; in
// a sticky shared folder a file of another ordinary account is refused unless
// it carries exactly the bits a file made here would get. A file this creates
// gets the folder's own read and write bits (a 1777 folder gives 0666, 2770
// gives 0660), whatever the umask, so every account that may write into the
// folder may append. Only write permission is needed; a last line left
// without its end is closed first when the file can also be read.
//
// Other writers: the record goes in one write under a whole-file lock, and a
// failed write leaves no partial record behind. SIGINT, SIGTERM, SIGHUP and
// SIGQUIT are held back in the calling thread while the record is written, so
// a pupil's Ctrl+C or a logout cannot tear it; they act once it is in. Other
// threads must block them too for this to hold in a threaded program.
//
// `lockWaitMs` bounds the wait for the lock; 0 tries once without blocking
// and returns Kind::Locked at once when another program holds the lock, so
// that a window can retry from a timer without freezing.
AppendOutcome AppendLineTo(const QString& folder, const QString& fileName,
                           const QByteArray& lineBytes, const QByteArray& headerIfNew,
                           int lockWaitMs);

// The same in the folder open as the descriptor `folder` (O_PATH will do),
// wherever its path leads now.
AppendOutcome AppendLineAt(int folder, const QString& fileName, const QByteArray& lineBytes,
                           const QByteArray& headerIfNew, int lockWaitMs);

// Appends `line` + CR LF in Windows-1251 to `folder`/Itog.mp3, as above.
AppendOutcome AppendResult(const QString& line, const QString& folder = QString(),
                           int lockWaitMs = 5000);
AppendOutcome AppendResultAt(int folder, const QString& line, int lockWaitMs);

// What an append into `fileName` reports when a system call fails with
// `error`, in words a teacher understands.
AppendOutcome OutcomeOfError(int error, const QString& fileName = kLogFileName);

}  // namespace velumar
