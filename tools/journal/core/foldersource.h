// Class folders on disk as a source of rows: each folder's Журнал.csv and
// Itog.mp3, read without holding their records.
#pragma once

#include "recordsource.h"

#include <memory>

class QFileSystemWatcher;

namespace velumar::journal {

class FolderSource : public RecordSource {
public:
    // `folders` as the teacher gave them: a school share stands for its class
    // folders (ClassFolders), and a folder given twice, by a link or with a
    // trailing slash, is read once.
    explicit FolderSource(const QStringList& folders);
    ~FolderSource() override;

    std::vector<FolderReport> Read(RowSink& sink) override;
    QStringList QuestionTexts(const TestKey& key) const override;
    void OnChange(std::function<void()> changed) override;

    // The class folders read, after the share is expanded and repeats dropped.
    const QStringList& Folders() const { return folders_; }

private:
    void Watch();

    QStringList given_;
    QStringList folders_;
    std::function<void()> changed_;
    std::unique_ptr<QFileSystemWatcher> watcher_;
};

}  // namespace velumar::journal
