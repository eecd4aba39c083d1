// mapping: one pad's physical controls turned into an original Xbox controller's report, the
// keyboard player built from its key bindings, and the keyboard merged into a pad. Plain functions
// of their inputs: the poll thread feeds them from SDL, the Controls page from the hub's raw state.
#pragma once

#include <cstddef>
#include <cstdint>

#include "settings/key_names.h"

namespace app {

// Physical pad controls 0-31 (0 is "none"), numbered as their names in the catalogue.
enum PadControl : int {
    kPadNone = 0,
    kPadLeftTrigger = 22,
    kPadRightTrigger = 23,
    kPadLeftStickUp = 24,  // then down, left, right, and the same four of the right stick
    kPadControls = 32,
};

// Stick axes of a raw state, with "up" positive.
enum PadAxis : int { kAxisLeftX = 0, kAxisLeftY = 1, kAxisRightX = 2, kAxisRightY = 3, kPadAxes = 4 };

inline constexpr int kAxisMax = 32767;

// One device's raw state: every control 0-32767 (buttons 0 or 32767), and the four stick axes.
struct RawPadState {
    int16_t controls[kPadControls] = {};
    int16_t axes[kPadAxes] = {};
};

// The Xbox controller's report.
enum XboxButtonBit : uint16_t {
    kXboxDpadUp = 0x01,
    kXboxDpadDown = 0x02,
    kXboxDpadLeft = 0x04,
    kXboxDpadRight = 0x08,
    kXboxStart = 0x10,
    kXboxBack = 0x20,
    kXboxLeftThumb = 0x40,
    kXboxRightThumb = 0x80,
};
enum XboxAnalog : int {
    kXboxA = 0,
    kXboxB,
    kXboxX,
    kXboxY,
    kXboxBlack,
    kXboxWhite,
    kXboxLeftTrigger,
    kXboxRightTrigger,
    kXboxAnalogCount,
};
struct XboxPadState {
    uint16_t buttons = 0;
    uint8_t analog[kXboxAnalogCount] = {};
    int16_t sticks[kPadAxes] = {};  // left X, left Y, right X, right Y
};

// Stick sources of PadMapping.
enum StickSource : uint8_t { kStickLeft = 0, kStickRight = 1, kStickNone = 2 };

// How pads map: the physical control of each digital Xbox control (dpad_up ... right_trigger),
// where each Xbox stick comes from, and the tuning in percent.
struct PadMapping {
    uint8_t controls[16] = {};
    uint8_t left_stick = kStickLeft;
    uint8_t right_stick = kStickRight;
    uint8_t left_deadzone = 15;
    uint8_t right_deadzone = 15;
    uint8_t trigger_threshold = 5;
    uint8_t button_threshold = 50;
};

// The raw axis values as read from SDL: Y turned so that up is positive, -32768 kept inside the
// range; the half-axis controls 24-31 filled from the axes.
int16_t stick_x_from_device(int16_t value);
int16_t stick_y_from_device(int16_t value);
void fill_half_axes(RawPadState& raw);

// One stick after the radial deadzone (percent, clamped to 0-95): x and y in and out.
void map_stick(int x, int y, int deadzone_percent, int16_t& out_x, int16_t& out_y);

// A trigger 0-255 after the threshold (percent, at most 95) from a raw value 0-32767.
uint8_t map_trigger(int raw_value, int threshold_percent);

// A pad's raw state mapped to the Xbox report.
XboxPadState map_pad(const RawPadState& raw, const PadMapping& mapping);

// What the keyboard player holds: a flag per key code and the two wheel notches' deadlines.
inline constexpr int kKeyCodes = 256;
inline constexpr int kWheelUpCode = 136;
inline constexpr int kWheelDownCode = 137;
inline constexpr uint64_t kWheelNotchMs = 120;
struct KeyTable {
    bool down[kKeyCodes] = {};
    uint64_t wheel_until_ms[2] = {};  // up, down
};

// The keyboard player's bindings: up to four keys for each of the 24 Xbox controls.
struct KeyboardBindings {
    KeyList keys[24];
};

inline constexpr int16_t kKeyboardDiagonal = 23169;  // 32767 / sqrt(2), rounded

// The keyboard player's report at `now_ms`.
XboxPadState map_keyboard(const KeyboardBindings& bindings, const KeyTable& keys, uint64_t now_ms);

// The keyboard combined into a pad's report: bits or-ed, analog values the larger, each stick the
// longer of the two.
void merge_keyboard(XboxPadState& pad, const XboxPadState& keyboard);

// The largest value of each control and axis magnitude over `count` states (the UI's navigation
// listens to every player at once). Axes keep the value farthest from centre.
RawPadState merge_raw_states(const RawPadState* states, int count);

// The names of the active Xbox controls in the order the Controls page lists them ("A B LT Up "),
// each followed by a space; "-" when none is active. Triggers count above 30 of 255.
const char* active_control_names(const XboxPadState& state, char* buffer, size_t size);

}  // namespace app
