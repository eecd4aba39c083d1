/*
 * Turns window events and pad states into bindings for the entry being captured. start_capture
 * fills the shared CaptureState and sets a guard time. decide_capture judges keys, mouse buttons
 * and wheel notches against that state, and detect_pad_control judges pad states.
 * apply_captured_key or apply_detected_control then writes the chosen name into the settings store
 * and ends the capture. Key codes are Windows virtual-key numbers: they are mapped here from SDL
 * scan codes and turned into names through key_name.
 */
#include "input/capture.h"

#include <SDL3/SDL_scancode.h>

#include <cctype>
#include <cstring>

#include "app/text.h"
#include "settings/catalogue.h"
#include "settings/key_names.h"
#include "settings/store.h"

namespace app {

namespace {

// Key codes that decide_capture treats specially: Escape cancels, F11 and Alt+Enter are full
// screen, and an Alt key alone never binds.
constexpr int kEnter = 13;
constexpr int kEscape = 27;
constexpr int kF11 = 122;
constexpr int kLeftAlt = 164;
constexpr int kRightAlt = 165;

struct ScancodeKey {
    SDL_Scancode scancode;
    int code;
};

// Every key of the key table that has a key of its own: besides letters, digits, F keys and the
// numpad's digits, the named keys, with the punctuation keys where they sit on a US layout.
constexpr ScancodeKey kNamedScancodes[] = {
    {SDL_SCANCODE_RETURN, 13},      {SDL_SCANCODE_KP_ENTER, 13},
    {SDL_SCANCODE_ESCAPE, 27},      {SDL_SCANCODE_BACKSPACE, 8},
    {SDL_SCANCODE_TAB, 9},          {SDL_SCANCODE_SPACE, 32},
    {SDL_SCANCODE_RIGHT, 39},       {SDL_SCANCODE_LEFT, 37},
    {SDL_SCANCODE_DOWN, 40},        {SDL_SCANCODE_UP, 38},
    {SDL_SCANCODE_KP_0, 96},        {SDL_SCANCODE_LCTRL, 162},
    {SDL_SCANCODE_LSHIFT, 160},     {SDL_SCANCODE_LALT, 164},
    {SDL_SCANCODE_RCTRL, 163},      {SDL_SCANCODE_RSHIFT, 161},
    {SDL_SCANCODE_RALT, 165},       {SDL_SCANCODE_PAUSE, 19},
    {SDL_SCANCODE_CAPSLOCK, 20},    {SDL_SCANCODE_PAGEUP, 33},
    {SDL_SCANCODE_PAGEDOWN, 34},    {SDL_SCANCODE_END, 35},
    {SDL_SCANCODE_HOME, 36},        {SDL_SCANCODE_INSERT, 45},
    {SDL_SCANCODE_DELETE, 46},      {SDL_SCANCODE_KP_MULTIPLY, 106},
    {SDL_SCANCODE_KP_PLUS, 107},    {SDL_SCANCODE_KP_MINUS, 109},
    {SDL_SCANCODE_KP_PERIOD, 110},  {SDL_SCANCODE_KP_DIVIDE, 111},
    {SDL_SCANCODE_SEMICOLON, 186},  {SDL_SCANCODE_EQUALS, 187},
    {SDL_SCANCODE_COMMA, 188},      {SDL_SCANCODE_MINUS, 189},
    {SDL_SCANCODE_PERIOD, 190},     {SDL_SCANCODE_SLASH, 191},
    {SDL_SCANCODE_GRAVE, 192},      {SDL_SCANCODE_LEFTBRACKET, 219},
    {SDL_SCANCODE_BACKSLASH, 220},  {SDL_SCANCODE_RIGHTBRACKET, 221},
    {SDL_SCANCODE_APOSTROPHE, 222},
};

// The index of the Xbox control named `key`, or -1 when it names none; parse_key_list is given
// this index.
int control_of_key(const std::string& key) {
    for (int c = 0; c < kXboxControlCount; ++c)
        if (key == kXboxControlNames[c]) return c;
    return -1;
}

// Empty text, blanks only, or "none" as same_name compares it, counts as no binding, so an added
// key replaces it instead of being appended.
bool is_none_text(const char* text) { return same_name(trim(text), "none") || trim(text).empty(); }

}  // namespace

CaptureState& capture_state() {
    static CaptureState state;
    return state;
}

void start_capture(CaptureState& capture, int mode, const std::string& section, const std::string& key, bool add,
                   uint64_t now_ms) {
    capture.mode = mode;
    capture.section = section;
    capture.key = key;
    capture.add = add;
    // Every pad control starts as held, so a control already down when capture begins must be
    // released and pressed again before detect_pad_control takes it.
    for (bool& h : capture.held) h = true;
    // Example: a capture started at 1000 ms swallows inputs before 1250 ms without binding them.
    capture.ignore_until_ms = now_ms + kCaptureGuardMs;
}

void end_capture(CaptureState& capture) { capture.mode = kCaptureNone; }

int key_code_for_scancode(int scancode) {
    // The ranges are checked first. SDL_SCANCODE_C is two past A and gives 'C' (67), F3 gives 112
    // + 2 = 114, and keypad 1-9 give 97-105, while keypad 0 comes from the table as 96.
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z) return 'A' + (scancode - SDL_SCANCODE_A);
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9) return '1' + (scancode - SDL_SCANCODE_1);
    if (scancode == SDL_SCANCODE_0) return '0';
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return 112 + (scancode - SDL_SCANCODE_F1);
    if (scancode >= SDL_SCANCODE_KP_1 && scancode <= SDL_SCANCODE_KP_9) return 97 + (scancode - SDL_SCANCODE_KP_1);
    // Every other key is looked up in the table, so both Enter keys give 13 and a key that is not
    // listed gives -1.
    for (const ScancodeKey& k : kNamedScancodes)
        if (k.scancode == scancode) return k.code;
    return -1;
}

