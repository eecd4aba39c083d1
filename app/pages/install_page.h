// install_page: the full-window page on which the app installs itself into a folder of the user's
// choice. Its rules and state are in app/self_install.
#pragma once

#include "ui/widgets.h"

namespace app {

// Draws the install page when it is shown and returns true; otherwise draws nothing.
bool draw_install_page(pcui::frame_request& request, float width, float height);

}  // namespace app
