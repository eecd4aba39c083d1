// screens: the setup screens as a whole. Each frame decides which full-window setup page, if any,
// takes the window, polls the running engine and draws that page.
#pragma once

#include "ui/widgets.h"

namespace app {

// Draws the current setup page covering the window; false when none is active. The setup pages'
// row of the full-window screens (ui/full_window_screens.cpp).
bool draw_setup_screens(pcui::frame_request& request, float width, float height);

// The launcher's pages asked for the repair page.
void open_repair_page();

// The pages, drawn by draw_setup_screens.
void draw_setup_wizard(pcui::frame_request& request, float width, float height);
void draw_repair_page(pcui::frame_request& request, float width, float height);
void draw_finish_update_page(float width, float height);

// The first-frame decision: which page the setup screens start on.
void enter_setup_screens();

}  // namespace app
