// page_parts: small pieces the full-window pages (app install and update, setup) share.
#pragma once

namespace app {

// Escape or the pad's cancel button (right face), unless a popup is open or a text field is being
// edited: the setup pages' Back shortcut.
bool back_shortcut_pressed();

// `text` in the setup pages' error red, wrapped; nothing when empty.
void error_text(const char* text);

}  // namespace app
