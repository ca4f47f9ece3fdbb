// The first sheet of an xlsx workbook, as rows of text, read with libzip (the
// zip library Debian maintains and ships) and Qt's XML reader: a workbook is
// a zip of XML parts, and nothing more is needed to read its cells.
#pragma once

#include "table.h"

#include <QByteArray>

namespace editor {

// The rows of the first sheet; `error` gets the reason when the bytes are not
// a workbook that can be read.
// `notes` gets what the teacher should know besides: sheets left unread.
QList<TableRow> ReadXlsxRows(const QByteArray& bytes, QString* error, QStringList* notes = nullptr);
Imported ReadXlsx(const QByteArray& bytes, QString* error);

}  // namespace editor
