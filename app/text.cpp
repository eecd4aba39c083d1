/*
 * Implements the byte-wise helpers: ASCII-only case folding and comparison, trimming by a set of
 * characters, list splitting and FNV-1a. Trimming and splitting return views into the caller's
 * text, so that text must outlive the results.
 */
#include "app/text.h"

namespace app {

std::string ascii_lowered(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = ascii_lower(c);
    return out;
}

bool same_name(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    return true;
}

bool same_name(std::string_view a, const char* b) {
    for (size_t i = 0; i < a.size(); ++i)
        if (b[i] == '\0' || ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    // The loop proved that `b` has at least a.size() non-NUL bytes, so this read stays in bounds.
    // Example: "ab" against "abc" passes the loop, but b[2] is 'c', so the result is false.
    return b[a.size()] == '\0';
}

std::string_view trim_start(std::string_view text, std::string_view chars) {
    const size_t first = text.find_first_not_of(chars);
    return text.substr(first == std::string_view::npos ? text.size() : first);
}

std::string_view trim(std::string_view text, std::string_view chars) {
    text = trim_start(text, chars);
    const size_t last = text.find_last_not_of(chars);
    // When `text` holds only `chars`, trim_start already left it empty, and npos yields length 0.
    return text.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

std::vector<std::string_view> split_list(std::string_view text, char separator, std::string_view lead_chars,
                                         std::string_view tail_chars) {
    std::vector<std::string_view> items;
    // `<=` also visits the empty piece after a final separator, which is then dropped. Example:
    // "a; b;;c" with lead " " gives "a", "b" and "c".
    for (size_t start = 0; start <= text.size();) {
        size_t end = text.find(separator, start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view item = trim_start(text.substr(start, end - start), lead_chars);
        const size_t last = item.find_last_not_of(tail_chars);
        item = item.substr(0, last == std::string_view::npos ? 0 : last + 1);
        if (!item.empty()) items.push_back(item);
        start = end + 1;
    }
    return items;
}

// Passing a previous result continues the hash, so fnv1a("b", fnv1a("a")) equals fnv1a("ab").
uint32_t fnv1a(std::string_view bytes, uint32_t hash) {
    for (unsigned char c : bytes) hash = fnv1a_byte(hash, c);
    return hash;
}

}  // namespace app
