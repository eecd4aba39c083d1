// full_window_screens: the screens that take the whole window ahead of the launcher screen, one row
// each, drawn in a fixed order: the app install page, the app update page, the setup pages, the
// uninstall page. A subsystem adds its row in full_window_screens.cpp.
#pragma once

#include "ui/widgets.h"

namespace app {

struct FullWindowScreen {
    const char* name;
    // Draws the screen covering a window of `width` x `height` points when it is active; false when
    // it is not (the next row is tried, then the launcher screen is drawn).
    bool (*draw)(pcui::frame_request& request, float width, float height);
};

// Draws the first active screen in table order; false when none is active.
bool draw_full_window_screens(pcui::frame_request& request, float width, float height);

// Acts on what the launcher screen asked for this frame that opens a full-window screen (the
// repair page, the uninstall page).
void open_requested_screens(const pcui::frame_request& request);

}  // namespace app
