// key_capture.cpp: the capture state as the UI shows it, the single-key widget and the window's
// input hooks.
//
// Index
// [SECTION] Captures shown by the page
// [SECTION] The window's hooks: key capture and pad navigation

#include "ui/key_capture.h"

#include <SDL3/SDL.h>

#include <string>

#include "imgui.h"
#include "input/capture.h"
#include "input/hub.h"
#include "input/mapping.h"
#include "settings/store.h"
#include "ui/script.h"
#include "ui/settings_shell.h"
#include "ui/widgets.h"

namespace app {

//--------------------------------------------------------------------------------------------------
// [SECTION] Captures shown by the page
//--------------------------------------------------------------------------------------------------

namespace {

uint64_t now_ms() { return SDL_GetTicks(); }

// The UI frame that last showed the running capture: a capture lives only while its row is drawn,
// so leaving the page (by a click on Back, say) cannot leave keys or pad buttons taken.
int g_capture_shown_frame = -1;

}  // namespace

void begin_capture(int mode, const char* section, const char* key, bool add) {
    start_capture(capture_state(), mode, section, key, add, now_ms());
    g_capture_shown_frame = ImGui::GetFrameCount();
}

bool capturing(int mode, const char* section, const char* key) {
    const CaptureState& c = capture_state();
    if (c.mode != mode || c.section != section || c.key != key) return false;
    g_capture_shown_frame = ImGui::GetFrameCount();
    return true;
}

void apply_key_and_save(int code) {
    if (apply_captured_key(capture_state(), code) == 1) save_after_change();
}

void draw_key_change(const char* section, const char* key) {
    if (capturing(kCaptureKey, section, key)) {
        ImGui::TextUnformatted("Press a key...");
        return;
    }
    char text[kSettingTextSize];
    ImGui::TextUnformatted(settings_get_text(section, key, text, sizeof text, ""));
    ImGui::SameLine();
    const std::string id = std::string(section) + "." + key + ".change";
    if (pcui::script_button("Change##overlaykey", id.c_str())) begin_capture(kCaptureKey, section, key, false);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The window's hooks: key capture and pad navigation
//--------------------------------------------------------------------------------------------------

namespace {

CaptureInput capture_input(const SDL_Event& event) {
    CaptureInput in;
    switch (event.type) {
    case SDL_EVENT_KEY_DOWN:
        in.kind = CaptureInput::kKeyDown;
        in.scancode = int(event.key.scancode);
        in.repeat = event.key.repeat;
        in.alt = (event.key.mod & SDL_KMOD_ALT) != 0;
        break;
    case SDL_EVENT_KEY_UP: in.kind = CaptureInput::kKeyUp; break;
    case SDL_EVENT_TEXT_INPUT: in.kind = CaptureInput::kText; break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
        in.kind = CaptureInput::kMouseDown;
        in.mouse_button = event.button.button;
        break;
    case SDL_EVENT_MOUSE_WHEEL:
        in.kind = CaptureInput::kWheel;
        in.wheel_y = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        break;
    default: break;
    }
    return in;
}

}  // namespace

bool capture_event(const SDL_Event& event) {
    CaptureState& capture = capture_state();
    if (capture.mode != kCaptureKey) return false;
    const CaptureDecision d = decide_capture(capture, capture_input(event), now_ms());
    if (d.cancel)
        end_capture(capture);
    else if (d.code >= 0)
        apply_key_and_save(d.code);
    return d.consumed;
}

void feed_pad_navigation() {
    if (capture_state().mode != kCaptureNone && ImGui::GetFrameCount() > g_capture_shown_frame + 1)
        end_capture(capture_state());
    ImGuiIO& io = ImGui::GetIO();
    io.BackendFlags |= ImGuiBackendFlags_HasGamepad;
    RawPadState states[4];
    int count = 0;
    // While a key or a pad button is being captured the pads do not steer the page: the press
    // meant for the binding must not also leave it.
    if (capture_state().mode == kCaptureNone)
        for (int p = 0; p < 4; ++p)
            if (player_state(p, states[count])) ++count;
    const RawPadState merged = merge_raw_states(states, count);
    static const struct {
        ImGuiKey key;
        int control;
    } kDigital[] = {
        {ImGuiKey_GamepadDpadUp, 12},    {ImGuiKey_GamepadDpadDown, 13}, {ImGuiKey_GamepadDpadLeft, 14},
        {ImGuiKey_GamepadDpadRight, 15}, {ImGuiKey_GamepadFaceDown, 1},  {ImGuiKey_GamepadFaceRight, 2},
        {ImGuiKey_GamepadFaceLeft, 3},   {ImGuiKey_GamepadFaceUp, 4},    {ImGuiKey_GamepadL1, 10},
        {ImGuiKey_GamepadR1, 11},        {ImGuiKey_GamepadStart, 7},     {ImGuiKey_GamepadBack, 5},
    };
    static const struct {
        ImGuiKey key;
        int control;
    } kAnalog[] = {
        {ImGuiKey_GamepadL2, 22},         {ImGuiKey_GamepadR2, 23},         {ImGuiKey_GamepadLStickUp, 24},
        {ImGuiKey_GamepadLStickDown, 25}, {ImGuiKey_GamepadLStickLeft, 26}, {ImGuiKey_GamepadLStickRight, 27},
    };
    // A pad button pressed while the focus is not shown shows it, so that the press acts on the
    // focused control: Dear ImGui acts on it only while its cursor is visible, which otherwise
    // takes a d-pad move first, and a pad player's first press of south would be lost.
    bool pressed_now = false;
    for (const auto& k : kDigital) {
        const bool down = merged.controls[k.control] > kPressedBeyond;
        pressed_now = pressed_now || (down && !ImGui::IsKeyDown(k.key));
        io.AddKeyEvent(k.key, down);
    }
    if (pressed_now) ImGui::SetNavCursorVisible(true);
    for (const auto& k : kAnalog) {
        const float v = merged.controls[k.control] / float(kAxisMax);
        io.AddKeyAnalogEvent(k.key, v > 0.25f, v > 0.25f ? v : 0.0f);
    }
}

}  // namespace app
