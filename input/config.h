// config: what the input hub reads when it starts. The [input], [gamepad] and [keyboard] settings
// (their effective values) and the RECOMP_INPUT_* and RECOMP_USB_PADS variables, in one record.
#pragma once

#include <string_view>

#include "input/mapping.h"

namespace app {

// Keyboard modes: 0 off, 1 merged into player 1, 2 auto, 3-6 player 1-4.
enum KeyboardMode : int { kKeyboardOff = 0, kKeyboardMerge = 1, kKeyboardAuto = 2, kKeyboardPlayer1 = 3 };

inline constexpr int kMaxPlayers = 4;

struct InputConfig {
    int keyboard_mode = kKeyboardAuto;
    int players = 0;  // reserved player slots (0: one per pad plus the keyboard)
    bool use_sdl = true;
    int rumble_strength = 100;  // percent
    int rumble_floor = 60;      // percent
    int rumble_min_ms = 200;
    bool rumble_on_connect = true;
    bool ignore_focus = false;
    bool no_pads = false;
    int virtual_pads = 0;
    int virtual_late_ms = 0;
    int virtual_chord_ms = 0;
    PadMapping pad;
    KeyboardBindings keyboard;
    bool keyboard_diagonal = true;  // keyboard sticks are scaled on diagonals
};

// The choice index of input.keyboard_player ("auto", "off", "merge", "1"-"4") as a mode; an index
// out of range is auto.
int keyboard_mode_from_choice(int choice);

// A variable's text as an integer, the way the C library reads a leading number: white space, a
// sign, digits; 0 when there is none. Saturates instead of overflowing.
int env_integer(std::string_view text);

// A flag variable: set, not empty and not starting with "0".
bool env_flag_on(const char* value);

// The [gamepad] settings (bindings, stick sources, deadzones, thresholds). With `report`, a
// binding that is not a pad control is logged as the default that stays.
PadMapping read_pad_mapping(bool report);

// Everything above, logging the bad [gamepad] and [keyboard] bindings.
InputConfig read_input_config();

}  // namespace app
