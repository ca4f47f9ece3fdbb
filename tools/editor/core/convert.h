// velumar-editor --convert SOURCE DEST: questions from one format to another
// without a window.
#pragma once

#include "exporting.h"

#include <QString>
#include <QStringList>

namespace editor {

QString ConvertUsage();

// Arguments after --convert. Returns 0 when every question went over, 1 when
// some were left out (they are listed) or nothing could be written, 2 on
// wrong use.
int RunConvert(const QStringList& args, QString* out, QString* err, const PdfWriter& pdf);

}  // namespace editor
