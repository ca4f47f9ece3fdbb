/*
 * Reads an xlsx workbook from memory with libzip and an XML stream. The shared strings are loaded
 * before the sheet, because cells refer to them by index; the workbook and its relations then tell
 * which part is the first sheet. That sheet is walked once, giving rows of plain text with their
 * sheet numbers, which go through the same checks as CSV rows. A failure is told through the error
 * string, with no rows returned.
 */
#include "xlsx.h"

#include "russian.h"

#include <QXmlStreamReader>

#include <zip.h>

#include <memory>

namespace editor {

namespace {

// Far beyond a sheet of a hundred questions; a zip that unpacks into more is
// not one to read.
constexpr zip_uint64_t kMaxPartBytes = 32u << 20;
// Reading stops quietly at this many rows.
constexpr int kMaxRows = 100000;
// Cells further right are dropped. Without a limit a single cell at XFD1 would pad its row to
// 16384 strings.
constexpr int kMaxColumns = 64;

using Archive = std::unique_ptr<zip_t, decltype(&zip_discard)>;

// Missing is kept apart from Broken because a workbook may rightly have no shared strings, whereas
// a damaged part always stops the reading.
enum class Part { Read, Missing, TooBig, Broken };

Part ReadPart(zip_t* zip, const char* name, QByteArray* out)
{
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat(zip, name, 0, &st) != 0)
        return Part::Missing;
    if (!(st.valid & ZIP_STAT_SIZE))
        return Part::Broken;
    // The unpacked size is checked before the buffer is allocated, so an oversized part costs no
    // memory.
    if (st.size > kMaxPartBytes)
        return Part::TooBig;
    std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(zip_fopen(zip, name, 0), &zip_fclose);
    if (!file)
        return Part::Broken;
    out->resize(static_cast<qsizetype>(st.size));
    zip_int64_t got = 0;
    // One zip_fread may return less than was asked, hence the loop. Data ending before the stated
    // size makes the part Broken; an empty part skips the loop and counts as Read.
    while (got < static_cast<zip_int64_t>(st.size)) {
        const zip_int64_t n =
            zip_fread(file.get(), out->data() + got, st.size - static_cast<zip_uint64_t>(got));
        if (n <= 0)
            return Part::Broken;
        got += n;
    }
    return Part::Read;
}

QString PartFault(Part p, const QString& name)
{
    switch (p) {
        case Part::Missing:
            return QStringLiteral("в таблице xlsx нет части %1, где должен быть лист").arg(name);
        case Part::TooBig:
            return QStringLiteral(
                       "часть %1 таблицы xlsx после распаковки больше %2 МБ — так много в "
                       "листе вопросов не бывает, таблица не прочитана")
                .arg(name)
                .arg(kMaxPartBytes >> 20);
        case Part::Broken:
            return QStringLiteral("часть %1 таблицы xlsx повреждена").arg(name);
        case Part::Read:
            break;
    }
    return {};
}

// The text of every <si> of the shared strings, rich runs joined, phonetic hints left out.
QStringList SharedStrings(const QByteArray& xml)
{
    QStringList strings;
    QXmlStreamReader r(xml);
    QString current;
    // Depth inside phonetic elements; a text found while it is above zero is a reading aid, not
    // part of the string.
    int phonetic = 0;
    while (!r.atEnd()) {
        r.readNext();
        if (r.isStartElement()) {
            if (r.name() == u"si")
                current.clear();
            else if (r.name() == u"rPh")
                ++phonetic;
            else if (r.name() == u"t" && phonetic == 0)
                current += r.readElementText();
        } else if (r.isEndElement()) {
            // Added even when empty: cells point to strings by position, and a skipped one would
            // shift all that follow.
            if (r.name() == u"si")
                strings.append(current);
            else if (r.name() == u"rPh")
                --phonetic;
        }
    }
    return strings;
}

// "C12" → 2 (columns from 0).
int ColumnOf(QStringView ref)
{
    // Letters are digits in base 26 with A as 1, made zero-based at the end: AA gives 1*26+1-1 =
    // 26. A reference without letters gives -1, which the caller drops. Stopping after four
    // letters keeps the sum within an int.
    int column = 0;
    qsizetype i = 0;
    for (; i < ref.size() && ref[i].isLetter() && i < 4; ++i)
        column = column * 26 + (ref[i].toUpper().unicode() - u'A' + 1);
    return column - 1;
}

struct FirstSheet {
    QString part;
    QString name;
    int sheets = 0;
};

// Where the workbook's first sheet lies, from its relations; the usual place otherwise.
FirstSheet FindFirstSheet(zip_t* zip)
{
    // This path stands if the workbook cannot be read, its first sheet has no relation id, or no
    // relation matches that id.
    FirstSheet first{QStringLiteral("xl/worksheets/sheet1.xml"), QString(), 0};
    QByteArray workbook, rels;
    QString id;
    if (ReadPart(zip, "xl/workbook.xml", &workbook) == Part::Read) {
        QXmlStreamReader r(workbook);
        while (!r.atEnd()) {
            if (r.readNext() != QXmlStreamReader::StartElement || r.name() != u"sheet")
                continue;
            // Later sheets are only counted, for the note to the teacher; the name and id stay
            // those of the first.
            if (++first.sheets > 1)
                continue;
            first.name = r.attributes().value(QStringLiteral("name")).toString();
            for (const QXmlStreamAttribute& a : r.attributes()) {
                // The name is compared without its namespace prefix, so r:id matches and sheetId
                // does not.
                if (a.name() == u"id")
                    id = a.value().toString();
            }
        }
    }
    if (!id.isEmpty() && ReadPart(zip, "xl/_rels/workbook.xml.rels", &rels) == Part::Read) {
        QXmlStreamReader r(rels);
        while (!r.atEnd()) {
            if (r.readNext() == QXmlStreamReader::StartElement && r.name() == u"Relationship" &&
                r.attributes().value(QStringLiteral("Id")) == id) {
                // Both "/xl/worksheets/sheet2.xml" and "worksheets/sheet2.xml" come out as
                // xl/worksheets/sheet2.xml, the form in which the archive names its parts.
                const QString target = r.attributes().value(QStringLiteral("Target")).toString();
                // An absolute target is from the archive's root, a relative one from xl/.
                first.part =
                    target.startsWith(u'/') ? target.mid(1) : QStringLiteral("xl/") + target;
                break;
            }
        }
    }
    return first;
}

// The reverse of ColumnOf, for messages. Column 27 starts as c = 28: 27 % 26 gives B, then c = 1
// gives A, so row 3 reads AB3.
QString CellName(int column, int row)
{
    QString letters;
    for (int c = column + 1; c > 0; c = (c - 1) / 26)
        letters.prepend(QChar(u'A' + (c - 1) % 26));
    return letters + QString::number(row);
}

}  // namespace

