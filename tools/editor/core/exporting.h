// Questions written out to another format: Aiken, GIFT, a CSV table or a
// printout. The window and the command line both go through here.
#pragma once

#include "formats.h"
#include "questions.h"

#include <QString>

#include <functional>
#include <vector>

namespace editor {

// Writes a printable test; returns the reason when it fails, empty on success.
using PdfWriter =
    std::function<QString(const std::vector<velumar::Question>& questions, const QString& title,
                          bool withAnswers, const QString& path)>;

// The formats questions go out to, in the order a menu offers them.
inline constexpr Format kExportFormats[] = {Format::Aiken, Format::Gift, Format::Csv, Format::Pdf,
                                            Format::PdfWithAnswers};

// The file name for questions of `title` exported to `format`: "История.gift",
// "История (ответы).pdf".
QString ExportFileName(const QString& title, Format format);

struct ExportOutcome {
    QString failure;         // nothing written, and why; empty when written
    QList<Refusal> refused;  // questions left out
    qsizetype written = 0;   // questions written
};

// Writes `questions` to `path` in `format` (one of kExportFormats; the PDFs
// through `pdf`), whole or not at all.
ExportOutcome ExportQuestions(const std::vector<velumar::Question>& questions, Format format,
                              const QString& title, const QString& path, const PdfWriter& pdf);

}  // namespace editor
