/*
 * Checks fold_to_ascii, which reads raw bytes in a given TextEncoding and returns printable ASCII
 * text. One test runs a table of FoldCase rows through a single loop, and the other checks the
 * 47-character cap. The utf16le and utf16be helpers build UTF-16 byte strings from readable u""
 * text, and kBomLe or kBomBe is put in front where a case needs a byte order mark.
 */
#include "songs/ascii_fold.h"

#include <gtest/gtest.h>

#include <string>

using app::fold_to_ascii;
using app::TextEncoding;

namespace {

// One row of the table: the label printed when the row fails, the input bytes, the encoding they
// are read as, and the exact output expected.
struct FoldCase {
    const char* what;
    std::string bytes;
    TextEncoding encoding;
    std::string expected;
};

// Each char16_t unit becomes two bytes, low byte first. A character beyond 16 bits is already two
// surrogate units in a u"" literal, so it yields four bytes, which the surrogate-pair case relies
// on.
std::string utf16le(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out += {char(c & 0xFF), char(c >> 8)};
    return out;
}

// Same as utf16le but high byte first, for the utf16_be cases and the big-endian mark case.
std::string utf16be(std::u16string_view s) {
    std::string out;
    for (char16_t c : s) out += {char(c >> 8), char(c & 0xFF)};
    return out;
}

const std::string kBomLe = "\xFF\xFE";
const std::string kBomBe = "\xFE\xFF";

}  // namespace

TEST(AsciiFold, MapsEveryEncodingToPlainAscii) {
    // Strings with a zero byte inside are built with an explicit length, because a plain literal
    // would stop at the first zero.
    const FoldCase cases[] = {
        {"utf8 accented capitals", "\xC3\x89LAN \xC3\x80 \xC3\x96L", TextEncoding::utf8, "ELAN A OL"},
        {"utf8 typographic marks",
         "\xE2\x80\x98q\xE2\x80\x99 \xE2\x80\x9C"
         "d\xE2\x80\x9D a\xE2\x80\x93"
         "b\xE2\x80\x94"
         "c\xE2\x80\xA6 \xE2\x80\xB2",
         TextEncoding::utf8, "'q' \"d\" a-b-c. '"},
        {"utf8 beyond the table", "\xE6\x97\xA5 \xF0\x9F\x8E\xB5 \xC5\x93", TextEncoding::utf8, "? ? ?"},
        {"utf8 cut short at the end", "ab\xE2\x80", TextEncoding::utf8, "ab"},
        {"utf8 stray continuation byte is a code point",
         "a\xA0"
         "b\xB4"
         "c\x85",
         TextEncoding::utf8, "a b'c?"},
        {"latin1 whole table ends", "\xC0\xD7\xDE\xDF\xF7\xFF", TextEncoding::latin1, "AxPs/y"},
        {"latin1 nbsp and acute accent", "x\xA0y\xB4z\x7F", TextEncoding::latin1, "x y'z?"},
        {"utf16 with little-endian mark", kBomLe + utf16le(u"\u00C9t\u00E9 \u2019"), TextEncoding::utf16_bom, "Ete '"},
        {"utf16 with big-endian mark", kBomBe + utf16be(u"\u00C9t\u00E9"), TextEncoding::utf16_bom, "Ete"},
        {"utf16 without mark is little-endian", utf16le(u"\u00DCber"), TextEncoding::utf16_bom, "Uber"},
        {"utf16 big-endian", utf16be(u"\u00C7a va"), TextEncoding::utf16_be, "Ca va"},
        {"utf16 pair becomes one ?", kBomLe + utf16le(u"a\U0001F3B5b"), TextEncoding::utf16_bom, "a?b"},
        {"utf16 lone high surrogate at the end", kBomLe + utf16le(u"ab") + "\x3D\xD8", TextEncoding::utf16_bom, "ab?"},
        {"utf16 lone high surrogate keeps the next character", utf16le(u"a") + "\x3D\xD8" + utf16le(u"bc"),
         TextEncoding::utf16_bom, "a?bc"},
        {"utf16 lone low surrogate", utf16le(u"a") + std::string("\x00\xDC", 2) + utf16le(u"b"),
         TextEncoding::utf16_bom, "a?b"},
        {"utf16 odd length drops the last byte", utf16le(u"ab") + "c", TextEncoding::utf16_bom, "ab"},
        {"utf16 ends at a 16-bit zero", utf16le(u"ab") + std::string(2, '\0') + utf16le(u"cd"), TextEncoding::utf16_bom,
         "ab"},
        {"utf16 single zero byte inside a unit does not end it", utf16le(u"\u0100x"), TextEncoding::utf16_bom, "?x"},
        {"ends at the first NUL", std::string("ab\0cd", 5), TextEncoding::latin1, "ab"},
        {"controls dropped, tab is a blank",
         "\x01"
         "a\tb\x1F\r\nc",
         TextEncoding::utf8, "a bc"},
        {"blanks trimmed at both ends", "  \t x y \t ", TextEncoding::utf8, "x y"},
        {"only blanks and controls", " \x02\t \x1b ", TextEncoding::utf8, ""},
        {"empty", "", TextEncoding::utf16_be, ""},
    };
    // EXPECT rather than ASSERT, so every row still runs after a failure, and the label shows
    // which one failed.
    for (const FoldCase& c : cases) {
        EXPECT_EQ(fold_to_ascii(c.bytes, c.encoding), c.expected) << c.what;
    }
}

TEST(AsciiFold, KeepsAtMost47CharactersBeforeTrimming) {
    const std::string sixty(60, 'x');
    EXPECT_EQ(fold_to_ascii(sixty, TextEncoding::utf8), std::string(47, 'x'));
    // Dropped control characters do not count; blanks do, and are trimmed after the cut.
    std::string padded = "\x01\x02" + std::string(10, ' ') + std::string(40, 'y') + "   zzz";
    // Worked case: the two control bytes are dropped and do not count, the ten spaces count, so
    // the cap of 47 is reached after 37 y's. The remaining y's, the spaces and "zzz" are cut off,
    // and trimming the ten leading blanks leaves 37 y's.
    EXPECT_EQ(fold_to_ascii(padded, TextEncoding::utf8), std::string(37, 'y'));
    // Multi-byte characters count once each.
    std::string accents;
    for (int i = 0; i < 50; ++i) accents += "\xC3\xA9";
    // Fifty two-byte characters make 100 input bytes but still give 47 'e's, so the cap counts
    // output characters, not input bytes.
    EXPECT_EQ(fold_to_ascii(accents, TextEncoding::utf8), std::string(47, 'e'));
    // The two mark bytes are not output, so they take nothing from the 47.
    EXPECT_EQ(fold_to_ascii(kBomLe + utf16le(std::u16string(60, u'\u00E9')), TextEncoding::utf16_bom),
              std::string(47, 'e'));
}
