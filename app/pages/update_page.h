// update_page: the app update panel above the launcher's pages and the full-window update page in
// its four states (offer, downloading, stopped, not an installed app) and while restarting. The
// rules and state are in app/app_update.
#pragma once

#include "ui/widgets.h"

namespace app {

// The panel: "Check for updates", the check's status, the offer of a newer app or a game update.
void draw_update_panel();

// Polls the check and the download, and draws the update page when it is open or restarting;
// true when it drew. The first call starts the (cached) update check.
bool draw_app_update_page(pcui::frame_request& request, float width, float height);

}  // namespace app
