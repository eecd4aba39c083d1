// uninstall_page: the full-window page "UNINSTALL" in its three stages (choose, running, result).
#pragma once

#include "ui/widgets.h"

namespace app {

void draw_uninstall_page(pcui::frame_request& request, float width, float height);

// The launcher's pages asked for the uninstall page: what it shows is prepared, then it is shown.
void open_uninstall_page();

// The full-window screen row: draws the page while the setup screen state is Uninstall.
bool draw_uninstall_screens(pcui::frame_request& request, float width, float height);

}  // namespace app
