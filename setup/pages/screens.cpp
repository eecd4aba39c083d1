/*
 * Picks which setup page is drawn each frame, keeping the choice in the one static SetupPages
 * returned by setup_pages(). draw_setup_screens runs enter_setup_screens on the first frame, then
 * lets follow_setup_run override the state from the runner's busy flag and finished-run count
 * before drawing. A false return means no setup page is shown.
 */
#include "setup/pages/screens.h"

#include "app/entry.h"
#include "app/records.h"
#include "app/versions.h"
#include "setup/pages/operation_pages.h"
#include "setup/repair.h"
#include "setup/runner.h"
#include "setup/wizard.h"

namespace app {

// Busy always shows progress; otherwise a finished_runs count different from the last one seen
// shows the result once. Example: shown_runs 2 and finished_runs 3 gives Finished and stores 3, so
// later frames keep whatever state the result page sets.
void follow_setup_run(SetupPages& pages, bool busy, unsigned finished_runs) {
    if (busy)
        pages.state = SetupScreenState::Running;
    else if (pages.shown_runs != finished_runs)
        pages.state = SetupScreenState::Finished;
    pages.shown_runs = finished_runs;
}

SetupPages& setup_pages() {
    static SetupPages pages;
    return pages;
}

void enter_setup_screens() {
    SetupPages& pages = setup_pages();
    SetupSession& session = setup_session();
    // Set first so this choice is made only once, even when it returns early below.
    pages.first_frame_done = true;
    fill_wizard_from_choices();
    const InstallState& state = install_state();
    if (setup_busy()) return;  // the start-up's own run (resume, game update) goes on
    if (session.startup_start_failed) {
        pages.state = SetupScreenState::Repair;
    } else if (!state.installed) {
        if (state.problem.empty()) {
            pages.state = SetupScreenState::Wizard;
        } else {
            pages.state = SetupScreenState::Repair;
            session.setup_error = state.problem;
        }
    } else if (update_available(state) && !entry_state().just_updated) {
        pages.state = SetupScreenState::FinishUpdate;
    }
}

bool draw_setup_screens(pcui::frame_request& request, float width, float height) {
    SetupPages& pages = setup_pages();
    if (!pages.first_frame_done) enter_setup_screens();
    follow_setup_run(pages, setup_busy(), setup_session().finished_runs);
    apply_picked_path();
    switch (pages.state) {
    case SetupScreenState::None: return false;
    case SetupScreenState::Wizard: draw_setup_wizard(request, width, height); return true;
    case SetupScreenState::Repair: draw_repair_page(request, width, height); return true;
    case SetupScreenState::Running: draw_progress_page(width, height); return true;
    case SetupScreenState::Finished: draw_result_page(request, width, height); return true;
    case SetupScreenState::FinishUpdate: draw_finish_update_page(width, height); return true;
    // Uninstall draws nothing here, like None.
    case SetupScreenState::Uninstall: return false;
    }
    return false;
}

void open_repair_page() { setup_pages().state = SetupScreenState::Repair; }

}  // namespace app