QList<TableRow> ReadXlsxRows(const QByteArray& bytes, QString* error, QStringList* notes)
{
    zip_error_t zerr;
    zip_error_init(&zerr);
    // The 0 leaves the buffer with the caller: libzip reads straight from bytes, which must
    // outlive the archive.
    zip_source_t* source = zip_source_buffer_create(
        bytes.constData(), static_cast<zip_uint64_t>(bytes.size()), 0, &zerr);
    Archive zip(source ? zip_open_from_source(source, ZIP_RDONLY, &zerr) : nullptr, &zip_discard);
    if (!zip) {
        // A successful open hands the source to the archive; after a failed one it is still ours
        // to free.
        if (source)
            zip_source_free(source);
        zip_error_fini(&zerr);
        *error = QStringLiteral("это не таблица xlsx (не удалось открыть её как zip-архив)");
        return {};
    }
    zip_error_fini(&zerr);
    QByteArray shared, sheet;
    const Part sharedPart = ReadPart(zip.get(), "xl/sharedStrings.xml", &shared);
    // A missing part is fine here: the string list stays empty, and cells may hold numbers or
    // inline strings instead.
    if (sharedPart != Part::Read && sharedPart != Part::Missing) {
        *error = PartFault(sharedPart, QStringLiteral("xl/sharedStrings.xml"));
        return {};
    }
    const QStringList strings = SharedStrings(shared);
    const FirstSheet first = FindFirstSheet(zip.get());
    if (const Part p = ReadPart(zip.get(), first.part.toUtf8().constData(), &sheet);
        p != Part::Read) {
        *error = PartFault(p, first.part);
        return {};
    }
    if (first.sheets > 1 && notes)
        notes->append(QStringLiteral("в книге листов: %1; прочитан только первый%2")
                          .arg(first.sheets)
                          .arg(first.name.isEmpty()
                                   ? QString()
                                   : QStringLiteral(", %1").arg(velumar::Quoted(first.name))));

    QList<TableRow> rows;
    QXmlStreamReader r(sheet);
    TableRow row;
    int nextRow = 1;
    while (!r.atEnd() && rows.size() < kMaxRows) {
        r.readNext();
        if (r.isStartElement() && r.name() == u"row") {
            bool ok = false;
            const int n = r.attributes().value(QStringLiteral("r")).toInt(&ok);
            row = TableRow{};
            // The row number is optional in the sheet. A row without one follows its predecessor:
            // after row 5 comes 6.
            row.line = ok && n > 0 ? n : nextRow;
            nextRow = row.line + 1;
        } else if (r.isEndElement() && r.name() == u"row") {
            rows.append(row);
        } else if (r.isStartElement() && r.name() == u"c") {
            const QString type = r.attributes().value(QStringLiteral("t")).toString();
            const QString ref = r.attributes().value(QStringLiteral("r")).toString();
            // A cell without a reference takes the next free place in its row.
            int column = ref.isEmpty() ? static_cast<int>(row.cells.size()) : ColumnOf(ref);
            QString value;
            bool formula = false, valued = false;
            // The cell's value: <v>, or the <t> of an inline string.
            while (!r.atEnd() && !(r.isEndElement() && r.name() == u"c")) {
                r.readNext();
                if (r.isStartElement() && r.name() == u"f") {
                    formula = true;
                } else if (r.isStartElement() && (r.name() == u"v" || r.name() == u"t")) {
                    // Set even if the element is empty, so a formula whose saved result is an
                    // empty text is not reported as never computed.
                    valued = true;
                    // Appended, not assigned: an inline string may be split into several runs.
                    value += r.readElementText();
                }
            }
            // A program that never computed the formula left no value to read.
            if (formula && !valued && column >= 0 && column < kTableColumns && row.fault.isEmpty())
                row.fault = QStringLiteral(
                                "в ячейке %1 формула без сохранённого значения — откройте "
                                "таблицу в редакторе таблиц и сохраните её снова")
                                .arg(CellName(column, row.line));
            if (type == u"s") {
                bool ok = false;
                // The value of such a cell is an index into the shared strings; one that is no
                // number or out of range gives an empty cell.
                const int i = value.toInt(&ok);
                value = ok && i >= 0 && i < strings.size() ? strings[i] : QString();
            } else if (type == u"b") {
                value = value == u"1" ? QStringLiteral("ИСТИНА") : QStringLiteral("ЛОЖЬ");
            }
            if (column >= 0 && column < kMaxColumns) {
                // Sheets may leave empty cells out. With only A and C present, C is column 2, and
                // the row is padded to three cells so that C does not slide into B.
                while (row.cells.size() <= column)
                    row.cells.append(QString());
                row.cells[column] = value;
            }
        }
    }
    if (r.hasError() && rows.isEmpty()) {
        *error = QStringLiteral("лист таблицы xlsx повреждён: %1").arg(r.errorString());
        return {};
    }
    return rows;
}

Imported ReadXlsx(const QByteArray& bytes, QString* error)
{
    QStringList notes;
    const QList<TableRow> rows = ReadXlsxRows(bytes, error, &notes);
    // ReadXlsxRows sets the error but never clears it, so the caller must pass an empty string; a
    // leftover message would discard a good table.
    if (!error->isEmpty())
        return {};
    Imported in = QuestionsFromRows(rows);
    in.notes = notes;
    return in;
}

}  // namespace editor
