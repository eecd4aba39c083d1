/*
 * Gathers the input settings and environment variables into the records the input hub starts from.
 * Settings come through settings_get_int and settings_get_text, with range checks and fallbacks
 * applied here. Environment numbers go through env_integer, keyboard lists through parse_key_list,
 * and pad bindings through parse_pad_control_name, falling back to parse_pad_binding.
 * read_input_config builds on read_pad_mapping.
 */
#include "input/config.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

#include "app/text.h"
#include "settings/catalogue.h"
#include "settings/store.h"

namespace app {

namespace {

constexpr int kKeyboardChoices = 7;

int setting(const char* section, const char* key, int fallback) { return settings_get_int(section, key, fallback); }

uint8_t percent(const char* key, int fallback) {
    // Clamped to 0-100: 150 becomes 100 and -5 becomes 0.
    const int v = setting("gamepad", key, fallback);
    return uint8_t(v < 0 ? 0 : (v > 100 ? 100 : v));
}

uint8_t stick_source(const char* key, int fallback) {
    const int v = setting("gamepad", key, fallback);
    // Unlike percent, a value outside 0 to kStickNone is not clamped but replaced by the fallback.
    return uint8_t(v >= 0 && v <= kStickNone ? v : fallback);
}

int env_int(const char* name) {
    const char* value = std::getenv(name);
    // An unset variable reads as 0.
    return value ? env_integer(value) : 0;
}

}  // namespace

int keyboard_mode_from_choice(int choice) {
    // Choices 0-2 map to auto, off and merge; choices 3-6 stay the player modes 3-6.
    static const int kModes[kKeyboardChoices] = {kKeyboardAuto, kKeyboardOff, kKeyboardMerge, 3, 4, 5, 6};
    return choice >= 0 && choice < kKeyboardChoices ? kModes[choice] : kKeyboardAuto;
}

int env_integer(std::string_view text) {
    text = trim_start(text);
    size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    long long n = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        n = n * 10 + (text[i] - '0');
        // Past INT_MAX the value sticks at INT_MAX + 1, so the long long cannot overflow and
        // negation gives exactly INT_MIN. Example: "-99999999999" gives INT_MIN, "99999999999"
        // gives INT_MAX, and " 12abc" gives 12.
        if (n > INT_MAX) n = INT_MAX + 1LL;
    }
    if (negative) n = -n;
    return int(n > INT_MAX ? INT_MAX : (n < INT_MIN ? INT_MIN : n));
}

bool env_flag_on(const char* value) { return value && value[0] != '\0' && value[0] != '0'; }

PadMapping read_pad_mapping(bool report) {
    PadMapping m;
    char text[kSettingTextSize];
    for (int c = 0; c < kDigitalXboxControlCount; ++c) {
        const char* binding = settings_get_text("gamepad", kXboxControlNames[c], text, sizeof text, nullptr);
        int physical = binding ? parse_pad_control_name(binding) : -1;
        // A binding that is not a plain control name reaches parse_pad_binding only when
        // reporting; a result that is still negative keeps the default control.
        if (physical < 0 && binding && report) physical = parse_pad_binding(c, binding);
        m.controls[c] = uint8_t(physical >= 0 ? physical : kDefaultPadControls[c]);
    }
    m.left_stick = stick_source("left_stick", kStickLeft);
    m.right_stick = stick_source("right_stick", kStickRight);
    m.left_deadzone = percent("left_deadzone", 15);
    m.right_deadzone = percent("right_deadzone", 15);
    m.trigger_threshold = percent("trigger_threshold", 5);
    m.button_threshold = percent("button_threshold", 50);
    return m;
}

InputConfig read_input_config() {
    InputConfig c;
    c.keyboard_mode = keyboard_mode_from_choice(setting("input", "keyboard_player", 0));
    c.players = setting("input", "players", 0);
    // RECOMP_USB_PADS can raise the player setting but never lower it.
    if (std::getenv("RECOMP_USB_PADS")) c.players = std::max(c.players, env_int("RECOMP_USB_PADS"));
    c.use_sdl = setting("input", "backend", 0) == 0;
    c.rumble_strength = setting("input", "rumble", 100);
    c.rumble_floor = setting("input", "rumble_floor", 60);
    c.rumble_min_ms = setting("input", "rumble_min_ms", 200);
    c.rumble_on_connect = setting("input", "rumble_on_connect", 1) != 0;
    c.ignore_focus = env_flag_on(std::getenv("RECOMP_INPUT_IGNORE_FOCUS"));
    c.no_pads = env_flag_on(std::getenv("RECOMP_INPUT_NO_PADS"));
    c.virtual_pads = env_int("RECOMP_INPUT_VIRTUAL_PADS");
    c.virtual_late_ms = env_int("RECOMP_INPUT_VIRTUAL_LATE_MS");
    c.virtual_chord_ms = env_int("RECOMP_INPUT_VIRTUAL_CHORD_MS");
    c.pad = read_pad_mapping(true);
    char text[kSettingTextSize];
    for (int x = 0; x < kXboxControlCount; ++x) {
        // Every Xbox control gets a key list; a missing entry reaches parse_key_list as empty
        // text.
        const char* keys = settings_get_text("keyboard", kXboxControlNames[x], text, sizeof text, "");
        parse_key_list(x, keys, c.keyboard.keys[x]);
    }
    c.keyboard_diagonal = true;
    return c;
}

}  // namespace app
