// The pad mapping, the keyboard player and the merge, as tables of inputs and reports.
#include <gtest/gtest.h>

#include "input/mapping.h"
#include "settings/catalogue.h"

namespace {

using namespace app;

PadMapping default_mapping() {
    PadMapping m;
    for (int c = 0; c < 16; ++c) m.controls[c] = kDefaultPadControls[c];
    return m;
}

TEST(StickMapping, RadialDeadzoneAndRounding) {
    struct Case {
        int x, y, deadzone, want_x, want_y;
    };
    const Case cases[] = {
        {3277, 0, 15, 0, 0},       // 10 % of travel under a 15 % deadzone
        {32767, 0, 15, 32767, 0},  // full travel, whatever the deadzone
        {0, -32767, 90, 0, -32767},
        {32767, 32767, 15, 23170, 23170},  // a full diagonal keeps its direction at full length
        {4915, 0, 15, 0, 0},               // exactly on the deadzone edge
        {19662, 0, 20, 16386, 0},          // 16385.75 rounds to the nearest
        {-19662, 0, 20, -16386, 0},        // ... and the same away from zero
        {12000, -9000, 15, 9492, -7119},
        {10000, 0, -5, 10000, 0},   // a negative deadzone counts as 0
        {32767, 0, 200, 32767, 0},  // deadzones above 95 % count as 95 %
        {30000, 0, 200, 0, 0},
    };
    for (const Case& c : cases) {
        int16_t x = 1, y = 1;
        map_stick(c.x, c.y, c.deadzone, x, y);
        EXPECT_EQ(x, c.want_x) << c.x << "," << c.y << " dz " << c.deadzone;
        EXPECT_EQ(y, c.want_y) << c.x << "," << c.y << " dz " << c.deadzone;
    }
}

TEST(TriggerMapping, ThresholdAndScale) {
    struct Case {
        int raw, threshold, want;
    };
    const Case cases[] = {
        {12 * 128, 5, 0},                                                    // 5 % ignores up to 12 of 255
        {13 * 128 + 127, 5, 1},                                              // 13 of 255 is the first step above it
        {32767, 5, 255},        {32767, 0, 255}, {128, 0, 1}, {-500, 0, 0},  // negative values read as 0
        {32767, 100, 255},                                                   // the threshold stops at 95 %
        {242 * 128, 100, 0},    {16384, 50, 1},                              // 128 of 255 over a threshold of 127
    };
    for (const Case& c : cases) EXPECT_EQ(map_trigger(c.raw, c.threshold), c.want) << c.raw << " @" << c.threshold;
}

TEST(PadMapping, ButtonsTriggersAndSticksThroughTheBindings) {
    PadMapping m = default_mapping();
    RawPadState raw;
    raw.controls[1] = 32767;   // south: A
    raw.controls[12] = 32767;  // d-pad up
    raw.controls[7] = 32767;   // start
    raw.controls[22] = 16000;  // left trigger, 125 of 255
    raw.axes[kAxisRightX] = -32767;
    XboxPadState out = map_pad(raw, m);
    EXPECT_EQ(out.buttons, kXboxDpadUp | kXboxStart);
    EXPECT_EQ(out.analog[kXboxA], 255);
    EXPECT_EQ(out.analog[kXboxB], 0);
    EXPECT_EQ(out.analog[kXboxLeftTrigger], 118);  // (125 - 12) * 255 / 243
    EXPECT_EQ(out.sticks[kAxisRightX], -32767);

    // Rebinding A to the left trigger: the button threshold decides, with its 1 floor at 0 %.
    m.controls[8] = kPadLeftTrigger;
    m.button_threshold = 50;
    EXPECT_EQ(map_pad(raw, m).analog[kXboxA], 0);
    raw.controls[22] = 16384;
    EXPECT_EQ(map_pad(raw, m).analog[kXboxA], 255);
    m.button_threshold = 0;
    raw.controls[22] = 1;
    EXPECT_EQ(map_pad(raw, m).analog[kXboxA], 255);

    // Swapped sticks and a stick from nowhere.
    m.left_stick = kStickRight;
    m.right_stick = kStickNone;
    out = map_pad(raw, m);
    EXPECT_EQ(out.sticks[kAxisLeftX], -32767);
    EXPECT_EQ(out.sticks[kAxisRightX], 0);
}

TEST(PadMapping, DeviceAxesAndHalfAxes) {
    EXPECT_EQ(stick_y_from_device(0), -1);
    EXPECT_EQ(stick_y_from_device(32767), -32767);
    EXPECT_EQ(stick_y_from_device(-32768), 32767);
    EXPECT_EQ(stick_x_from_device(-32768), -32767);
    EXPECT_EQ(stick_x_from_device(32767), 32767);

    RawPadState raw;
    raw.axes[kAxisLeftX] = -200;
    raw.axes[kAxisLeftY] = 300;
    raw.axes[kAxisRightY] = -32767;
    fill_half_axes(raw);
    const int want[8] = {300, 0, 200, 0, 0, 32767, 0, 0};
    for (int i = 0; i < 8; ++i) EXPECT_EQ(raw.controls[kPadLeftStickUp + i], want[i]) << i;
}

KeyboardBindings bindings_of(std::initializer_list<std::pair<int, int>> control_keys) {
    KeyboardBindings b;
    for (auto [control, code] : control_keys) b.keys[control].codes[b.keys[control].count++] = code;
    return b;
}

TEST(KeyboardPlayer, ButtonsSticksAndWheel) {
    const KeyboardBindings b = bindings_of(
        {{0, 'W'}, {8, 'K'}, {14, kWheelUpCode}, {16, 'I'}, {17, 'M'}, {18, 'J'}, {19, 'L'}, {20, 'T'}, {23, 'H'}});
    KeyTable keys;
    keys.down['W'] = keys.down['K'] = true;
    keys.down['I'] = keys.down['L'] = true;  // up and right: a diagonal
    keys.down['T'] = true;                   // right stick up alone
    keys.wheel_until_ms[0] = 1120;
    XboxPadState out = map_keyboard(b, keys, 1000);
    EXPECT_EQ(out.buttons, kXboxDpadUp);
    EXPECT_EQ(out.analog[kXboxA], 255);
    EXPECT_EQ(out.analog[kXboxLeftTrigger], 255);
    EXPECT_EQ(out.sticks[kAxisLeftX], 23169);
    EXPECT_EQ(out.sticks[kAxisLeftY], 23169);
    EXPECT_EQ(out.sticks[kAxisRightX], 0);
    EXPECT_EQ(out.sticks[kAxisRightY], 32767);

    EXPECT_EQ(map_keyboard(b, keys, 1120).analog[kXboxLeftTrigger], 0) << "the notch has run out";
    keys.down['M'] = keys.down['J'] = true;  // both pairs cancel
    out = map_keyboard(b, keys, 1000);
    EXPECT_EQ(out.sticks[kAxisLeftX], 0);
    EXPECT_EQ(out.sticks[kAxisLeftY], 0);
}

TEST(KeyboardPlayer, MergeTakesTheStrongerOfEach) {
    XboxPadState pad, keyboard;
    pad.buttons = kXboxStart;
    pad.analog[kXboxLeftTrigger] = 100;
    pad.sticks[kAxisLeftX] = 20000;
    pad.sticks[kAxisRightX] = 30000;
    keyboard.buttons = kXboxBack;
    keyboard.analog[kXboxLeftTrigger] = 255;
    keyboard.sticks[kAxisLeftX] = -23169;  // longer than 20000 along x alone
    keyboard.sticks[kAxisLeftY] = 23169;
    keyboard.sticks[kAxisRightY] = 23169;  // shorter than the pad's right stick
    merge_keyboard(pad, keyboard);
    EXPECT_EQ(pad.buttons, kXboxStart | kXboxBack);
    EXPECT_EQ(pad.analog[kXboxLeftTrigger], 255);
    EXPECT_EQ(pad.sticks[kAxisLeftX], -23169);
    EXPECT_EQ(pad.sticks[kAxisLeftY], 23169);
    EXPECT_EQ(pad.sticks[kAxisRightX], 30000);
    EXPECT_EQ(pad.sticks[kAxisRightY], 0);
}

}  // namespace

