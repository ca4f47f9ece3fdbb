// Conversion between the 8-bit text of the files and Unicode.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringDecoder>

namespace velumar {

bool IsValidUtf8(QByteArrayView bytes);

// The encoding of a file's bytes when it is confidently neither UTF-8 nor
// Windows-1251 (UTF-16 by its byte-order mark or its zero bytes, KOI8-R and the
// like by the detector when the Windows-1251 reading makes no sense), named
// for a teacher; empty otherwise, and always empty for a sensible Windows-1251
// or UTF-8 text.
QString ForeignEncodingOf(QByteArrayView bytes);
// For decoding many complete lines with one converter.
QStringDecoder Windows1251Decoder();
QString DecodeWindows1251(QByteArrayView bytes);
QString DecodeUtf8(QByteArrayView bytes);

// Windows-1251 bytes of `text`; false when a character has no faithful byte.
bool EncodeWindows1251(const QString& text, QByteArray* out);

// True when `text` can stand on one line of the results log unchanged:
// every character exists in Windows-1251 and none is a control character.
bool FitsOnLogLine(const QString& text);

}  // namespace velumar