CaptureDecision decide_capture(const CaptureState& capture, const CaptureInput& input, uint64_t now_ms) {
    CaptureDecision d;
    // Only key capture is judged here; with pad detection or no capture the input is left
    // unconsumed.
    if (capture.mode != kCaptureKey) return d;
    const bool guarded = now_ms < capture.ignore_until_ms;
    switch (input.kind) {
    case CaptureInput::kKeyDown: {
        // Every key down is swallowed while capturing, even one that binds nothing, so it never
        // reaches the page.
        d.consumed = true;
        if (input.repeat) return d;
        const int code = key_code_for_scancode(input.scancode);
        // Escape cancels even within the guard time.
        if (code == kEscape) {
            d.cancel = true;
            return d;
        }
        // Alt+Enter is full screen, as F11 is: neither binds a key.
        const bool full_screen = code == kF11 || (code == kEnter && input.alt);
        // Unknown keys, full-screen keys, a lone Alt and anything within the guard are swallowed
        // without a code.
        if (code < 0 || full_screen || code == kLeftAlt || code == kRightAlt || guarded) return d;
        d.code = code;
        return d;
    }
    case CaptureInput::kKeyUp:
    case CaptureInput::kText: d.consumed = true; return d;
    case CaptureInput::kMouseDown: {
        // Only the middle button (2) and the side buttons (4, 5) bind, as codes 4, 5 and 6; any
        // other button number passes through unconsumed.
        static const int kButtonCodes[6] = {-1, -1, 4, -1, 5, 6};  // by SDL button number
        const int code = input.mouse_button >= 0 && input.mouse_button < 6 ? kButtonCodes[input.mouse_button] : -1;
        if (code < 0) return d;  // left and right keep operating the page
        d.consumed = true;
        if (!guarded) d.code = code;
        return d;
    }
    case CaptureInput::kWheel:
        d.consumed = true;
        // Any nonzero wheel move binds one notch direction; a zero move is still swallowed.
        if (!guarded && input.wheel_y != 0) d.code = input.wheel_y > 0 ? kWheelUpCode : kWheelDownCode;
        return d;
    default: return d;
    }
}

bool capture_click_counts(const CaptureState& capture, uint64_t pressed_ms, int click_count) {
    return capture.mode == kCaptureKey && click_count <= 1 && pressed_ms >= capture.ignore_until_ms;
}

std::string captured_key_name(int code) {
    const char* name = key_name(code);
    if (!name) return "";
    std::string text = name;
    if (text.size() > 1) text[0] = char(std::toupper(static_cast<unsigned char>(text[0])));
    return text;
}

int apply_captured_key(CaptureState& capture, int code) {
    const std::string name = captured_key_name(code);
    // The capture ends whatever follows, including when the code has no name and nothing is
    // written.
    const std::string section = capture.section, key = capture.key;
    const bool add = capture.add;
    end_capture(capture);
    if (name.empty()) return 0;
    if (!add) return settings_set_text(section.c_str(), key.c_str(), name.c_str());

    char current[kSettingTextSize];
    // In add mode the current list is parsed with the key's control index; a code already in it,
    // or a list already holding kMaxKeysPerControl codes, leaves the text unchanged and returns 0.
    settings_get_text(section.c_str(), key.c_str(), current, sizeof current, "");
    KeyList keys;
    parse_key_list(control_of_key(key), current, keys);
    for (int i = 0; i < keys.count; ++i)
        if (keys.codes[i] == code) return 0;
    if (keys.count >= kMaxKeysPerControl) return 0;
    // Example: current "W, Up" plus Space gives "W, Up, Space"; current "none" gives just "Space".
    const std::string text = is_none_text(current) ? name : std::string(current) + ", " + name;
    return settings_set_text(section.c_str(), key.c_str(), text.c_str());
}

int detect_pad_control(CaptureState& capture, const RawPadState* const states[4], uint64_t now_ms) {
    // Control 0 is never looked at: physical controls run from 1.
    bool pressed[kPadControls] = {};
    for (int p = 0; p < 4; ++p) {
        if (!states[p]) continue;
        // A control counts as pressed when any available pad has it beyond kPressedBeyond.
        for (int c = 1; c < kPadControls; ++c) pressed[c] = pressed[c] || states[p]->controls[c] > kPressedBeyond;
    }
    int taken = -1;
    for (int c = 1; c < kPadControls; ++c) {
        // Only the lowest-numbered control newly pressed after the guard is taken, but the held
        // flags follow every control, so a release is seen even within the guard.
        if (taken < 0 && pressed[c] && !capture.held[c] && now_ms >= capture.ignore_until_ms) taken = c;
        capture.held[c] = pressed[c];
    }
    return taken;
}

int apply_detected_control(CaptureState& capture, int control) {
    const std::string section = capture.section, key = capture.key;
    end_capture(capture);
    const char* name = pad_control_name(control);
    // A control with no name writes nothing and returns 0; the capture has ended either way.
    return name ? settings_set_text(section.c_str(), key.c_str(), name) : 0;
}

}  // namespace app
