// steam_pages: the Steam button (launcher footer and setup-finished page) with its dialog, and the
// repair page's Steam section. They draw what steam/steam.h decides and call its operations.
#pragma once

namespace app {

// The width to reserve for the Steam button, 0 when there is none. Asks for the first status run
// (the Steam row of the activity table starts it), so a page calls it before drawing the button.
float steam_button_width();

// The Steam button ("home.steam") `height` high (0: the frame height), and its dialog.
void draw_steam_button(float height = 0.0f);

// The Steam section of the repair page. True when Escape or the pad's cancel button cancelled its
// confirmation this frame, so the page does not also take it as Back.
bool draw_steam_section();

}  // namespace app
