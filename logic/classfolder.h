// What a running test needs of its class folder, and nothing more: the tests
// by bare name, the results log and journal, and the saved states. The open
// mode reaches the pupil's own folder by path; the exam service reaches the
// guarded folder by its descriptor.
#pragma once

#include "journalrecord.h"
#include "loader.h"
#include "resultlog.h"
#include "savedtest.h"
#include "test.h"

#include <QString>
#include <QStringList>

namespace velumar {

class ClassFolder {
public:
    virtual ~ClassFolder() = default;

    // The tests in the order the pupil's list shows them.
    virtual QStringList ListTests() = 0;
    // Loads a test the list holds; `name` is a bare name, never a path.
    virtual LoadError OpenTest(const QString& name, Test* test) = 0;
    // One try each, never a wait: a file another program holds locked comes
    // back as Kind::Locked at once, to be tried again later.
    virtual AppendOutcome AppendLog(const QString& line) = 0;
    // One RecordLine().
    virtual AppendOutcome AppendJournal(const QByteArray& recordLine) = 0;
    // The running and the finished-but-unwritten tests of the folder.
    virtual AttemptStore& states() = 0;
    // Whether this program alone writes the folder's saved tests and
    // records: then what it keeps in memory is what the files hold, and a
    // record is written from memory, under the folder's lock all the same
    // (a teacher may run the open mode there; a record whose file went was
    // written by it). A class folder by path is shared: the pupil's program
    // on another PC may be writing the same record.
    virtual bool WritesAlone() const { return false; }
};

// A class folder by path (the working folder when empty): the open mode's.
class FolderByPath final : public ClassFolder {
public:
    explicit FolderByPath(const QString& path);

    QStringList ListTests() override;
    LoadError OpenTest(const QString& name, Test* test) override;
    AppendOutcome AppendLog(const QString& line) override;
    AppendOutcome AppendJournal(const QByteArray& recordLine) override;
    AttemptStore& states() override { return states_; }

private:
    QString path_;
    AttemptStore states_;
};

}  // namespace velumar
