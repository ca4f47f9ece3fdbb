// Which encoding a teacher's test file is in when it is neither of the two
// the program reads, named for the teacher.
#include "textcodec.h"

#include "encodingguess.h"

#include <algorithm>

namespace velumar {

namespace {

// Enough text for any judgement; the rest of a big file adds nothing.
constexpr qsizetype kSampleBytes = 64 << 10;

QString Utf16Name(bool bigEndian)
{
    return bigEndian ? QStringLiteral("UTF-16 big-endian (в Блокноте — «Юникод big endian»)")
                     : QStringLiteral("UTF-16 (в Блокноте — «Юникод»)");
}

// UTF-16 without a byte-order mark: text with Latin digits, blanks and line
// ends has a zero byte in nearly every such character, always on the same side.
QString Utf16ByZeros(QByteArrayView b)
{
    if (!b.contains('\0'))
        return {};
    qsizetype even = 0, odd = 0;
    for (qsizetype i = 0; i < b.size(); ++i) {
        if (b[i] == '\0')
            ++(i % 2 ? odd : even);
    }
    const qsizetype zeros = even + odd;
    if (zeros < 2 || zeros * 20 < b.size())
        return {};
    const bool bigEndian = even > odd;
    if ((bigEndian ? odd : even) * 10 > zeros)
        return {};
    QStringDecoder decoder(bigEndian ? QStringDecoder::Utf16BE : QStringDecoder::Utf16LE,
                           QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(b.first(b.size() & ~qsizetype(1)));
    if (decoder.hasError())
        return {};
    qsizetype sensible = 0;
    for (QChar c : text) {
        sensible += c.isLetterOrNumber() || c.isSpace() || c.isPunct() || c.isSymbol() ? 1 : 0;
    }
    return sensible * 10 >= text.size() * 9 ? Utf16Name(bigEndian) : QString();
}

// Whether these bytes read as Windows-1251 look like Russian text. Read that
// way, KOI8-R swaps the cases ("сТОЛИЦА фРАНЦИИ"), and DOS or Mac Cyrillic
// turn most letters into signs and Serbian letters.
bool SensibleAsWindows1251(QByteArrayView b)
{
    const auto letter = [](uchar c) { return c >= 0xC0 || c == 0xA8 || c == 0xB8; };
    const auto upper = [](uchar c) { return (c >= 0xC0 && c < 0xE0) || c == 0xA8; };
    qsizetype high = 0, letters = 0, words = 0, capsWords = 0, bumpWords = 0;
    qsizetype length = 0;
    bool caps = true, bump = false, lowerBefore = false;
    const auto endWord = [&] {
        if (length >= 2) {
            ++words;
            capsWords += caps && !bump ? 1 : 0;
            bumpWords += bump ? 1 : 0;
        }
        length = 0;
        caps = true;
        bump = false;
        lowerBefore = false;
    };
    for (qsizetype i = 0; i < b.size(); ++i) {
        const uchar c = static_cast<uchar>(b[i]);
        high += c >= 0x80 ? 1 : 0;
        if (!letter(c)) {
            endWord();
            continue;
        }
        ++letters;
        ++length;
        const bool up = upper(c);
        caps = caps && up;
        bump = bump || (lowerBefore && up);
        lowerBefore = !up;
    }
    endWord();
    if (high < 8)
        return true;  // too little to judge
    if (letters * 2 < high)
        return false;
    return !(words >= 3 && bumpWords >= 2 && (bumpWords + capsWords) * 10 >= words * 6);
}

}  // namespace

QString ForeignEncodingOf(QByteArrayView bytes)
{
    const QByteArrayView b = bytes.first(std::min(bytes.size(), kSampleBytes));
    if (b.startsWith("\xEF\xBB\xBF"))
        return {};
    if (b.startsWith(QByteArrayView("\xFF\xFE\0\0", 4)) ||
        b.startsWith(QByteArrayView("\0\0\xFE\xFF", 4)))
        return QStringLiteral("UTF-32");
    if (b.startsWith("\xFF\xFE"))
        return Utf16Name(false);
    if (b.startsWith("\xFE\xFF"))
        return Utf16Name(true);
    if (QString utf16 = Utf16ByZeros(b); !utf16.isEmpty())
        return utf16;
    if (SensibleAsWindows1251(b))
        return {};
    // A sample cut short may end inside a character: judge whole lines only.
    QByteArrayView whole = b;
    if (bytes.size() > b.size())
        whole = b.first(b.lastIndexOf('\n') + 1);
    if (IsValidUtf8(whole))
        return {};
    return DetectedEncodingName(b);
}

}  // namespace velumar
