// Which format a file is in: from its name, or from what it holds.
#pragma once

#include "questions.h"

#include <QByteArray>
#include <QString>

namespace editor {

enum class Format { Unknown, TestFile, Aiken, Gift, Csv, Xlsx, Pdf, PdfWithAnswers };

// A name without a dot is a test file; .txt is Aiken unless the content says GIFT.
Format FormatForReading(const QString& path, const QByteArray& bytes);
Format FormatForWriting(const QString& path);
QString FormatName(Format f);

// Questions out of a file of any format the editor reads. `error` gets the
// reason when the file is not read at all.
Imported ReadQuestions(Format format, const QString& path, const QByteArray& bytes, QString* error);

}  // namespace editor
