/*
 * Turns one device's raw state, or the keyboard's held keys, into an original Xbox controller
 * report. The device's axes are first normalised with stick_x_from_device and stick_y_from_device,
 * and fill_half_axes must then run, because map_pad may read controls 24-31 as mapped buttons.
 * map_pad looks up each Xbox control's physical source in the PadMapping and applies the button
 * threshold, the trigger threshold and the radial stick deadzone. map_keyboard builds a second
 * report from the key bindings, which merge_keyboard folds into the pad's; merge_raw_states and
 * active_control_names serve the UI.
 */
#include "input/mapping.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace app {

namespace {

// These split the Xbox control numbers that index PadMapping::controls and KeyboardBindings::keys:
// map_pad reads only 0-15, map_keyboard all 24.
constexpr int kDigitalBits = 8;      // Xbox controls 0-7 are the button word's bits
constexpr int kFaceControls = 6;     // Xbox controls 8-13: A, B, X, Y, Black, White
constexpr int kTriggerControl = 14;  // Xbox controls 14 and 15: left and right trigger
constexpr int kStickControl = 16;    // Xbox controls 16-23: stick directions, up down left right

// Negative raw values never count as pressed or as trigger travel.
int non_negative(int v) { return v < 0 ? 0 : v; }

}  // namespace

// -32768 has no positive mirror, so it becomes -32767 and X stays symmetric within plus or minus
// kAxisMax.
int16_t stick_x_from_device(int16_t value) { return value == -32768 ? int16_t(-kAxisMax) : value; }

// Flips Y as -v-1: 32767 becomes -32768, which is clamped to -32767; -32768 becomes 32767, and 0
// becomes -1.
int16_t stick_y_from_device(int16_t value) { return int16_t(std::max(-int(value) - 1, -kAxisMax)); }

// Each stick's axes give four magnitudes 0-32767 (up, down, left, right), so a stick direction can
// be mapped like a button; for example y = -20000 gives down 20000 and up 0.
void fill_half_axes(RawPadState& raw) {
    for (int stick = 0; stick < 2; ++stick) {
        const int x = raw.axes[2 * stick], y = raw.axes[2 * stick + 1];
        int16_t* half = raw.controls + kPadLeftStickUp + 4 * stick;
        half[0] = int16_t(y > 0 ? y : 0);
        // The min stops -(-32768) from overflowing int16_t.
        half[1] = int16_t(y < 0 ? std::min(-y, kAxisMax) : 0);
        half[2] = int16_t(x < 0 ? std::min(-x, kAxisMax) : 0);
        half[3] = int16_t(x > 0 ? x : 0);
    }
}

// The vector's length m is compared with d, the deadzone as a share of kAxisMax; above it the
// length is rescaled linearly from d..kAxisMax to 0..1 and the direction is kept. Example: a
// deadzone of 15 gives d = 4915.05, and x = 20000, y = 0 gives s of about 0.5416 and out_x =
// 17747.
void map_stick(int x, int y, int deadzone_percent, int16_t& out_x, int16_t& out_y) {
    out_x = out_y = 0;
    const double m = std::sqrt(double(x) * x + double(y) * y);
    const double d = std::min(std::max(deadzone_percent, 0), 95) * double(kAxisMax) / 100.0;
    // m <= d also covers x = y = 0, so scale never divides by zero; the 95 cap keeps kAxisMax - d
    // positive.
    if (m <= d) return;
    // Capped at 1 because diagonals can reach a length of about 46340.
    const double s = std::min(1.0, (m - d) / (kAxisMax - d));
    // std::round rounds halves away from zero.
    auto scale = [&](int axis) {
        const double v = std::round(axis / m * s * kAxisMax);
        return int16_t(std::clamp(v, double(-kAxisMax), double(kAxisMax)));
    };
    out_x = scale(x);
    out_y = scale(y);
}

// Raw 0-32767 becomes 0-255 by dividing by 128, and the threshold becomes 0-242 (95 * 2.55 =
// 242.25). What lies above the threshold is stretched back to 0-255. Example: threshold 5 gives t
// = 12, and raw 16384 gives v = 128, then 116 * 255 / 243 = 121.
uint8_t map_trigger(int raw_value, int threshold_percent) {
    const int v = non_negative(raw_value) / 128;
    const int t = int(std::min(std::max(threshold_percent, 0), 95) * 2.55);
    if (v <= t) return 0;
    return uint8_t(std::min(255, (v - t) * 255 / (255 - t)));
}

XboxPadState map_pad(const RawPadState& raw, const PadMapping& mapping) {
    XboxPadState out;
    // The threshold in raw units: 50 percent gives 16383.5, so a button at 32767 passes and a
    // half-pressed trigger at 16383 does not. 0 percent becomes 1, so an idle control at 0 never
    // counts as pressed.
    const double threshold = mapping.button_threshold == 0 ? 1.0 : mapping.button_threshold * 327.67;
    auto value_of = [&](int xbox_control) {
        const int physical = mapping.controls[xbox_control];
        // A source at or beyond kPadControls reads as released.
        return physical < kPadControls ? non_negative(raw.controls[physical]) : 0;
    };
    for (int c = 0; c < kDigitalBits; ++c)
        if (value_of(c) >= threshold) out.buttons |= uint16_t(1u << c);
    for (int c = 0; c < kFaceControls; ++c)
        if (value_of(kDigitalBits + c) >= threshold) out.analog[kXboxA + c] = 255;
    // A trigger sourced from a digital button at 32767 gives 255.
    out.analog[kXboxLeftTrigger] = map_trigger(value_of(kTriggerControl), mapping.trigger_threshold);
    out.analog[kXboxRightTrigger] = map_trigger(value_of(kTriggerControl + 1), mapping.trigger_threshold);

    const uint8_t sources[2] = {mapping.left_stick, mapping.right_stick};
    const int deadzones[2] = {mapping.left_deadzone, mapping.right_deadzone};
    for (int stick = 0; stick < 2; ++stick) {
        // kStickNone leaves that stick centred, as the report starts at zero.
        if (sources[stick] >= kStickNone) continue;
        // The source picks the axis pair, so the left and right sticks can be swapped or
        // duplicated.
        const int x = raw.axes[2 * sources[stick]], y = raw.axes[2 * sources[stick] + 1];
        map_stick(x, y, deadzones[stick], out.sticks[2 * stick], out.sticks[2 * stick + 1]);
    }
    return out;
}

