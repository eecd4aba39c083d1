/*
 * Folds text from several encodings into at most kSongTextMax ASCII characters. Each decoder turns
 * its bytes into code points and hands them to a Folder, which maps each through ascii_for, drops
 * the ones that map to 0, stops collecting once full and trims spaces at the end. Latin-1 and
 * UTF-8 stop at the first NUL byte, UTF-16 at the first zero unit.
 */
#include "songs/ascii_fold.h"

#include <cstdint>

namespace app {

namespace {

// Code points 192 to 255, each to the ASCII letter it reads as.
constexpr char kLatin1Upper[] = "AAAAAAACEEEEIIIIDNOOOOOxOUUUUYPsaaaaaaaceeeeiiiidnooooo/ouuuuypy";
// One entry per code point from 192 to 255, plus the string's NUL.
static_assert(sizeof kLatin1Upper == 64 + 1);

// The ASCII stand-in for one code point; 0 when the code point is dropped.
char ascii_for(uint32_t cp) {
    if (cp == '\t') return ' ';
    // Tab becomes a space; every other control character is dropped.
    if (cp < 32) return 0;
    if (cp <= 126) return char(cp);
    // UTF-8 C3 A9 decodes to 233, which reads entry 41.
    if (cp >= 192 && cp <= 255) return kLatin1Upper[cp - 192];
    switch (cp) {
    case 160: return ' ';
    case 180: return '\'';
    case 8211:
    case 8212: return '-';
    case 8216:
    case 8217:
    case 8242: return '\'';
    case 8220:
    case 8221: return '"';
    case 8230: return '.';
    // Code points 127 to 191, except 160 and 180, also land here.
    default: return '?';
    }
}

// Collects folded characters up to the limit, then trims.
struct Folder {
    std::string out;
    // The limit counts characters before trimming, so leading spaces use it up: 50 characters
    // after 3 spaces keep 47 and trim to 44.
    bool full() const { return out.size() >= kSongTextMax; }
    void add(uint32_t cp) {
        // Dropped code points take no room.
        if (char c = ascii_for(cp); c != 0 && !full()) out.push_back(c);
    }
    std::string finish() {
        // All blanks or nothing at all give an empty string.
        size_t end = out.find_last_not_of(' ');
        if (end == std::string::npos) return {};
        size_t begin = out.find_first_not_of(' ');
        return out.substr(begin, end + 1 - begin);
    }
};

void fold_utf8(std::string_view s, Folder& f) {
    size_t i = 0;
    // Stops decoding once the folder is full.
    while (i < s.size() && !f.full()) {
        uint8_t lead = uint8_t(s[i]);
        // A stray continuation byte (0x80 to 0xBF) counts as a one-byte code point from 128 to
        // 191.
        size_t n = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (i + n > s.size()) break;  // a sequence cut off by the end of the text
        // The lead keeps 5, 4 or 3 payload bits for 2-, 3- or 4-byte sequences; continuation bytes
        // add 6 bits each.
        uint32_t cp = n == 1 ? lead : lead & (0x7Fu >> n);
        for (size_t k = 1; k < n; ++k) cp = (cp << 6) | (uint8_t(s[i + k]) & 0x3Fu);
        f.add(cp);
        i += n;
    }
}

void fold_utf16(std::string_view s, bool big_endian, bool honour_bom, Folder& f) {
    auto unit = [&](size_t i) -> uint32_t {
        uint8_t a = uint8_t(s[i]), b = uint8_t(s[i + 1]);
        return big_endian ? (a << 8 | b) : (b << 8 | a);
    };
    size_t i = 0;
    // A byte-order mark overrides the default order and is skipped; without one, the order passed
    // in stays.
    if (honour_bom && s.size() >= 2) {
        uint8_t a = uint8_t(s[0]), b = uint8_t(s[1]);
        if (a == 0xFE && b == 0xFF)
            big_endian = true, i = 2;
        else if (a == 0xFF && b == 0xFE)
            big_endian = false, i = 2;
    }
    // A trailing odd byte is never read.
    for (; i + 1 < s.size() && !f.full(); i += 2) {
        uint32_t u = unit(i);
        if (u == 0) break;
        if (u >= 0xD800 && u <= 0xDBFF) {
            // A character beyond the basic plane: one '?' for the pair.
            f.add('?');
            // The low half is skipped only if it is present and in range; a lone low surrogate
            // reaches add and maps to '?'.
            if (i + 3 < s.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) i += 2;
            continue;
        }
        f.add(u);
    }
}

}  // namespace

std::string fold_to_ascii(std::string_view bytes, TextEncoding encoding) {
    Folder f;
    switch (encoding) {
    case TextEncoding::latin1:
    case TextEncoding::utf8: {
        // Without a NUL, find returns npos and the whole input is kept.
        std::string_view text = bytes.substr(0, bytes.find('\0'));
        if (encoding == TextEncoding::utf8) {
            fold_utf8(text, f);
        } else {
            for (char c : text) f.add(uint8_t(c));
        }
        break;
    }
    // Without a byte-order mark this reads little-endian.
    case TextEncoding::utf16_bom: fold_utf16(bytes, false, true, f); break;
    case TextEncoding::utf16_be: fold_utf16(bytes, true, false, f); break;
    }
    return f.finish();
}

}  // namespace app
