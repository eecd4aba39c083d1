/*
 * Turns SDL window events into Dear ImGui input and keeps a one-slot mailbox for a dropped file
 * path. translate_event sends pointer, wheel and text events straight to the current ImGuiIO. Key
 * events go through add_key_event, which refreshes the four modifiers and then maps the physical
 * key through ui_key_for_scancode, so keys follow their position and not the layout. The
 * dropped-file slot sits behind a mutex, so posting and taking may happen on different threads,
 * and each take empties it.
 */
#include "ui/input_events.h"

#include <cfloat>
#include <mutex>

#include <SDL3/SDL.h>

namespace pcui {

//--------------------------------------------------------------------------------------------------
// [SECTION] Keys by position
//--------------------------------------------------------------------------------------------------

namespace {

// One physical key position and the Dear ImGui key reported for it.
struct ScanKey {
    SDL_Scancode scancode;
    ImGuiKey key;
};

// Every key position the UI knows apart from the letters, 1-9 and F1-F12.
const ScanKey kScanKeys[] = {
    {SDL_SCANCODE_0, ImGuiKey_0},
    {SDL_SCANCODE_RETURN, ImGuiKey_Enter},
    {SDL_SCANCODE_ESCAPE, ImGuiKey_Escape},
    {SDL_SCANCODE_BACKSPACE, ImGuiKey_Backspace},
    {SDL_SCANCODE_TAB, ImGuiKey_Tab},
    {SDL_SCANCODE_SPACE, ImGuiKey_Space},
    {SDL_SCANCODE_MINUS, ImGuiKey_Minus},
    {SDL_SCANCODE_EQUALS, ImGuiKey_Equal},
    {SDL_SCANCODE_LEFTBRACKET, ImGuiKey_LeftBracket},
    {SDL_SCANCODE_RIGHTBRACKET, ImGuiKey_RightBracket},
    {SDL_SCANCODE_BACKSLASH, ImGuiKey_Backslash},
    {SDL_SCANCODE_NONUSHASH, ImGuiKey_Backslash},
    {SDL_SCANCODE_SEMICOLON, ImGuiKey_Semicolon},
    {SDL_SCANCODE_APOSTROPHE, ImGuiKey_Apostrophe},
    {SDL_SCANCODE_GRAVE, ImGuiKey_GraveAccent},
    {SDL_SCANCODE_COMMA, ImGuiKey_Comma},
    {SDL_SCANCODE_PERIOD, ImGuiKey_Period},
    {SDL_SCANCODE_SLASH, ImGuiKey_Slash},
    {SDL_SCANCODE_CAPSLOCK, ImGuiKey_CapsLock},
    {SDL_SCANCODE_PRINTSCREEN, ImGuiKey_PrintScreen},
    {SDL_SCANCODE_SCROLLLOCK, ImGuiKey_ScrollLock},
    {SDL_SCANCODE_PAUSE, ImGuiKey_Pause},
    {SDL_SCANCODE_INSERT, ImGuiKey_Insert},
    {SDL_SCANCODE_HOME, ImGuiKey_Home},
    {SDL_SCANCODE_PAGEUP, ImGuiKey_PageUp},
    {SDL_SCANCODE_DELETE, ImGuiKey_Delete},
    {SDL_SCANCODE_END, ImGuiKey_End},
    {SDL_SCANCODE_PAGEDOWN, ImGuiKey_PageDown},
    {SDL_SCANCODE_RIGHT, ImGuiKey_RightArrow},
    {SDL_SCANCODE_LEFT, ImGuiKey_LeftArrow},
    {SDL_SCANCODE_DOWN, ImGuiKey_DownArrow},
    {SDL_SCANCODE_UP, ImGuiKey_UpArrow},
    {SDL_SCANCODE_NUMLOCKCLEAR, ImGuiKey_NumLock},
    {SDL_SCANCODE_KP_DIVIDE, ImGuiKey_KeypadDivide},
    {SDL_SCANCODE_KP_MULTIPLY, ImGuiKey_KeypadMultiply},
    {SDL_SCANCODE_KP_MINUS, ImGuiKey_KeypadSubtract},
    {SDL_SCANCODE_KP_PLUS, ImGuiKey_KeypadAdd},
    {SDL_SCANCODE_KP_ENTER, ImGuiKey_KeypadEnter},
    {SDL_SCANCODE_KP_1, ImGuiKey_Keypad1},
    {SDL_SCANCODE_KP_2, ImGuiKey_Keypad2},
    {SDL_SCANCODE_KP_3, ImGuiKey_Keypad3},
    {SDL_SCANCODE_KP_4, ImGuiKey_Keypad4},
    {SDL_SCANCODE_KP_5, ImGuiKey_Keypad5},
    {SDL_SCANCODE_KP_6, ImGuiKey_Keypad6},
    {SDL_SCANCODE_KP_7, ImGuiKey_Keypad7},
    {SDL_SCANCODE_KP_8, ImGuiKey_Keypad8},
    {SDL_SCANCODE_KP_9, ImGuiKey_Keypad9},
    {SDL_SCANCODE_KP_0, ImGuiKey_Keypad0},
    {SDL_SCANCODE_KP_PERIOD, ImGuiKey_KeypadDecimal},
    {SDL_SCANCODE_KP_EQUALS, ImGuiKey_KeypadEqual},
    {SDL_SCANCODE_NONUSBACKSLASH, ImGuiKey_Oem102},
    {SDL_SCANCODE_APPLICATION, ImGuiKey_Menu},
    {SDL_SCANCODE_LCTRL, ImGuiKey_LeftCtrl},
    {SDL_SCANCODE_LSHIFT, ImGuiKey_LeftShift},
    {SDL_SCANCODE_LALT, ImGuiKey_LeftAlt},
    {SDL_SCANCODE_LGUI, ImGuiKey_LeftSuper},
    {SDL_SCANCODE_RCTRL, ImGuiKey_RightCtrl},
    {SDL_SCANCODE_RSHIFT, ImGuiKey_RightShift},
    {SDL_SCANCODE_RALT, ImGuiKey_RightAlt},
    {SDL_SCANCODE_RGUI, ImGuiKey_RightSuper},
};

// Modifier state goes in before the key itself, so a shortcut such as Ctrl plus a letter sees Ctrl
// held on the same event. Modifiers are refreshed on every key down or up, even for positions that
// map to no UI key.
void add_key_event(ImGuiIO& io, const SDL_KeyboardEvent& key) {
    io.AddKeyEvent(ImGuiMod_Ctrl, (key.mod & SDL_KMOD_CTRL) != 0);
    io.AddKeyEvent(ImGuiMod_Shift, (key.mod & SDL_KMOD_SHIFT) != 0);
    io.AddKeyEvent(ImGuiMod_Alt, (key.mod & SDL_KMOD_ALT) != 0);
    io.AddKeyEvent(ImGuiMod_Super, (key.mod & SDL_KMOD_GUI) != 0);
    const ImGuiKey ui_key = ui_key_for_scancode(key.scancode);
    if (ui_key != ImGuiKey_None) io.AddKeyEvent(ui_key, key.down);
}

}  // namespace

// Letters, 1-9 and F1-F12 run in the same order in SDL scan codes and in ImGuiKey, so they map by
// offset: C is SDL_SCANCODE_A + 2, giving ImGuiKey_A + 2, which is ImGuiKey_C. The digit range
// starts at 1, so 0 is looked up in kScanKeys instead.
ImGuiKey ui_key_for_scancode(int scancode) {
    if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
        return ImGuiKey(ImGuiKey_A + (scancode - SDL_SCANCODE_A));
    if (scancode >= SDL_SCANCODE_1 && scancode <= SDL_SCANCODE_9)
        return ImGuiKey(ImGuiKey_1 + (scancode - SDL_SCANCODE_1));
    if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12)
        return ImGuiKey(ImGuiKey_F1 + (scancode - SDL_SCANCODE_F1));
    // Linear search where the first match wins. Backslash and the non-US hash position both give
    // ImGuiKey_Backslash.
    for (const auto& entry : kScanKeys) {
        if (entry.scancode == scancode) return entry.key;
    }
    return ImGuiKey_None;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Events
//--------------------------------------------------------------------------------------------------

void translate_event(const SDL_Event& event) {
    ImGuiIO& io = ImGui::GetIO();
    switch (event.type) {
    case SDL_EVENT_MOUSE_MOTION: io.AddMousePosEvent(event.motion.x, event.motion.y); break;
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP: {
        // Only left, right and middle map, to Dear ImGui buttons 0, 1 and 2. Any other button
        // stays at -1 and is dropped.
        int button = -1;
        if (event.button.button == SDL_BUTTON_LEFT) button = 0;
        if (event.button.button == SDL_BUTTON_RIGHT) button = 1;
        if (event.button.button == SDL_BUTTON_MIDDLE) button = 2;
        if (button >= 0) io.AddMouseButtonEvent(button, event.type == SDL_EVENT_MOUSE_BUTTON_DOWN);
        break;
    }
    // The horizontal wheel amount is sign-flipped, and the vertical amount passes through
    // unchanged.
    case SDL_EVENT_MOUSE_WHEEL: io.AddMouseWheelEvent(-event.wheel.x, event.wheel.y); break;
    case SDL_EVENT_TEXT_INPUT: io.AddInputCharactersUTF8(event.text.text); break;
    // -FLT_MAX on both axes tells Dear ImGui there is no pointer position, so hovering ends when
    // the pointer leaves the window.
    case SDL_EVENT_WINDOW_MOUSE_LEAVE: io.AddMousePosEvent(-FLT_MAX, -FLT_MAX); break;
    case SDL_EVENT_KEY_DOWN:
    case SDL_EVENT_KEY_UP: add_key_event(io, event.key); break;
    default: break;
    }
}

// Covers exactly the pointer cases that translate_event handles. Key, text and all other events
// give false.
bool is_pointer_event(const SDL_Event& event) {
    switch (event.type) {
    case SDL_EVENT_MOUSE_MOTION:
    case SDL_EVENT_MOUSE_BUTTON_DOWN:
    case SDL_EVENT_MOUSE_BUTTON_UP:
    case SDL_EVENT_MOUSE_WHEEL:
    case SDL_EVENT_WINDOW_MOUSE_LEAVE: return true;
    default: return false;
    }
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Dropped files
//--------------------------------------------------------------------------------------------------

namespace {
std::mutex g_drop_mutex;
// Holds at most one path. A post made before the last one was taken overwrites it.
std::optional<std::string> g_dropped;
}  // namespace

void post_dropped_file(const std::string& path) {
    std::lock_guard<std::mutex> lock(g_drop_mutex);
    g_dropped = path;
}

std::optional<std::string> take_dropped_file() {
    std::lock_guard<std::mutex> lock(g_drop_mutex);
    std::optional<std::string> path;
    // Swapping with an empty optional hands out the stored path and empties the slot in one step
    // under the lock. A second call then gets nullopt until another drop is posted.
    path.swap(g_dropped);
    return path;
}

}  // namespace pcui
