// text: the small text rules the settings modules share (byte-wise case-insensitive names,
// trimming white space).
#pragma once

#include <cctype>
#include <string_view>

namespace app {

// ASCII only, as tolower does in the C locale, whatever locale the process runs in.
inline char lower_byte(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
inline bool is_space_byte(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Equal apart from ASCII case, compared byte by byte.
inline bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower_byte(a[i]) != lower_byte(b[i])) return false;
    return true;
}

// The same, against a NUL-terminated name (no length needed up front).
inline bool same_name(std::string_view a, const char* b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (b[i] == '\0' || lower_byte(a[i]) != lower_byte(b[i])) return false;
    return b[a.size()] == '\0';
}

inline std::string_view trim_spaces(std::string_view s) {
    while (!s.empty() && is_space_byte(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space_byte(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace app
