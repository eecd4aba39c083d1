#include "app/flat_json.h"

#include <cstdint>

#include "app/text.h"

namespace app {

namespace {

struct Reader {
    std::string_view text;
    size_t pos = 0;

    bool at_end() const { return pos >= text.size(); }
    char peek() const { return text[pos]; }
    void skip_space() {
        while (!at_end() && is_space_byte(text[pos])) ++pos;
    }
};

void append_utf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | (cp >> 6));
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | (cp >> 12));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | (cp >> 18));
        out += char(0x80 | ((cp >> 12) & 0x3F));
        out += char(0x80 | ((cp >> 6) & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// Four characters read as hexadecimal; characters that are not hex digits count as 0, as a
// lenient strtol-style reader would stop there. False when fewer than four remain.
bool read_hex4(Reader& r, uint32_t& value) {
    if (r.text.size() - r.pos < 4) return false;
    value = 0;
    bool digits = true;
    for (int i = 0; i < 4; ++i) {
        char c = r.text[r.pos + size_t(i)];
        uint32_t d;
        if (c >= '0' && c <= '9')
            d = uint32_t(c - '0');
        else if (c >= 'a' && c <= 'f')
            d = uint32_t(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            d = uint32_t(c - 'A' + 10);
        else {
            digits = false;
            d = 0;
        }
        if (digits) value = value * 16 + d;
    }
    r.pos += 4;
    return true;
}

// Reads a string whose opening quote has been consumed. False at the end of the text.
bool read_string(Reader& r, std::string& out) {
    out.clear();
    while (!r.at_end()) {
        char c = r.text[r.pos++];
        if (c == '"') return true;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (r.at_end()) return false;
        char e = r.text[r.pos++];
        switch (e) {
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
            uint32_t cp = 0;
            if (!read_hex4(r, cp)) return false;
            // A high surrogate directly followed by a low one is one character. Anything else
            // after it is left for the loop, so a broken pair never makes an impossible value.
            if (cp >= 0xD800 && cp <= 0xDBFF && r.text.size() - r.pos >= 6 && r.text[r.pos] == '\\' &&
                r.text[r.pos + 1] == 'u') {
                Reader look = r;
                look.pos += 2;
                uint32_t low = 0;
                if (read_hex4(look, low) && low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    r.pos = look.pos;
                }
            }
            append_utf8(out, cp);
            break;
        }
        default: out += e; break;
        }
    }
    return false;
}

// A non-string value, kept as its raw text: a bare word or number, or a bracketed item whole.
std::string read_raw(Reader& r) {
    size_t start = r.pos;
    int depth = 0;
    while (!r.at_end()) {
        char c = r.peek();
        if (c == '[' || c == '{') {
            ++depth;
            ++r.pos;
        } else if (c == ']' || c == '}') {
            if (depth == 0) break;
            --depth;
            ++r.pos;
            if (depth == 0) break;
        } else if (c == '"') {
            ++r.pos;
            std::string skipped;
            if (!read_string(r, skipped)) break;
            if (depth == 0) break;
        } else if (c == ',' || c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            if (depth == 0) break;
            ++r.pos;
        } else {
            // A run of ordinary characters: one complete item at depth 0, where it goes on through
            // quotes and opening brackets (a malformed bare value still ends at the next comma).
            // Inside brackets a quote or bracket starts the next item, as valid text needs.
            while (!r.at_end()) {
                char d = r.peek();
                if (d == ',' || d == '}' || d == ']' || d == ' ' || d == '\t' || d == '\r' || d == '\n') break;
                if (depth > 0 && (d == '[' || d == '{' || d == '"')) break;
                ++r.pos;
            }
            if (depth == 0) break;
        }
    }
    std::string value(r.text.substr(start, r.pos - start));
    while (!value.empty() && is_space_byte(value.back())) value.pop_back();
    return value;
}

}  // namespace

std::map<std::string, std::string> parse_flat_json(std::string_view text) {
    std::map<std::string, std::string> result;
    Reader r{text};
    r.skip_space();
    if (r.at_end() || r.peek() != '{') return result;
    ++r.pos;
    for (;;) {
        r.skip_space();
        if (r.at_end() || r.peek() != '"') break;
        ++r.pos;
        std::string key;
        if (!read_string(r, key)) break;
        r.skip_space();
        if (r.at_end() || r.peek() != ':') break;
        ++r.pos;
        r.skip_space();
        std::string value;
        if (!r.at_end() && r.peek() == '"') {
            ++r.pos;
            if (!read_string(r, value)) break;
        } else {
            value = read_raw(r);
        }
        result[key] = std::move(value);
        r.skip_space();
        if (r.at_end() || r.peek() != ',') break;
        ++r.pos;
    }
    return result;
}

std::string value_of(const std::map<std::string, std::string>& record, const char* key) {
    auto it = record.find(key);
    return it == record.end() ? std::string() : it->second;
}

std::string json_quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out + "\"";
}

}  // namespace app
