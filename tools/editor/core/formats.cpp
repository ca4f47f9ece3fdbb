/*
 * Chooses a format from a file's name or content and hands the bytes to the matching reader.
 * Reading goes by the suffix first and looks at the content only when the suffix settles nothing,
 * while writing has just the name to go by. ReadQuestions expects a format already chosen and does
 * no guessing of its own.
 */
#include "formats.h"

#include "aiken.h"
#include "document.h"
#include "gift.h"
#include "table.h"
#include "xlsx.h"

#include <QFileInfo>
#include <QRegularExpression>

namespace editor {

namespace {

QString Suffix(const QString& path)
{
    // Only the last part of the path counts, so a dot in a folder name makes no suffix. "A.B.GIFT"
    // gives "gift"; a name that ends in a dot gives an empty suffix, like a name without one.
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf(u'.');
    return dot < 0 ? QString() : name.mid(dot + 1).toLower();
}

Format Sniff(const QByteArray& bytes)
{
    // Only the first 65536 bytes are looked at, so a mark further on goes unseen.
    const QString text = DecodeText(bytes.left(64 << 10));
    static const QRegularExpression aiken(
        QStringLiteral("^\\s*ANSWER\\s*:"),
        QRegularExpression::MultilineOption | QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression gift(QStringLiteral("\\{\\s*[=~]"));
    // Tried before Aiken, so GIFT wins when a text holds both marks. The pattern allows a line
    // break between the brace and the first sign.
    if (gift.match(text).hasMatch())
        return Format::Gift;
    if (aiken.match(text).hasMatch())
        return Format::Aiken;
    return Format::Unknown;
}

}  // namespace

Format FormatForReading(const QString& path, const QByteArray& bytes)
{
    const QString s = Suffix(path);
    if (s.isEmpty())
        return Format::TestFile;
    if (s == u"gift")
        return Format::Gift;
    if (s == u"aiken")
        return Format::Aiken;
    if (s == u"csv")
        return Format::Csv;
    if (s == u"xlsx")
        return Format::Xlsx;
    // The signature of a ZIP archive, which is what an xlsx file is. It is tested before Sniff,
    // which treats the bytes as text.
    if (bytes.startsWith("PK\x03\x04"))
        return Format::Xlsx;
    return Sniff(bytes);
}

Format FormatForWriting(const QString& path)
{
    const QString s = Suffix(path);
    if (s.isEmpty())
        return Format::TestFile;
    if (s == u"gift")
        return Format::Gift;
    if (s == u"txt" || s == u"aiken")
        return Format::Aiken;
    if (s == u"csv")
        return Format::Csv;
    if (s == u"pdf")
        return Format::Pdf;
    return Format::Unknown;
}

QString FormatName(Format f)
{
    switch (f) {
        case Format::TestFile:
            return QStringLiteral("файл теста");
        case Format::Aiken:
            return QStringLiteral("Aiken");
        case Format::Gift:
            return QStringLiteral("GIFT");
        case Format::Csv:
            return QStringLiteral("CSV");
        case Format::Xlsx:
            return QStringLiteral("xlsx");
        case Format::Pdf:
        case Format::PdfWithAnswers:
            return QStringLiteral("PDF");
        case Format::Unknown:
            break;
    }
    return QStringLiteral("неизвестный формат");
}

Imported ReadQuestions(Format format, const QString& path, const QByteArray& bytes, QString* error)
{
    switch (format) {
        case Format::TestFile: {
            TestDocument doc;
            // A test file is taken or refused as a whole, so this branch lists no single questions
            // as left out.
            if (const velumar::LoadError e =
                    TestDocument::FromBytes(bytes, QFileInfo(path).fileName(), &doc)) {
                *error = e.message;
                return {};
            }
            Imported out;
            out.questions = doc.AsTest(QString()).questions;
            return out;
        }
        case Format::Aiken:
            return ReadAiken(DecodeText(bytes));
        case Format::Gift:
            return ReadGift(DecodeText(bytes));
        case Format::Csv:
            return ReadCsv(bytes);
        case Format::Xlsx:
            return ReadXlsx(bytes, error);
        // The PDF formats are only written, so they end here together with Unknown.
        default:
            break;
    }
    *error = QStringLiteral(
        "не удалось понять, в каком формате файл: ждём тест, Aiken, GIFT, "
        "CSV или xlsx");
    return {};
}

}  // namespace editor
