// ascii_fold: turns tag and file-name text into the plain ASCII the game can show.
// Every title, artist and album goes through fold_to_ascii, whatever its source encoding.
#pragma once

#include <string>
#include <string_view>

#include "app/text.h"

namespace app {

// Longest folded text kept (the game's fields hold 47 characters and a NUL).
inline constexpr size_t kSongTextMax = 47;

enum class TextEncoding {
    latin1,     // every byte is a code point (ISO-8859-1 and fixed-width tag fields)
    utf16_bom,  // UTF-16 with an optional byte-order mark; little-endian without one
    utf16_be,   // UTF-16 big-endian, no byte-order mark expected
    utf8,       // UTF-8, decoded by the lead byte without further checks
};

// Decodes `bytes` up to the first NUL, maps each code point to at most one ASCII character
// (accented letters to their base letter, typographic quotes and dashes to plain ones, anything
// else unknown to '?'), keeps at most 47 characters and trims blanks at both ends.
std::string fold_to_ascii(std::string_view bytes, TextEncoding encoding);

}  // namespace app
