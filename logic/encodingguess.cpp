/*
 * Feeds the bytes to uchardet and maps its charset name to the one shown to the teacher, with an
 * empty string for all other answers.
 */
#include "encodingguess.h"

#include <uchardet.h>

#include <memory>

namespace velumar {

QString DetectedEncodingName(QByteArrayView b)
{
    // The deleter frees the detector on every return.
    const std::unique_ptr<std::remove_pointer_t<uchardet_t>, void (*)(uchardet_t)> detector(
        uchardet_new(), uchardet_delete);
    if (!detector ||
        uchardet_handle_data(detector.get(), b.data(), static_cast<size_t>(b.size())) != 0)
        return {};
    // The charset may be asked for only after the end of data is announced.
    uchardet_data_end(detector.get());
    const QByteArray name = QByteArray(uchardet_get_charset(detector.get())).toUpper();
    if (name == "KOI8-R" || name == "KOI8-U")
        return QString::fromLatin1(name);
    if (name == "IBM866")
        return QStringLiteral("DOS (CP866)");
    if (name == "MAC-CYRILLIC")
        return QStringLiteral("Mac Cyrillic");
    if (name == "ISO-8859-5")
        return QStringLiteral("ISO-8859-5");
    return {};  // unknown, or one we read anyway
}

}  // namespace velumar
