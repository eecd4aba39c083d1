// capture: binding a key or a pad button by pressing it. One capture at a time: key capture (the
// next key, middle or side mouse button, or wheel notch) or pad detection (the next pad control
// pressed). The rules are plain functions of the capture state, an input and a clock value; the
// Controls page and the window feed them.
#pragma once

#include <cstdint>
#include <string>

#include "input/mapping.h"

namespace app {

enum CaptureMode : int { kCaptureNone = 0, kCaptureKey = 1, kCapturePad = 2 };

inline constexpr uint64_t kCaptureGuardMs = 250;
inline constexpr int kPressedBeyond = 16383;  // a pad control past half travel is pressed

struct CaptureState {
    int mode = kCaptureNone;
    std::string section, key;  // the entry being bound ("keyboard" and "a", "gamepad" and "x")
    bool add = false;          // key capture: append to the list (else replace the text)
    bool held[kPadControls] = {};
    uint64_t ignore_until_ms = 0;
};

// The process's capture (UI thread only).
CaptureState& capture_state();

// Begins a capture, replacing any other: every control counts as held, input before now + 250 ms
// is not taken.
void start_capture(CaptureState& capture, int mode, const std::string& section, const std::string& key, bool add,
                   uint64_t now_ms);
void end_capture(CaptureState& capture);

// A key code (Windows virtual-key numbers) for a window-system scan code; -1 for keys not bound.
int key_code_for_scancode(int scancode);

// A window event as key capture sees it.
struct CaptureInput {
    enum Kind { kOther, kKeyDown, kKeyUp, kText, kMouseDown, kWheel } kind = kOther;
    int scancode = 0;
    bool repeat = false;
    bool alt = false;      // an Alt key was held with the key
    int mouse_button = 0;  // 1 left, 2 middle, 3 right, 4 and 5 the side buttons
    float wheel_y = 0;     // positive: away from the user
};

// What key capture does with one input: swallow it, end without change, or apply a key code.
struct CaptureDecision {
    bool consumed = false;
    bool cancel = false;
    int code = -1;
};
CaptureDecision decide_capture(const CaptureState& capture, const CaptureInput& input, uint64_t now_ms);

// Whether a click on the capture row's own "Left click" or "Right click" button binds: only a
// single click whose press came at or after the guard time. A press within the guard, or the second
// click of a double click, is the rest of the click that started the capture.
bool capture_click_counts(const CaptureState& capture, uint64_t pressed_ms, int click_count);

// The name a captured key is written with: key_name with its first letter in upper case when it is
// longer than one character ("Space", "Mouse4", "Lctrl").
std::string captured_key_name(int code);

// Binds `code` to the capture's entry (replace or add mode) and ends the capture. 1 when the
// entry's text changed (the caller saves), 0 when it stays as it is, -1 when the store refused.
int apply_captured_key(CaptureState& capture, int code);

// Pad detection for one frame: `states` holds up to four players' raw states (null when not
// available). Returns the physical control 1-31 newly pressed at or after the guard time, or -1;
// the held flags follow what is pressed on any pad.
int detect_pad_control(CaptureState& capture, const RawPadState* const states[4], uint64_t now_ms);

// Binds the detected physical control to the capture's [gamepad] entry and ends the capture;
// returns as apply_captured_key.
int apply_detected_control(CaptureState& capture, int control);

}  // namespace app
