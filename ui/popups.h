// popups: sizing and closing the launcher's modal popups.
#pragma once

namespace pcui {

// Sizes a modal popup opened next: at most `max_w` x `max_h` points (0: no own limit), and never
// more than the window less 24 on each axis; it appears centred.
void limit_next_popup(float max_w, float max_h);

// "Cancel" on the line of the button before it, registered as `script_id`. It, Escape or the pad's
// right face button close the current popup; true when that happened.
bool popup_cancel_button(const char* script_id);

// True while any popup is open: page shortcuts stand aside.
bool any_popup_open();

// Escape or the pad's cancel button (right face), unless a popup is open or a text field is being
// edited: a page's Back (or Cancel) shortcut.
bool back_shortcut_pressed();

}  // namespace pcui
