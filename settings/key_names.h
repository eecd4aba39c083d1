// key_names: the text forms of keyboard keys and pad controls used by the [keyboard] and
// [gamepad] bindings and the single-key settings. Key codes are Windows virtual-key numbers, with
// 136 and 137 for one notch of the mouse wheel up and down.
#pragma once

#include <cstddef>

namespace app {

inline constexpr int kMaxKeysPerControl = 4;

// The keys bound to one Xbox control, distinct, in the order written.
struct KeyList {
    int count = 0;
    int codes[kMaxKeysPerControl] = {};
};

// A key name ("K", "F5", "Numpad0", "space", ... any case) to its code; -1 when it is not a key.
int parse_key_name(const char* text);

// The name of a key code ("K", "F5", "Numpad0", "enter"); nullptr for a code without a name.
const char* key_name(int code);

// Reads a comma-separated [keyboard] binding of Xbox control `control` (0-23) into `keys`: empty
// items and "none" are skipped, repeats dropped, at most four kept. Returns the number of names
// that are not keys (reported on standard error).
int parse_key_list(int control, const char* text, KeyList& keys);

// "none" for an empty list, else the key names joined by ", " ("?" for a code without a name).
// Stops before a name that does not fit. Returns `buffer` ("" when there is no buffer).
const char* format_key_list(const KeyList& keys, char* buffer, size_t size);

// A physical pad control name (any case) to its number 0-31; -1 when it is not one.
int parse_pad_control_name(const char* text);

// A [gamepad] binding of digital Xbox control `control` (0-15): the physical control it names, or
// the built-in default with a message on standard error when it names none.
int parse_pad_binding(int control, const char* text);

const char* pad_control_name(int control);   // 0-31, else nullptr
const char* xbox_control_name(int control);  // 0-23, else nullptr

}  // namespace app
