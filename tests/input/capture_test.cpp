// Binding by pressing: key capture's decisions, apply_captured_key in both modes over real
// settings, and pad detection's held flags.
#include <gtest/gtest.h>

#include <SDL3/SDL_scancode.h>

#include <map>
#include <set>

#include "input/capture.h"
#include "settings/key_names.h"
#include "settings/settings_fixture.h"

namespace {

using namespace app;

// Each helper fills in one kind of event. Every other field keeps the value a plain CaptureInput{}
// has.
CaptureInput key_down(int scancode, bool repeat = false) {
    CaptureInput in;
    in.kind = CaptureInput::kKeyDown;
    in.scancode = scancode;
    in.repeat = repeat;
    return in;
}

CaptureInput mouse_down(int button) {
    CaptureInput in;
    in.kind = CaptureInput::kMouseDown;
    in.mouse_button = button;
    return in;
}

CaptureInput wheel(float y) {
    CaptureInput in;
    in.kind = CaptureInput::kWheel;
    in.wheel_y = y;
    return in;
}

// Letters map to their capital's code, and both Enter keys map to 13. F13 and scancode 0 map to
// -1, which the capture treats as no key.
TEST(KeyCapture, ScancodesToKeyCodes) {
    struct Case {
        int scancode, code;
    };
    const Case cases[] = {
        {SDL_SCANCODE_A, 65},        {SDL_SCANCODE_Z, 90},
        {SDL_SCANCODE_1, 49},        {SDL_SCANCODE_9, 57},
        {SDL_SCANCODE_0, 48},        {SDL_SCANCODE_RETURN, 13},
        {SDL_SCANCODE_KP_ENTER, 13}, {SDL_SCANCODE_ESCAPE, 27},
        {SDL_SCANCODE_BACKSPACE, 8}, {SDL_SCANCODE_TAB, 9},
        {SDL_SCANCODE_SPACE, 32},    {SDL_SCANCODE_F1, 112},
        {SDL_SCANCODE_F12, 123},     {SDL_SCANCODE_RIGHT, 39},
        {SDL_SCANCODE_LEFT, 37},     {SDL_SCANCODE_DOWN, 40},
        {SDL_SCANCODE_UP, 38},       {SDL_SCANCODE_KP_1, 97},
        {SDL_SCANCODE_KP_9, 105},    {SDL_SCANCODE_KP_0, 96},
        {SDL_SCANCODE_LCTRL, 162},   {SDL_SCANCODE_LSHIFT, 160},
        {SDL_SCANCODE_LALT, 164},    {SDL_SCANCODE_RCTRL, 163},
        {SDL_SCANCODE_RSHIFT, 161},  {SDL_SCANCODE_RALT, 165},
        {SDL_SCANCODE_F13, -1},      {SDL_SCANCODE_SEMICOLON, 186},
        {SDL_SCANCODE_KP_PLUS, 107}, {SDL_SCANCODE_HOME, 36},
        {SDL_SCANCODE_CAPSLOCK, 20}, {0, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(key_code_for_scancode(c.scancode), c.code) << c.scancode;
}

// The capture starts at time 0 and every probe comes at kCaptureGuardMs, the first moment past the
// guard, so only the key itself decides. emplace keeps the first scancode found for each code.
TEST(KeyCapture, EveryKeyOfTheKeyTableCanBeCaptured) {
    CaptureState capture;
    start_capture(capture, kCaptureKey, "keyboard", "a", true, 0);
    std::map<int, int> scancode_of;  // key code -> a scancode that binds it
    for (int s = 0; s < SDL_SCANCODE_COUNT; ++s) {
        const int code = decide_capture(capture, key_down(s), kCaptureGuardMs).code;
        if (code >= 0) scancode_of.emplace(code, s);
    }
    // Not keys of their own: the mouse buttons and wheel (captured as such), Shift, Ctrl and Alt
    // without a side (only their left and right keys exist), Escape (it cancels) and the Alt keys
    // and F11 (full screen).
    const std::set<int> not_by_key = {1, 2, 4, 5, 6, 16, 17, 18, 27, 122, 136, 137, 164, 165};
    // Every code with a name in the key table, apart from the listed ones, must be reachable by
    // some scancode. Its captured name must also read back as the same code.
    for (int code = 0; code < 256; ++code) {
        const char* name = key_name(code);
        if (!name || not_by_key.count(code)) continue;
        EXPECT_TRUE(scancode_of.count(code)) << name << " (" << code << ") cannot be captured";
        EXPECT_EQ(parse_key_name(captured_key_name(code).c_str()), code) << name << ": written as it is read";
    }
}

TEST(KeyCapture, Decisions) {
    CaptureState capture;
    // The capture starts at 1000, so `later` is the first instant the guard allows; the "within
    // 250 ms" row uses later - 1.
    start_capture(capture, kCaptureKey, "keyboard", "a", true, 1000);
    const uint64_t later = 1000 + kCaptureGuardMs;
    CaptureInput alt_enter = key_down(SDL_SCANCODE_RETURN);
    alt_enter.alt = true;
    struct Case {
        const char* what;
        CaptureInput in;
        uint64_t at;
        bool consumed, cancel;
        int code;
    };
    // The cases go to one capture state and nothing in it changes between them. Escape cancels
    // even inside the guard. Mouse buttons 2, 4 and 5 become codes 4, 5 and 6. The left and right
    // buttons are not consumed, so they still reach the window. The wheel's direction comes from
    // the sign of wheel_y, so -2 is down.
    const Case cases[] = {
        {"a letter", key_down(SDL_SCANCODE_K), later, true, false, 'K'},
        {"within 250 ms", key_down(SDL_SCANCODE_K), later - 1, true, false, -1},
        {"F11", key_down(SDL_SCANCODE_F11), later, true, false, -1},
        {"left Alt", key_down(SDL_SCANCODE_LALT), later, true, false, -1},
        {"right Alt", key_down(SDL_SCANCODE_RALT), later, true, false, -1},
        {"an unbound key", key_down(SDL_SCANCODE_F13), later, true, false, -1},
        {"a repeat", key_down(SDL_SCANCODE_K, true), later, true, false, -1},
        {"Alt+Enter", alt_enter, later, true, false, -1},
        {"Enter", key_down(SDL_SCANCODE_RETURN), later, true, false, 13},
        {"Escape, even at once", key_down(SDL_SCANCODE_ESCAPE), 1000, true, true, -1},
        {"middle button", mouse_down(2), later, true, false, 4},
        {"side buttons", mouse_down(4), later, true, false, 5},
        {"second side button", mouse_down(5), later, true, false, 6},
        {"middle button early", mouse_down(2), 1000, true, false, -1},
        {"left button passes", mouse_down(1), later, false, false, -1},
        {"right button passes", mouse_down(3), later, false, false, -1},
        {"wheel up", wheel(1), later, true, false, kWheelUpCode},
        {"wheel down", wheel(-2), later, true, false, kWheelDownCode},
        {"other events pass", CaptureInput{}, later, false, false, -1},
    };
    for (const Case& c : cases) {
        const CaptureDecision d = decide_capture(capture, c.in, c.at);
        EXPECT_EQ(d.consumed, c.consumed) << c.what;
        EXPECT_EQ(d.cancel, c.cancel) << c.what;
        EXPECT_EQ(d.code, c.code) << c.what;
    }
    // The mode is set directly without restarting the capture. In pad mode a key press falls
    // through unconsumed.
    capture.mode = kCapturePad;
    EXPECT_FALSE(decide_capture(capture, key_down(SDL_SCANCODE_K), later).consumed) << "pad detection takes no keys";
}

// A click on the row's buttons counts only when it comes at or after the guard's end and is a
// single click. Once end_capture has run, no click counts.
TEST(KeyCapture, OnlyADeliberateClickOnTheRowsButtonsBinds) {
    CaptureState capture;
    start_capture(capture, kCaptureKey, "keyboard", "a", true, 1000);
    const uint64_t later = 1000 + kCaptureGuardMs;
    EXPECT_TRUE(capture_click_counts(capture, later, 1));
    EXPECT_FALSE(capture_click_counts(capture, later - 1, 1)) << "pressed within the guard";
    EXPECT_FALSE(capture_click_counts(capture, later + 100, 2)) << "the second click of a double click";
    end_capture(capture);
    EXPECT_FALSE(capture_click_counts(capture, later, 1)) << "no capture";
}

// binding() falls back to "<missing>", so an absent key can be told apart from one written empty.
// add() starts an add-mode capture (the true argument) on [keyboard] at time 0 and applies `code`
// right away.
class ApplyKey : public settings_test::StoreTest {
protected:
    std::string binding(const char* section, const char* key) {
        char text[kSettingTextSize];
        return settings_get_text(section, key, text, sizeof text, "<missing>");
    }
    int add(const char* key, int code) {
        start_capture(capture, kCaptureKey, "keyboard", key, true, 0);
        return apply_captured_key(capture, code);
    }
    CaptureState capture;
};

TEST_F(ApplyKey, AddMode) {
    load("[keyboard]\nx = K\ny = none\nb = NONE\nwhite = K, L, Mouse1, WheelUp\n");
    struct Case {
        const char* key;
        int code;
        int result;
        const char* text;
    };
    // The rows run in order against one store, so the second "x" row sees the Space the first one
    // added. Keys that are not loaded, such as "a" and "black", start from their defaults. 1 means
    // the list was written; 0 means it was left as it was, because the key was already bound or
    // the list was full at four.
    const Case cases[] = {
        {"x", 32, 1, "K, Space"},                    // a second key
        {"x", 'K', 0, "K, Space"},                   // already bound
        {"y", 'L', 1, "L"},                          // "none" is replaced
        {"b", 162, 1, "Lctrl"},                      // in any case, and names are capitalised
        {"white", 'U', 0, "K, L, Mouse1, WheelUp"},  // four keys already
        {"a", 1, 0, "K, Space, Mouse1"},             // Left click is already Mouse1
        {"black", 1, 1, "U, Mouse1"},
        {"dpad_up", 13, 1, "Numpad8, Enter"},
        {"left_trigger", kWheelDownCode, 1, "Q, Mouse4, Wheeldown"},
    };
    // The capture is started again for each row by add(), so the mode check shows that this one
    // application ended it.
    for (const Case& c : cases) {
        EXPECT_EQ(add(c.key, c.code), c.result) << c.key;
        EXPECT_EQ(binding("keyboard", c.key), c.text) << c.key;
        EXPECT_EQ(capture.mode, kCaptureNone) << "every outcome ends the capture";
    }
}

TEST_F(ApplyKey, ReplaceMode) {
    // Replace mode (false) overwrites the whole value: code 5 is stored as "Mouse4". Applying code
    // 5 again returns 0 because Mouse4 is already stored.
    start_capture(capture, kCaptureKey, "ui", "overlay_key", false, 0);
    EXPECT_EQ(apply_captured_key(capture, 5), 1);
    EXPECT_EQ(binding("ui", "overlay_key"), "Mouse4");
    EXPECT_EQ(capture.mode, kCaptureNone);
    start_capture(capture, kCaptureKey, "ui", "overlay_key", false, 0);
    EXPECT_EQ(apply_captured_key(capture, 5), 0);
}

// Pad 1's south control (index 1) is already at full travel when detection starts. It is ignored
// until it has been seen released and then pressed again; at 1600 it finally counts.
TEST(PadDetection, AHeldButtonMustBeReleasedFirst) {
    CaptureState capture;
    start_capture(capture, kCapturePad, "gamepad", "a", false, 1000);
    RawPadState pad1, pad2;
    const RawPadState* states[4] = {&pad1, &pad2, nullptr, nullptr};
    pad1.controls[1] = 32767;  // south held from before Detect
    EXPECT_EQ(detect_pad_control(capture, states, 1300), -1);
    EXPECT_EQ(detect_pad_control(capture, states, 1400), -1) << "kept held";
    pad1.controls[1] = 0;
    EXPECT_EQ(detect_pad_control(capture, states, 1500), -1);
    pad1.controls[1] = 32767;
    EXPECT_EQ(detect_pad_control(capture, states, 1600), 1) << "released and pressed again";

    // A button pressed within the guard and kept down is not taken; half travel is not pressed.
    start_capture(capture, kCapturePad, "gamepad", "a", false, 2000);
    // Clears pad 1, which still has south held from the first half. Pad 2's control 2 is pressed
    // at 2100 and pad 1's control 3 at 2249, both before the guard ends at 2000 + 250 = 2250, and
    // both stay down. 16383 is still short of pressed, while 16384 is pressed, so control 22 is
    // reported once it crosses that line after the guard.
    pad1 = RawPadState{};
    pad2.controls[2] = 32767;
    pad2.controls[22] = 16383;
    EXPECT_EQ(detect_pad_control(capture, states, 2100), -1);
    pad1.controls[3] = 32767;
    EXPECT_EQ(detect_pad_control(capture, states, 2249), -1);
    EXPECT_EQ(detect_pad_control(capture, states, 2250), -1) << "both were pressed inside the guard";
    pad2.controls[22] = 16384;
    EXPECT_EQ(detect_pad_control(capture, states, 2260), 22);
}

// Pad 1 being idle must not clear the held mark on pad 2's control 4, so it is still refused at
// 300 and 400, after the guard has passed.
TEST(PadDetection, OnePadsReleaseDoesNotFreeAnothersHeldButton) {
    CaptureState capture;
    start_capture(capture, kCapturePad, "gamepad", "a", false, 0);
    RawPadState idle, holding;
    holding.controls[4] = 32767;
    const RawPadState* states[4] = {&idle, &holding, nullptr, nullptr};
    EXPECT_EQ(detect_pad_control(capture, states, 300), -1);
    EXPECT_EQ(detect_pad_control(capture, states, 400), -1);
}

class ApplyPad : public settings_test::StoreTest {};

// The detected control index is stored as its name, 8 as "left_stick_click", and the capture ends.
TEST_F(ApplyPad, DetectedControlIsWrittenByName) {
    CaptureState capture;
    start_capture(capture, kCapturePad, "gamepad", "x", false, 0);
    EXPECT_EQ(apply_detected_control(capture, 8), 1);
    char text[64];
    EXPECT_STREQ(settings_get_text("gamepad", "x", text, sizeof text, ""), "left_stick_click");
    EXPECT_EQ(capture.mode, kCaptureNone);
}

}  // namespace
