/*
 * Picks the writer for a format and reports the result in one shape: text formats are built in
 * memory and then written by WriteWhole, while a printout is left to the callback, which writes
 * the path itself.
 */
#include "exporting.h"

#include "aiken.h"
#include "gift.h"
#include "savefile.h"
#include "table.h"

namespace editor {

QString ExportFileName(const QString& title, Format format)
{
    switch (format) {
        case Format::Aiken:
            return title + QStringLiteral(".txt");
        case Format::Gift:
            return title + QStringLiteral(".gift");
        case Format::Csv:
            return title + QStringLiteral(".csv");
        case Format::Pdf:
            return title + QStringLiteral(".pdf");
        case Format::PdfWithAnswers:
            return title + QStringLiteral(" (ответы).pdf");
        case Format::Unknown:
        case Format::TestFile:
        case Format::Xlsx:
            // Formats that are not exported get the bare title, with no extension.
            break;
    }
    return title;
}

ExportOutcome ExportQuestions(const std::vector<velumar::Question>& questions, Format format,
                              const QString& title, const QString& path, const PdfWriter& pdf)
{
    ExportOutcome outcome;
    Exported x;
    switch (format) {
        case Format::Aiken:
            x = WriteAiken(questions);
            break;
        case Format::Gift:
            x = WriteGift(questions);
            break;
        case Format::Csv:
            x = WriteCsv(questions);
            break;
        case Format::Pdf:
        case Format::PdfWithAnswers:
            // An empty `pdf` is allowed and becomes an ordinary failure. The callback reports no
            // refusals, so on success all questions count as written.
            outcome.failure = pdf ? pdf(questions, title, format == Format::PdfWithAnswers, path)
                                  : QStringLiteral("PDF здесь не пишется");
            if (outcome.failure.isEmpty())
                outcome.written = static_cast<qsizetype>(questions.size());
            return outcome;
        case Format::Unknown:
        case Format::TestFile:
        case Format::Xlsx:
            outcome.failure =
                QStringLiteral("в формат %1 вопросы не экспортируются").arg(FormatName(format));
            return outcome;
    }
    // Refusals are kept even if the write below fails, when `written` stays 0.
    outcome.refused = x.refused;
    outcome.failure = WriteWhole(path, x.bytes);
    // Ten questions with two refused give 8.
    if (outcome.failure.isEmpty())
        outcome.written = static_cast<qsizetype>(questions.size()) - x.refused.size();
    return outcome;
}

}  // namespace editor
