// The shared percent codec and UTF-8 check: one spelling per text, for the
// saved tests (blanks as themselves) and the protocol (blanks escaped).
#include "bytes.h"

#include <gtest/gtest.h>

#include <string>

using namespace velumar::bytes;

TEST(PercentCodec, OneSpellingPerText)
{
    struct Case {
        const char* what;
        std::string text;
        // Lowest byte that may stand unescaped. With 0x20 a raw blank is plain, so "%20" is a
        // NeedlessEscape; with 0x21 a raw blank is a RawControl fault and "%20" is the required
        // form.
        unsigned char firstPlain;
        PercentFault fault;  // None: decodes, and encodes back to `text`
    } cases[] = {
        {"plain Cyrillic", "Иванов", 0x21, PercentFault::None},
        {"escaped blank", "%20%25%7F%0A", 0x21, PercentFault::None},
        {"a blank as itself in a saved test", "Иван Петров", 0x20, PercentFault::None},
        {"a blank as itself on the wire", "Иван Петров", 0x21, PercentFault::RawControl},
        {"an escaped blank in a saved test", "%20", 0x20, PercentFault::NeedlessEscape},
        {"lower-case hex", "%0a", 0x21, PercentFault::BadHex},
        {"a letter escaped", "%41", 0x21, PercentFault::NeedlessEscape},
        {"cut escape", "ab%2", 0x21, PercentFault::ShortEscape},
        {"raw line feed", "a\nb", 0x20, PercentFault::RawControl},
        {"a high byte escaped", "%C0%AF", 0x21, PercentFault::NeedlessEscape},
        {"an overlong slash", "\xC0\xAF", 0x21, PercentFault::NotUtf8},
        {"Windows-1251 bytes", "\xcf\xe5\xf2\xf0", 0x21, PercentFault::NotUtf8},
    };
    for (const Case& c : cases) {
        // Starts as a fault that the good rows do not expect, so a decoder that leaves it unset on
        // success fails them.
        PercentFault fault = PercentFault::ShortEscape;
        const std::optional<std::string> decoded = PercentDecode(c.text, c.firstPlain, &fault);
        EXPECT_EQ(fault, c.fault) << c.what;
        EXPECT_EQ(decoded.has_value(), c.fault == PercentFault::None) << c.what;
        // Encoding back shows the accepted text is the encoder's own spelling: "%0A" must return
        // as a line feed's escape with the same upper-case digits.
        if (decoded) {
            EXPECT_EQ(PercentEncode(*decoded, c.firstPlain), c.text) << c.what;
        }
    }
}

TEST(Utf8Check, RefusesEveryFormThatIsNotOneCharacter)
{
    // The multi-byte rows sit at the edges of the encoding: C0 AF spells 0x2F, which fits one
    // byte, ED A0 80 would be U+D800, and F4 90 80 80 would be U+110000, one past the last code
    // point.
    struct Case {
        const char* what;
        std::string bytes;
        bool utf8;
    } cases[] = {
        {"ASCII", "abc", true},
        {"Cyrillic", "Ёж", true},
        {"four bytes", "\xF0\x9F\x98\x80", true},
        {"overlong", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"past U+10FFFF", "\xF4\x90\x80\x80", false},
        {"cut short", "\xD0", false},
        {"stray continuation", "\x80", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsUtf8(c.bytes), c.utf8) << c.what;
}
