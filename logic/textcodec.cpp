/*
 * Converts whole byte strings to and from Unicode, with stateless converters so that nothing
 * carries over from one call to the next. Encoding is strict, and the log line check relies on it.
 */
#include "textcodec.h"

#include "bytes.h"

#include <QStringDecoder>
#include <QStringEncoder>

namespace velumar {

namespace {
constexpr const char* kCodePage = "windows-1251";
}  // namespace

bool IsValidUtf8(QByteArrayView bytes)
{
    return bytes::IsUtf8(std::string_view(bytes.data(), static_cast<std::size_t>(bytes.size())));
}

QString DecodeUtf8(QByteArrayView bytes)
{
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    return decoder.decode(bytes);
}

QStringDecoder Windows1251Decoder()
{
    return QStringDecoder(kCodePage, QStringDecoder::Flag::Stateless);
}

QString DecodeWindows1251(QByteArrayView bytes)
{
    QStringDecoder decoder = Windows1251Decoder();
    return decoder.decode(bytes);
}

bool EncodeWindows1251(const QString& text, QByteArray* out)
{
    QStringEncoder encoder(kCodePage, QStringEncoder::Flag::Stateless);
    QByteArray bytes = encoder.encode(text);
    // Decoding the bytes again and comparing catches a character replaced by a lookalike without
    // an error. On failure `out` keeps its old content.
    if (encoder.hasError() || DecodeWindows1251(bytes) != text)
        return false;
    if (out)
        *out = std::move(bytes);
    return true;
}

bool FitsOnLogLine(const QString& text)
{
    for (QChar c : text) {
        // Tabs and line breaks are control characters too, so they are refused although
        // Windows-1251 can encode them.
        if (c.category() == QChar::Other_Control)
            return false;
    }
    return EncodeWindows1251(text, nullptr);
}

}  // namespace velumar