// A control is pressed when any of its bound codes is held. The two wheel codes count as pressed
// until their deadline in wheel_until_ms, and other codes outside 0-255 are ignored.
XboxPadState map_keyboard(const KeyboardBindings& bindings, const KeyTable& keys, uint64_t now_ms) {
    auto pressed = [&](int xbox_control) {
        const KeyList& list = bindings.keys[xbox_control];
        // Both bounds are checked, so a count larger than the array still reads only within codes.
        for (int i = 0; i < list.count && i < kMaxKeysPerControl; ++i) {
            const int code = list.codes[i];
            if (code == kWheelUpCode || code == kWheelDownCode) {
                // code - kWheelUpCode is 0 for the wheel going up and 1 for going down.
                if (now_ms < keys.wheel_until_ms[code - kWheelUpCode]) return true;
            } else if (code >= 0 && code < kKeyCodes && keys.down[code]) {
                return true;
            }
        }
        return false;
    };
    XboxPadState out;
    for (int c = 0; c < kDigitalBits; ++c)
        if (pressed(c)) out.buttons |= uint16_t(1u << c);
    // Xbox controls 8-15 fill analog slots 0-7 in order (A to RT).
    for (int c = kDigitalBits; c < kStickControl; ++c)
        if (pressed(c)) out.analog[c - kDigitalBits] = 255;
    for (int stick = 0; stick < 2; ++stick) {
        const int base = kStickControl + 4 * stick;
        const int y = int(pressed(base)) - int(pressed(base + 1));      // up minus down
        const int x = int(pressed(base + 3)) - int(pressed(base + 2));  // right minus left
        // Opposite keys cancel to 0. A diagonal uses 23169 on each axis, so its length stays near
        // 32767 instead of 46339.
        const int length = (x != 0 && y != 0) ? kKeyboardDiagonal : kAxisMax;
        out.sticks[2 * stick] = int16_t(x * length);
        out.sticks[2 * stick + 1] = int16_t(y * length);
    }
    return out;
}

// Ties keep the pad's stick, since the keyboard replaces it only when strictly longer.
void merge_keyboard(XboxPadState& pad, const XboxPadState& keyboard) {
    pad.buttons |= keyboard.buttons;
    for (int i = 0; i < kXboxAnalogCount; ++i) pad.analog[i] = std::max(pad.analog[i], keyboard.analog[i]);
    for (int stick = 0; stick < 2; ++stick) {
        auto length = [&](const XboxPadState& s) {
            const long long x = s.sticks[2 * stick], y = s.sticks[2 * stick + 1];
            // Squared lengths reach about 2.1e9, more than int holds, hence long long.
            return x * x + y * y;
        };
        if (length(keyboard) > length(pad)) {
            pad.sticks[2 * stick] = keyboard.sticks[2 * stick];
            pad.sticks[2 * stick + 1] = keyboard.sticks[2 * stick + 1];
        }
    }
}

// With count 0 the result is all zeros. Controls take the largest value, while each axis takes the
// value farthest from 0, with ties keeping the earlier state.
RawPadState merge_raw_states(const RawPadState* states, int count) {
    RawPadState merged;
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < kPadControls; ++c) merged.controls[c] = std::max(merged.controls[c], states[i].controls[c]);
        for (int a = 0; a < kPadAxes; ++a)
            if (std::abs(int(states[i].axes[a])) > std::abs(int(merged.axes[a]))) merged.axes[a] = states[i].axes[a];
    }
    return merged;
}

// used tracks the end of the text. snprintf returns the untruncated length, so used is capped at
// size - 1, and once the buffer is full further names write only the terminator.
const char* active_control_names(const XboxPadState& state, char* buffer, size_t size) {
    if (!buffer || size == 0) return "";
    // Above 30 of 255 counts as active, so a trigger resting slightly pressed is not listed; face
    // buttons from map_pad are 0 or 255 anyway.
    constexpr int kTriggerActive = 30;
    static const char* const kAnalogNames[kXboxAnalogCount] = {"A", "B", "X", "Y", "Black", "White", "LT", "RT"};
    static const char* const kBitNames[8] = {"Up", "Down", "Left", "Right", "Start", "Back", "LS", "RS"};
    size_t used = 0;
    buffer[0] = '\0';
    auto add = [&](const char* name) {
        const int n = std::snprintf(buffer + used, size - used, "%s ", name);
        if (n > 0) used = std::min(size - 1, used + size_t(n));
    };
    for (int i = 0; i < kXboxAnalogCount; ++i)
        if (state.analog[i] > kTriggerActive) add(kAnalogNames[i]);
    for (int b = 0; b < 8; ++b)
        if (state.buttons & (1u << b)) add(kBitNames[b]);
    // "-" appears only when no name was added.
    if (used == 0) std::snprintf(buffer, size, "%s", "-");
    return buffer;
}

}  // namespace app
