/*
 * Draws the setup step list, the progress page while a setup run is going and the result page once
 * it has ended, all from the SetupRun held in setup_session(). Both pages call draw_step_list,
 * which asks step_line for each step's mark, colour and text. The progress page's Cancel button
 * and back shortcut only set setup_pages().confirm_cancel; draw_cancel_popup turns that flag into
 * a modal on the same frame and calls setup_request_cancel on confirmation. The result page offers
 * Play after success, or replays session.last with Try again.
 */
#include "setup/pages/operation_pages.h"

#include <SDL3/SDL.h>
#include <algorithm>
#include <cstdio>

#include "app/records.h"
#include "setup/pages/screens.h"
#include "steam/pages/steam_pages.h"
#include "ui/page_parts.h"
#include "ui/popups.h"
#include "ui/script.h"

namespace app {

// Every step gets [x] once exit_code is 0, as do steps before current_step; the current step is
// amber, [>] while running and [!] once stopped; later steps stay grey [ ]. Example: current_step
// 2, stopped, gives [x] [x] [!] [ ].
StepLine step_line(const SetupRun& run, int index, bool running) {
    StepLine line{"[ ]", 0.5f, 0.5f, 0.5f, 1.0f, {}};
    const float amber[4] = {214.0f / 255.0f, 173.0f / 255.0f, 82.0f / 255.0f, 1.0f};
    if (run.exit_code == 0 || index < run.current_step) {
        line = {"[x]", 0.8f, 0.8f, 0.8f, 1.0f, {}};
    } else if (index == run.current_step) {
        line = {running ? "[>]" : "[!]", amber[0], amber[1], amber[2], amber[3], {}};
    }
    line.text =
        std::string(line.mark) + " " + kSetupSteps[index].title + (run.reused[size_t(index)] ? "  (reused)" : "");
    return line;
}

// Whole seconds only and minutes are not capped: 125999 ms gives 125 s, shown as 2:05.
std::string format_elapsed(uint64_t ms) {
    unsigned seconds = unsigned(ms / 1000);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%u:%02u", seconds / 60, seconds % 60);
    return buffer;
}

const char* result_title(const SetupRun& run) {
    if (run.exit_code == 0) return "READY TO PLAY";
    // Every nonzero exit code other than 6 reads as stopped.
    return run.exit_code == 6 ? "CANCELLED" : "SETUP STOPPED";
}

void draw_step_list(const SetupRun& run) {
    // A nonzero pid means the engine is still running; the HD step is hidden unless the run
    // includes it.
    bool running = run.pid != 0;
    for (int i = 0; i < kSetupStepCount; ++i) {
        if (i == kHdStep && !run.hd) continue;
        StepLine line = step_line(run, i, running);
        ImGui::TextColored(ImVec4(line.r, line.g, line.b, line.a), "%s", line.text.c_str());
    }
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Progress page
//--------------------------------------------------------------------------------------------------

namespace {

void draw_cancel_popup(float width, float height) {
    // The flag is a one-shot request: OpenPopup is called once and the flag cleared, after which
    // ImGui keeps the modal open until CloseCurrentPopup.
    if (setup_pages().confirm_cancel) {
        setup_pages().confirm_cancel = false;
        ImGui::OpenPopup("Cancel setup?");
    }
    // Keeps the modal 24 px inside the page on both axes but never below 1 px; its text wraps
    // between 320 and 560 px.
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0), ImVec2(std::max(1.0f, width - 24), std::max(1.0f, height - 24)));
    if (!ImGui::BeginPopupModal("Cancel setup?", nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::PushTextWrapPos(std::max(320.0f, std::min(560.0f, width - 80)));
    ImGui::TextWrapped(
        "Cancel setup? Your existing game and saves will be kept. Some prepared files may be reused, "
        "but the game build may need to start again.");
    ImGui::PopTextWrapPos();
    if (pcui::script_button("Cancel setup", "setup.cancel-confirm")) {
        setup_request_cancel();
        ImGui::CloseCurrentPopup();
    }
    ImGui::SameLine();
    bool keep = ImGui::Button("Keep installing");
    if (keep || pcui::cancel_pressed()) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace

void draw_progress_page(float width, float height) {
    SetupSession& session = setup_session();
    const SetupRun& run = session.run;
    pcui::begin_app_page(run.title.c_str(), width, height);
    draw_step_list(run);
    ImGui::Spacing();
    pcui::wrapped_text(run.cancelling ? "Stopping setup..."
                                      : "Preparing your local game. This can take several minutes.");
    if (ImGui::CollapsingHeader("Show technical details")) pcui::wrapped_text(run.status_text.c_str());
    // Measured live each frame from SDL_GetTicks against started_ms.
    ImGui::TextDisabled("%s elapsed", format_elapsed(SDL_GetTicks() - run.started_ms).c_str());
    ImGui::EndChild();

    // Disabled once cancelling so no second cancel is asked for; the back shortcut below still
    // only opens the question.
    ImGui::BeginDisabled(run.cancelling);
    if (pcui::script_button("Cancel", "setup.cancel")) setup_pages().confirm_cancel = true;
    ImGui::EndDisabled();
    if (pcui::back_shortcut_pressed()) setup_pages().confirm_cancel = true;
    ImGui::SameLine();
    if (ImGui::Button("Open log")) pcui::open_in_desktop(run.log_file.string(), true);
    draw_cancel_popup(width, height);
    ImGui::End();
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Result page
//--------------------------------------------------------------------------------------------------

void draw_result_page(pcui::frame_request& request, float width, float height) {
    SetupSession& session = setup_session();
    const SetupRun& run = session.run;
    const InstallState& state = install_state();
    pcui::begin_app_page(result_title(run), width, height);
    draw_step_list(run);
    ImGui::Spacing();
    if (run.exit_code == 0) {
        // An ended run uses ended_ms, so the time shown no longer moves.
        std::string text = "Ready in " + format_elapsed(run.ended_ms - run.started_ms) + ". Version " + state.version +
                           " is installed. " + run.status_text;
        pcui::wrapped_text(text.c_str());
        ImGui::EndChild();
        if (pcui::script_button("Back to launcher", "setup.continue")) setup_pages().state = SetupScreenState::None;
        ImGui::SameLine();
        if (pcui::script_button("Play", "setup.play")) request.play = true;
        if (steam_button_width() > 0) {
            ImGui::SameLine();
            draw_steam_button();
        }
        ImGui::End();
        return;
    }

    pcui::wrapped_text(run.status_text.empty() ? "Setup stopped." : run.status_text.c_str());
    // Exit code 3 adds the note about the bundled build tools.
    if (run.exit_code == 3)
        pcui::wrapped_text(
            "The build tools that came with the app did not work on this computer. The setup log says "
            "why; please include it in a bug report.");
    if (state.installed) pcui::wrapped_text("The installed game is unchanged and still playable.");
    error_text(session.setup_error.c_str());  // why "Try again" did not start
    ImGui::EndChild();

    if (pcui::script_button("Try again", "setup.retry")) {
        // Replays the last operation with the same title, folders, dump and HD choice.
        const LastOperation last = session.last;
        start_setup_operation(last.operation, last.title, last.install, last.data, last.dump, last.hd);
    }
    ImGui::SameLine();
    // Change setup options appears only when nothing is installed; it leads to the wizard, or to
    // the repair page with state.problem shown as the error, the same choice enter_setup_screens
    // makes.
    if (!state.installed) {
        bool change = pcui::script_button("Change setup options", "setup.back");
        if (change || pcui::back_shortcut_pressed()) {
            setup_pages().state = state.problem.empty() ? SetupScreenState::Wizard : SetupScreenState::Repair;
            if (!state.problem.empty()) session.setup_error = state.problem;
        }
    } else {
        if (pcui::script_button("Back to launcher", "setup.continue")) setup_pages().state = SetupScreenState::None;
    }
    ImGui::SameLine();
    if (ImGui::Button("Open log")) pcui::open_in_desktop(run.log_file.string(), true);
    ImGui::SameLine();
    if (pcui::script_button("Quit")) request.quit = true;
    ImGui::End();
}

}  // namespace app
