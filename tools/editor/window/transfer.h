// Questions brought in from other formats and sent out to them, with what
// the teacher is told of it: how many went over, which were left out and why.
#pragma once

#include "formats.h"
#include "test.h"

#include <QString>

#include <functional>
#include <vector>

namespace editor {

// What the window says after a transfer: in a message box, or in the status
// line when all went well and there is nothing to read.
struct TransferReport {
    QString title;
    QString text;
    bool box = true;
    bool error = false;
};

struct ImportOutcome {
    std::vector<velumar::Question> questions;
    TransferReport report;
};

// "1 вопрос", "3 вопроса", "30 вопросов".
QString QuestionsWord(qsizetype n);

// The questions of the file `path` in any format the editor reads.
ImportOutcome ImportFrom(const QString& path);

// The menu's words for exporting to `format`.
QString ExportMenuText(Format format);

// Writes `questions` of the test `title` to `path` in `format`.
TransferReport ExportTo(const std::vector<velumar::Question>& questions, Format format,
                        const QString& title, const QString& path);

// Hands the saved test file `path` to `publish` (its name and bytes).
TransferReport PublishSaved(
    const QString& path,
    const std::function<TransferReport(const QString&, const QByteArray&)>& publish);

}  // namespace editor
