// text: byte-wise text rules shared by every folder: ASCII case folding, blanks and trimming,
// splitting lists, FNV-1a. All of them ignore the process's locale.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// ASCII letters to lower case; every other byte as it is.
inline char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// `text` with its ASCII letters in lower case.
std::string ascii_lowered(std::string_view text);

// Equal apart from ASCII case, compared byte by byte.
bool same_name(std::string_view a, std::string_view b);
// The same, against a NUL-terminated name (no length needed up front).
bool same_name(std::string_view a, const char* b);

// The white space of the C locale's isspace: space, tab, line feed, vertical tab, form feed, CR.
inline constexpr std::string_view kSpaceChars = " \t\n\v\f\r";
// Space, tab, CR and LF: the blanks trimmed from pack names and manifest lines.
inline constexpr std::string_view kBlankChars = " \t\r\n";

inline bool is_space_byte(char c) { return kSpaceChars.find(c) != std::string_view::npos; }

// `text` without the `chars` at its start and end.
std::string_view trim(std::string_view text, std::string_view chars = kSpaceChars);
// `text` without the `chars` at its start.
std::string_view trim_start(std::string_view text, std::string_view chars = kSpaceChars);

// The items of a list such as "a; b;;c": `text` split at every `separator`, each item without the
// `lead_chars` at its start and the `tail_chars` at its end, empty items dropped.
std::vector<std::string_view> split_list(std::string_view text, char separator, std::string_view lead_chars,
                                         std::string_view tail_chars);

// 32-bit FNV-1a.
inline constexpr uint32_t kFnv1aStart = 2166136261u;
inline uint32_t fnv1a_byte(uint32_t hash, uint8_t byte) { return (hash ^ byte) * 16777619u; }
// Over `bytes`, continuing from `hash`.
uint32_t fnv1a(std::string_view bytes, uint32_t hash = kFnv1aStart);

}  // namespace app
