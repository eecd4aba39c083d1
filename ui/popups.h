// popups: sizing and closing the launcher's modal popups.
#pragma once

namespace pcui {

// Sizes a modal popup opened next: at most `max_w` x `max_h` points (0: no own limit), and never
// more than the window less 24 on each axis; it appears centred.
void limit_next_popup(float max_w, float max_h);

// True when Escape or the pad's right face button asks the current popup to close.
bool popup_cancel_pressed();

// "Cancel" on the line of the button before it, registered as `script_id`. It, Escape or the pad's
// right face button close the current popup; true when that happened.
bool popup_cancel_button(const char* script_id);

// True while any popup is open: page shortcuts stand aside.
bool any_popup_open();

}  // namespace pcui
