/*
 * Translates between key names and Windows virtual-key codes, and between pad control names and
 * their numbers, for the settings bindings. key_code resolves a name by trying it as a single
 * letter or digit, then as F1 to F12, then as Numpad0 to Numpad9, and finally against the
 * kNamedKeys table, comparing with same_name. key_name reverses this with the same ranges and
 * takes the first table entry for a code. parse_key_list splits a comma-separated binding into a
 * KeyList through add_key and reports unknown names once on standard error, and format_key_list
 * writes a list back into a caller's buffer. Unknown pad bindings fall back to
 * kDefaultPadControls.
 */
#include "settings/key_names.h"

#include "app/text.h"
#include "settings/catalogue.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string_view>

namespace app {

namespace {

// key_code rejects longer names before any comparison; the longest table name, numpadmultiply, has
// 14 characters.
constexpr size_t kMaxKeyNameLength = 31;

// One spelling and its virtual-key code. Several spellings may share a code, as enter and return
// both give 13.
struct NamedKey {
    const char* name;
    int code;
};

// Searched in order: the first name of a code is the one key_name gives.
constexpr NamedKey kNamedKeys[] = {
    {"mouse1", 1},
    {"mouse2", 2},
    {"mouse3", 4},
    {"mouse4", 5},
    {"mouse5", 6},
    {"backspace", 8},
    {"tab", 9},
    {"enter", 13},
    {"return", 13},
    {"shift", 16},
    {"ctrl", 17},
    {"control", 17},
    {"alt", 18},
    {"pause", 19},
    {"capslock", 20},
    {"escape", 27},
    {"esc", 27},
    {"space", 32},
    {"pageup", 33},
    {"pagedown", 34},
    {"end", 35},
    {"home", 36},
    {"left", 37},
    {"up", 38},
    {"right", 39},
    {"down", 40},
    {"insert", 45},
    {"delete", 46},
    {"numpadmultiply", 106},
    {"numpadadd", 107},
    {"numpadsubtract", 109},
    {"numpaddecimal", 110},
    {"numpaddivide", 111},
    {"lshift", 160},
    {"rshift", 161},
    {"lctrl", 162},
    {"rctrl", 163},
    {"lalt", 164},
    {"ralt", 165},
    {"semicolon", 186},
    {"equals", 187},
    {"comma", 188},
    {"minus", 189},
    {"period", 190},
    {"slash", 191},
    {"grave", 192},
    {"leftbracket", 219},
    {"backslash", 220},
    {"rightbracket", 221},
    {"quote", 222},
    {"wheelup", 136},
    {"wheeldown", 137},
};

// Start of the two runs that key_code and key_name compute by offset: F1 to F12 are 112 to 123,
// and Numpad0 to Numpad9 are 96 to 105.
constexpr int kF1 = 112;
constexpr int kNumpad0 = 96;

// Indexed by code - '0' for digits and by 10 + code - 'A' for letters, so the order must stay 0 to
// 9 and then A to Z.
constexpr const char* kSingleNames[] = {
    "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "A", "B", "C", "D", "E", "F", "G", "H",
    "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V", "W", "X", "Y", "Z",
};
// Indexed by code - kF1, so entry n - 1 is Fn.
constexpr const char* kFunctionNames[] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8", "F9", "F10", "F11", "F12"};
constexpr const char* kNumpadNames[] = {"Numpad0", "Numpad1", "Numpad2", "Numpad3", "Numpad4",
                                        "Numpad5", "Numpad6", "Numpad7", "Numpad8", "Numpad9"};

// False when text is shorter than prefix; otherwise only the first prefix.size() characters are
// compared, with same_name.
bool starts_with_name(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && same_name(text.substr(0, prefix.size()), prefix);
}

// Digits written without leading zeros, in [low, high]; -1 otherwise.
int canonical_number(std::string_view digits, int low, int high) {
    // Rejects empty input, three or more digits and a leading zero, so "F01" and "Numpad00" are
    // not keys. For example, "12" with range 1 to 12 gives 12, and "13" gives -1.
    if (digits.empty() || digits.size() > 2 || (digits.size() > 1 && digits[0] == '0')) return -1;
    int n = 0;
    for (char c : digits) {
        if (c < '0' || c > '9') return -1;
        n = n * 10 + (c - '0');
    }
    return n >= low && n <= high ? n : -1;
}

// A single character maps to its uppercase code, so "k" gives 'K' = 75 and "5" gives 53. A name
// such as "f13" or "numpadadd" fails its number test and falls through to the table search.
int key_code(std::string_view name) {
    if (name.empty() || name.size() > kMaxKeyNameLength) return -1;
    if (name.size() == 1) {
        unsigned char c = static_cast<unsigned char>(name[0]);
        return std::isalnum(c) ? std::toupper(c) : -1;
    }
    if (starts_with_name(name, "f")) {
        int n = canonical_number(name.substr(1), 1, 12);
        // canonical_number gives -1 or a value from 1 to 12 here. For example, "F5" gives 112 + 5
        // - 1 = 117.
        if (n > 0) return kF1 + n - 1;
    }
    // "numpad" has six characters, hence substr(6): "Numpad7" gives 96 + 7 = 103.
    if (starts_with_name(name, "numpad")) {
        int n = canonical_number(name.substr(6), 0, 9);
        if (n >= 0) return kNumpad0 + n;
    }
    for (const NamedKey& key : kNamedKeys)
        if (same_name(name, key.name)) return key.code;
    return -1;
}

// Adds one list item; false when it is not a key (or one key too many).
bool add_key(KeyList& keys, std::string_view item) {
    // "none" is an accepted item that adds nothing, so it is never counted as ignored.
    if (same_name(item, "none")) return true;
    int code = key_code(item);
    if (code < 0) return false;
    // A repeat is accepted without being added again, so the key keeps its first position. A fifth
    // distinct key returns false and is counted as ignored.
    for (int i = 0; i < keys.count; ++i)
        if (keys.codes[i] == code) return true;
    if (keys.count == kMaxKeysPerControl) return false;
    keys.codes[keys.count++] = code;
    return true;
}

// Gives "?" for a null name, so messages and formatted lists never pass nullptr to printf.
const char* printable(const char* name) { return name ? name : "?"; }

}  // namespace

// A null text gives -1; any other text follows the key_code rules.
int parse_key_name(const char* text) { return text ? key_code(text) : -1; }

// The ranges are checked first, then the first table entry with the code, so 13 gives "enter" and
// 27 gives "escape". A code found in neither, such as 3, gives nullptr.
const char* key_name(int code) {
    if (code >= '0' && code <= '9') return kSingleNames[code - '0'];
    if (code >= 'A' && code <= 'Z') return kSingleNames[10 + code - 'A'];
    if (code >= kF1 && code < kF1 + 12) return kFunctionNames[code - kF1];
    if (code >= kNumpad0 && code < kNumpad0 + 10) return kNumpadNames[code - kNumpad0];
    for (const NamedKey& key : kNamedKeys)
        if (key.code == code) return key.name;
    return nullptr;
}

int parse_key_list(int control, const char* text, KeyList& keys) {
    // The list is cleared first, so earlier bindings never survive. A null text leaves it empty
    // and returns 0.
    keys = KeyList{};
    int ignored = 0;
    std::string_view rest = text ? text : "";
    while (!rest.empty()) {
        size_t comma = rest.find(',');
        // "K, ,F5" yields the items "K", "" and "F5". The empty item is skipped without being
        // counted.
        std::string_view item = trim(rest.substr(0, comma));
        // With no comma left, the last item takes the rest and the loop ends. A trailing comma
        // leaves an empty rest, which also ends the loop.
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        if (!item.empty() && !add_key(keys, item)) ++ignored;
    }
    // One message per call gives the total count, not each name.
    if (ignored > 0)
        std::fprintf(stderr, "[INPUT] [keyboard] %s: %d name(s) are not keys and were ignored\n",
                     printable(xbox_control_name(control)), ignored);
    return ignored;
}

const char* format_key_list(const KeyList& keys, char* buffer, size_t size) {
    if (!buffer || size == 0) return "";
    buffer[0] = '\0';
    // An empty list writes "none", cut short by snprintf if the buffer is smaller.
    if (keys.count <= 0) {
        std::snprintf(buffer, size, "%s", "none");
        return buffer;
    }
    size_t used = 0;
    // The second bound keeps the loop inside codes even if count is larger than the array.
    for (int i = 0; i < keys.count && i < kMaxKeysPerControl; ++i) {
        const char* name = printable(key_name(keys.codes[i]));
        const char* separator = i > 0 ? ", " : "";
        size_t need = std::strlen(separator) + std::strlen(name);
        // need leaves out the terminator, hence the >=. With size 8, "K" already written (used 1)
        // and ", F5" (need 4), 5 < 8, so it is written. The first name that does not fit ends the
        // list; no later name is tried.
        if (used + need >= size) break;
        // The check above guarantees room, so snprintf writes the whole of need and used advances
        // by exactly that.
        used += size_t(std::snprintf(buffer + used, size - used, "%s%s", separator, name));
    }
    return buffer;
}

// The index into kPadControlNames is the control's number. The first name that matches by
// same_name wins.
int parse_pad_control_name(const char* text) {
    if (!text) return -1;
    for (int i = 0; i < kPadControlCount; ++i)
        if (same_name(text, kPadControlNames[i])) return i;
    return -1;
}

int parse_pad_binding(int control, const char* text) {
    int physical = parse_pad_control_name(text);
    // A recognised name is returned at once, and so is -1 for a control outside 0 to
    // kDigitalXboxControlCount - 1, without a message. Only an unknown name for a digital control
    // is logged and replaced by its default.
    if (physical >= 0 || control < 0 || control >= kDigitalXboxControlCount) return physical;
    std::fprintf(stderr, "[INPUT] [gamepad] %s = %s is not a pad control; the default stays\n",
                 kXboxControlNames[control], text ? text : "");
    return kDefaultPadControls[control];
}

// Range-checked lookup in kPadControlNames; nullptr outside 0 to kPadControlCount - 1.
const char* pad_control_name(int control) {
    return control >= 0 && control < kPadControlCount ? kPadControlNames[control] : nullptr;
}

// Range-checked lookup in kXboxControlNames; nullptr outside 0 to kXboxControlCount - 1.
const char* xbox_control_name(int control) {
    return control >= 0 && control < kXboxControlCount ? kXboxControlNames[control] : nullptr;
}

}  // namespace app
