// input_events: window-system events turned into UI input, and the dropped-file mailbox.
#pragma once

#include <optional>
#include <string>

#include "imgui.h"

union SDL_Event;

namespace pcui {

// The UI key at a physical key position (an SDL scan code), whatever the keyboard layout says;
// ImGuiKey_None for positions the UI does not use.
ImGuiKey ui_key_for_scancode(int scancode);

// Feeds one pointer, wheel, text or key event to the current UI context. Other events are ignored.
// The caller holds the UI lock.
void translate_event(const SDL_Event& event);

// Pointer motion, buttons, wheel and the pointer leaving the window.
bool is_pointer_event(const SDL_Event& event);

// One-slot mailbox of the last file dropped on the window; a later drop replaces an earlier one.
void post_dropped_file(const std::string& path);
std::optional<std::string> take_dropped_file();

}  // namespace pcui
