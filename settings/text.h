// text: the small text rules the settings modules share (byte-wise case-insensitive names,
// trimming white space).
#pragma once

#include <cctype>
#include <string_view>

namespace app {

inline char lower_byte(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }
inline bool is_space_byte(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

// Equal apart from ASCII case, compared byte by byte.
inline bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (lower_byte(a[i]) != lower_byte(b[i])) return false;
    return true;
}

inline std::string_view trim_spaces(std::string_view s) {
    while (!s.empty() && is_space_byte(s.front())) s.remove_prefix(1);
    while (!s.empty() && is_space_byte(s.back())) s.remove_suffix(1);
    return s;
}

}  // namespace app