namespace {

TEST(PadNavigation, MergedStatesTakeTheLargestOfEach) {
    app::RawPadState states[3];
    states[0].controls[1] = 32767;
    states[1].controls[22] = 9000;
    states[2].controls[22] = 4000;
    states[1].axes[app::kAxisLeftX] = -30000;
    states[2].axes[app::kAxisLeftX] = 20000;
    const app::RawPadState merged = app::merge_raw_states(states, 3);
    EXPECT_EQ(merged.controls[1], 32767);
    EXPECT_EQ(merged.controls[22], 9000);
    EXPECT_EQ(merged.axes[app::kAxisLeftX], -30000);
    EXPECT_EQ(app::merge_raw_states(states, 0).controls[1], 0) << "nobody: everything released";
}

TEST(WhatTheGameSees, ActiveControlsInPageOrder) {
    char text[128];
    app::XboxPadState s;
    EXPECT_STREQ(app::active_control_names(s, text, sizeof text), "-");
    s.analog[app::kXboxB] = 255;
    s.analog[app::kXboxRightTrigger] = 31;
    s.analog[app::kXboxLeftTrigger] = 30;  // not above 30
    s.buttons = app::kXboxRightThumb | app::kXboxDpadUp | app::kXboxBack;
    EXPECT_STREQ(app::active_control_names(s, text, sizeof text), "B RT Up Back RS ");
    char small[6];
    EXPECT_STREQ(app::active_control_names(s, small, sizeof small), "B RT ");
}

}  // namespace
