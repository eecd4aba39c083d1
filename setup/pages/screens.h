// screens: the setup screens as a whole. Each frame decides which full-window setup page, if any,
// takes the window (from what the setup logic reports: a run going, a run ended, a failed start)
// and draws that page. The pages' state lives here, not in the logic.
#pragma once

#include "ui/widgets.h"

namespace app {

enum class SetupScreenState : int {
    None = 0,
    Wizard = 1,
    Repair = 2,
    Running = 3,
    Finished = 4,
    FinishUpdate = 5,
    Uninstall = 6
};

// The setup pages' own state (UI thread only).
struct SetupPages {
    SetupScreenState state = SetupScreenState::None;
    bool first_frame_done = false;
    bool confirm_cancel = false;  // the progress page asks "Cancel setup?" next
    unsigned shown_runs = 0;      // the setup session's finished_runs the pages have followed
};

SetupPages& setup_pages();

// The page that follows from what the setup logic reports: the progress page while a run goes, its
// result once a run has ended since the pages last looked (whichever page, or none, was shown
// meanwhile), else the page shown.
void follow_setup_run(SetupPages& pages, bool busy, unsigned finished_runs);

// Draws the current setup page covering the window; false when none is active. The setup pages'
// row of the full-window screens (ui/full_window_screens.cpp).
bool draw_setup_screens(pcui::frame_request& request, float width, float height);

// The launcher's pages asked for the repair page (with whatever notice the setup logic holds).
void open_repair_page();

// The pages, drawn by draw_setup_screens.
void draw_setup_wizard(pcui::frame_request& request, float width, float height);
void draw_repair_page(pcui::frame_request& request, float width, float height);
void draw_finish_update_page(float width, float height);

// The first-frame decision: which page the setup screens start on.
void enter_setup_screens();

}  // namespace app
