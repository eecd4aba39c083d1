// The uninstall page. The worker's texts and flags are read through uninstall_report(), under the
// uninstall mutex.
#include "setup/pages/uninstall_page.h"

#include <string>

#include "app/locations.h"
#include "setup/pages/page_parts.h"
#include "setup/runner.h"
#include "setup/uninstall.h"
#include "ui/script.h"

namespace app {

namespace {

void draw_choice(Uninstall& u) {
    SetupScreens& screens = setup_screens();
    pcui::wrapped_text("This removes Tarvo Recompiled from this computer:");
    std::string built = "the game built in " + game_path(GamePath::installation).string();
    ImGui::Bullet();
    pcui::wrapped_text(built.c_str());
    pcui::script_checkbox("Also delete the data folder", &u.delete_data, "uninstall.data");
    ImGui::TextDisabled("%s", game_path(GamePath::data).c_str());
    if (!u.delete_data) {
        pcui::wrapped_text("It stays, with your saves, settings and mods, for when you install again.");
    } else {
        std::string text =
            "It holds the copy of your dump, your saves, settings, mods and Upscaled Original Textures. "
            "Your saves and settings are copied first, to:\n" +
            u.backup_dir.string();
        pcui::wrapped_text(text.c_str());
    }
    error_text(screens.setup_error.c_str());
    ImGui::EndChild();
    if (pcui::script_primary_button("UNINSTALL", "uninstall.start", ImVec2(0, 0), ImGui::GetFontSize()))
        start_uninstall();
    ImGui::SameLine();
    bool cancel = pcui::script_button("Cancel", "uninstall.cancel");
    if (cancel || back_shortcut_pressed()) {
        screens.setup_error.clear();
        screens.state = SetupScreenState::None;
    }
}

void draw_running(const UninstallReport& report) {
    std::string step = report.step + "...";
    pcui::wrapped_text(step.c_str());
    ImGui::TextDisabled("Keep this window open until it finishes.");
    ImGui::EndChild();
}

void draw_result(pcui::frame_request& request, const Uninstall& u, const UninstallReport& report, bool done) {
    if (done)
        pcui::wrapped_text("Tarvo Recompiled is uninstalled.");
    else
        error_text(report.failure.c_str());
    bool backed_up = report.saves_backed_up || report.settings_backed_up;
    if (backed_up) {
        std::string line = std::string("Backed up") + (report.saves_backed_up ? " saves" : "") +
                           (report.settings_backed_up ? " settings" : "") + " to " + u.backup_dir.string();
        pcui::wrapped_text(line.c_str());
    }
    if (!report.note.empty()) pcui::wrapped_text(report.note.c_str());
    if (done) pcui::wrapped_text("To finish, delete the app itself (move it to the Trash).");
    ImGui::EndChild();
    if (backed_up) {
        if (pcui::script_button("Open the saves folder", "uninstall.saves"))
            pcui::open_in_desktop(u.backup_dir.string(), false);
        ImGui::SameLine();
    }
    if (pcui::script_button("Close", "uninstall.close")) request.quit = true;
}

}  // namespace

void draw_uninstall_page(pcui::frame_request& request, float width, float height) {
    Uninstall& u = uninstall_state();
    pcui::begin_app_page("UNINSTALL", width, height);
    int stage = u.stage.load();
    UninstallReport report = uninstall_report();
    if (stage == kUninstallIdle)
        draw_choice(u);
    else if (stage == kUninstallRunning)
        draw_running(report);
    else
        draw_result(request, u, report, stage == kUninstallDone);
    ImGui::End();
}

bool draw_uninstall_screens(pcui::frame_request& request, float width, float height) {
    if (setup_screens().state != SetupScreenState::Uninstall) return false;
    draw_uninstall_page(request, width, height);
    return true;
}

}  // namespace app
