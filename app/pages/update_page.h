// update_page: the app update panel above the launcher's pages and the full-window update page in
// its four states (offer, downloading, stopped, not an installed app) and while restarting. The
// rules and state are in app/app_update.
#pragma once

#include "ui/widgets.h"

namespace app {

// The panel: "Check for updates", the check's status, the offer of a newer app or a game update
// (a game update that cannot start asks for the repair page, which says why).
void draw_update_panel(pcui::frame_request& request);

// Draws the update page when it is open or restarting; true when it drew. The check and the
// download are polled (and the first check started) by the activity table.
bool draw_app_update_page(pcui::frame_request& request, float width, float height);

}  // namespace app
