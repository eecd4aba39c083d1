// The repair page ("REPAIR AND RECOVERY") and the page that finishes an app update.
#include "app/entry.h"
#include "app/records.h"
#include "setup/pages/screens.h"
#include "setup/repair.h"
#include "setup/runner.h"
#include "setup/wizard.h"
#include "steam/pages/steam_pages.h"
#include "ui/page_parts.h"
#include "ui/popups.h"
#include "ui/script.h"
#include "ui/widgets.h"

namespace app {

// While game_update_needed() is true, the Update section is shown, Repair and Rebuild are
// disabled, and a note names the version they work on.
void draw_repair_page(pcui::frame_request& request, float width, float height) {
    SetupSession& session = setup_session();
    const InstallState& state = install_state();
    bool update = game_update_needed();
    pcui::begin_app_page("REPAIR AND RECOVERY", width, height);
    std::string installed = "Installed: v" + state.version + " in " + state.install.string();
    pcui::wrapped_text(installed.c_str());
    std::string data = "Data: " + state.data.string();
    pcui::wrapped_text(data.c_str());
    // Edits the wizard's hd_textures choice directly.
    ImGui::Checkbox("Generate Upscaled Original Textures", &setup_wizard().hd_textures);
    error_text(session.setup_error.c_str());

    if (update) {
        ImGui::SeparatorText("Update");
        std::string text = "Your game is " + installed_label() + "; this app builds " + update_target_label() +
                           ". Update builds the game again from your dump with the new version, in about three to ten "
                           "minutes. Your saves, settings and mods are kept, and " +
                           installed_label() + " stays playable until the new build is ready.";
        pcui::wrapped_text(text.c_str());
        std::string label = "Update to " + update_target_label();
        if (pcui::script_button(label.c_str(), "setup.update")) start_game_update();  // its notice shows here
    }
    ImGui::SeparatorText("Repair");
    pcui::wrapped_text(
        "Checks every file of this version and rebuilds only what is missing or changed. Your saves and "
        "settings are kept.");
    ImGui::BeginDisabled(update);
    // false asks for a repair of what is missing or changed; the Rebuild button passes true.
    if (pcui::script_button("Repair", "setup.repair")) start_repair_operation(false);
    ImGui::EndDisabled();
    ImGui::SeparatorText("Rebuild game");
    pcui::wrapped_text(
        "Builds this version again from nothing: analysis, translation and compile. About ten minutes. "
        "The current build stays playable until the new one is ready.");
    ImGui::BeginDisabled(update);
    if (pcui::script_button("Rebuild game", "setup.rebuild")) start_repair_operation(true);
    ImGui::EndDisabled();
    if (update)
        ImGui::TextDisabled("Repair and Clean Rebuild work on v%s, the version this app builds: update first.",
                            entry_state().setup_files_version.c_str());
    // The Steam section is drawn only for an installed game; a true return keeps the back shortcut
    // from also leaving the page in the same frame.
    bool cancel_taken = state.installed && draw_steam_section();
    ImGui::EndChild();

    // Without an installed game no back path is offered, only Quit.
    if (state.installed) {
        bool back = pcui::script_button("< Back to launcher", "Back");
        if (back || (!cancel_taken && pcui::back_shortcut_pressed())) {
            // Cleared on leaving so an old error does not show on the next visit.
            session.setup_error.clear();
            setup_pages().state = SetupScreenState::None;
        }
    } else {
        if (pcui::script_button("Quit")) request.quit = true;
    }
    ImGui::End();
}

// Shown at start-up when an update is available and the app has not just updated; Later and the
// back shortcut both return to the launcher.
void draw_finish_update_page(float width, float height) {
    SetupSession& session = setup_session();
    pcui::begin_app_page("FINISH YOUR UPDATE", width, height);
    std::string now = "Your game is " + installed_label() + ". Update it to " + update_target_label() +
                      " now: it is built again from your dump with the new version, in about three to ten minutes. "
                      "Your saves, settings and mods are kept.";
    pcui::wrapped_text(now.c_str());
    std::string later = "Later opens the launcher, where Play starts " + installed_label() +
                        " and Check for updates offers the update again.";
    pcui::wrapped_text(later.c_str());
    error_text(session.setup_error.c_str());
    ImGui::EndChild();
    const bool update = pcui::script_primary_button("UPDATE GAME", "update.build", ImVec2(0, 0), ImGui::GetFontSize());
    // A failed start moves to the repair page, where session.setup_error is shown.
    if (update && !start_game_update()) setup_pages().state = SetupScreenState::Repair;  // it says why
    ImGui::SameLine();
    bool later_pressed = pcui::script_button("Later", "update.later");
    if (later_pressed || pcui::back_shortcut_pressed()) setup_pages().state = SetupScreenState::None;
    ImGui::End();
}

}  // namespace app
