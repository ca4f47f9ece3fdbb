// velumar-editor --convert SOURCE DEST: questions from one format to another
// without a window.
#pragma once

#include "test.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

namespace editor {

// Writes a printable test; returns the reason when it fails, empty on success.
using PdfWriter =
    std::function<QString(const std::vector<velumar::Question>& questions, const QString& title,
                          bool withAnswers, const QString& path)>;

QString ConvertUsage();

// Arguments after --convert. Returns 0 when every question went over, 1 when
// some were left out (they are listed) or nothing could be written, 2 on
// wrong use.
int RunConvert(const QStringList& args, QString* out, QString* err, const PdfWriter& pdf);

}  // namespace editor
