#include "setup/pages/screens.h"

#include "app/entry.h"
#include "app/records.h"
#include "app/versions.h"
#include "setup/pages/operation_pages.h"
#include "setup/repair.h"
#include "setup/runner.h"
#include "setup/wizard.h"

namespace app {

void enter_setup_screens() {
    SetupScreens& screens = setup_screens();
    screens.first_frame_done = true;
    fill_wizard_from_choices();
    const InstallState& state = install_state();
    if (screens.resume_pending) {
        screens.resume_pending = false;
        const LastOperation last = screens.last;
        if (!start_setup_operation(last.operation, last.title, last.install, last.data, last.dump, last.hd))
            screens.state = SetupScreenState::Repair;
    } else if (!state.installed) {
        if (state.problem.empty()) {
            screens.state = SetupScreenState::Wizard;
        } else {
            screens.state = SetupScreenState::Repair;
            screens.setup_error = state.problem;
        }
    } else if (update_available(state)) {
        if (entry_state().just_updated)
            start_game_update();
        else
            screens.state = SetupScreenState::FinishUpdate;
    }
}

bool draw_setup_screens(pcui::frame_request& request, float width, float height) {
    SetupScreens& screens = setup_screens();
    if (!screens.first_frame_done) enter_setup_screens();
    apply_picked_path();
    switch (screens.state) {
    case SetupScreenState::None: return false;
    case SetupScreenState::Wizard: draw_setup_wizard(request, width, height); return true;
    case SetupScreenState::Repair: draw_repair_page(request, width, height); return true;
    case SetupScreenState::Running: draw_progress_page(width, height); return true;
    case SetupScreenState::Finished: draw_result_page(request, width, height); return true;
    case SetupScreenState::FinishUpdate: draw_finish_update_page(width, height); return true;
    case SetupScreenState::Uninstall: return false;
    }
    return false;
}

void open_repair_page() {
    SetupScreens& screens = setup_screens();
    screens.setup_error.clear();
    screens.state = SetupScreenState::Repair;
}

}  // namespace app
