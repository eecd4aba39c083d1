// The uninstall page. The worker's texts and flags are read through uninstall_report(), under the
// uninstall mutex.
#include "setup/pages/uninstall_page.h"

#include <string>

#include "app/locations.h"
#include "setup/pages/screens.h"
#include "setup/runner.h"
#include "setup/uninstall.h"
#include "steam/steam.h"
#include "ui/activity_table.h"
#include "ui/page_parts.h"
#include "ui/popups.h"
#include "ui/script.h"

namespace app {

namespace {

// What a part of the uninstall would delete, once measured.
void draw_size(const Uninstall& u, bool data) {
    // sizes stays empty until measured; the page is drawn every frame, so the figure replaces this
    // text once it is there.
    if (!u.sizes) {
        ImGui::TextDisabled("Measuring...");
        return;
    }
    // data selects the data folder's size; otherwise the installation's size is shown.
    std::string text = size_text(data ? u.sizes->data : u.sizes->install);
    ImGui::TextDisabled("%s", text.c_str());
}

// The idle stage: what will be removed, the data-folder choice, and the start and cancel buttons.
// EndChild closes the body that begin_app_page opened, so the buttons sit below it.
void draw_choice(Uninstall& u) {
    SetupSession& session = setup_session();
    pcui::wrapped_text("This removes Tarvo Recompiled from this computer:");
    std::string built = "the game built in " + game_path(GamePath::installation).string();
    ImGui::Bullet();
    pcui::wrapped_text(built.c_str());
    draw_size(u, false);
    pcui::script_checkbox("Also delete the data folder", &u.delete_data, "uninstall.data");
    ImGui::TextDisabled("%s", game_path(GamePath::data).c_str());
    // The text follows the checkbox in the same frame: kept data gets a reassurance, deleted data
    // gets its size, contents and backup folder.
    if (!u.delete_data) {
        pcui::wrapped_text("It stays, with your saves, settings and mods, for when you install again.");
    } else {
        draw_size(u, true);
        std::string text =
            "It holds the copy of your dump, your saves, settings, songs, mods and Upscaled Original Textures. "
            "Your saves, songs and settings are copied first, to:\n" +
            u.backup_dir.string();
        pcui::wrapped_text(text.c_str());
        // The kept list appears only once sizes are measured and it has entries.
        if (u.sizes && !u.sizes->data_kept.empty()) {
            std::string kept = kept_items_text(u.sizes->data_kept, game_path(GamePath::data), "Keeps");
            pcui::wrapped_text(kept.c_str());
        }
    }
    error_text(session.setup_error.c_str());
    ImGui::EndChild();
    // The stage changes in the uninstall state; the next frame reads u.stage and draws the running
    // or result stage.
    if (pcui::script_primary_button("UNINSTALL", "uninstall.start", ImVec2(0, 0), ImGui::GetFontSize()))
        start_uninstall(make_way_for_uninstall());
    ImGui::SameLine();
    bool cancel = pcui::script_button("Cancel", "uninstall.cancel");
    // Cancel and the back shortcut clear the notice and set the state to None, so
    // draw_uninstall_screens returns false from the next frame.
    if (cancel || pcui::back_shortcut_pressed()) {
        session.setup_error.clear();
        setup_pages().state = SetupScreenState::None;
    }
}

// The running stage shows only the worker's current step, with "..." appended; it offers no
// buttons.
void draw_running(const UninstallReport& report) {
    std::string step = report.step + "...";
    pcui::wrapped_text(step.c_str());
    ImGui::TextDisabled("Keep this window open until it finishes.");
    ImGui::EndChild();
}

// Stopped because Steam runs: the same question as every other Steam control.
bool draw_steam_question(Uninstall& u, const UninstallReport& report, bool done) {
    // Asked only after a failed run that reports Steam running, and only until dismissed; after
    // dismissal the result's own buttons appear.
    if (done || !report.steam_running || u.steam_question_closed) return false;
    std::string text = steam_close_text("removed");
    pcui::wrapped_text(text.c_str());
    error_text(setup_session().setup_error.c_str());
    ImGui::EndChild();
    if (pcui::script_button("Close Steam and continue", "steam.close")) start_uninstall(make_way_for_uninstall(), true);
    ImGui::SameLine();
    // Cancelling only hides the question; the failed result stays and its own buttons take over.
    if (pcui::script_button("Cancel##steam", "steam.cancel") || pcui::back_shortcut_pressed()) {
        setup_session().setup_error.clear();
        u.steam_question_closed = true;
    }
    return true;
}

// done selects the success text; otherwise the worker's failure text is shown, followed by what
// was backed up, any note and what was kept.
void draw_result(pcui::frame_request& request, Uninstall& u, const UninstallReport& report, bool done) {
    if (done)
        pcui::wrapped_text("Tarvo Recompiled is uninstalled.");
    else
        error_text(report.failure.c_str());
    bool backed_up = report.saves_backed_up || report.settings_backed_up || report.songs_backed_up;
    if (backed_up) {
        // Example: saves and songs backed up, settings not, gives "Backed up saves songs to " and
        // the backup folder.
        std::string line = std::string("Backed up") + (report.saves_backed_up ? " saves" : "") +
                           (report.settings_backed_up ? " settings" : "") + (report.songs_backed_up ? " songs" : "") +
                           " to " + u.backup_dir.string();
        pcui::wrapped_text(line.c_str());
    }
    if (!report.note.empty()) pcui::wrapped_text(report.note.c_str());
    if (!report.kept.empty()) pcui::wrapped_text(report.kept.c_str());
    if (done) pcui::wrapped_text("To finish, delete the app itself (move it to the Trash).");
    // The Steam question already closed the body and drew its buttons, so returning here avoids a
    // second EndChild.
    if (draw_steam_question(u, report, done)) return;
    ImGui::EndChild();
    if (backed_up) {
        if (pcui::script_button("Open the saves folder", "uninstall.saves"))
            pcui::open_in_desktop(u.backup_dir.string(), false);
        ImGui::SameLine();
    }
    // "Try again" is offered only after a failure; a finished uninstall offers the folder and
    // Close only.
    if (!done) {
        if (pcui::script_button("Try again", "uninstall.retry")) retry_uninstall();
        ImGui::SameLine();
    }
    // Closing quits the app rather than returning to another page.
    if (pcui::script_button("Close", "uninstall.close")) request.quit = true;
}

}  // namespace

// The stage is loaded once and the report copied once per frame, so a single frame draws one
// consistent stage and its texts. Any stage other than idle or running draws the result, with
// kUninstallDone meaning success.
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

// Prepared before the state changes, so the page's first frame already has what it shows.
void open_uninstall_page() {
    prepare_uninstall();
    setup_pages().state = SetupScreenState::Uninstall;
}

// One row of the full-window screens: it claims the window only while the state is Uninstall.
bool draw_uninstall_screens(pcui::frame_request& request, float width, float height) {
    if (setup_pages().state != SetupScreenState::Uninstall) return false;
    draw_uninstall_page(request, width, height);
    return true;
}

}  // namespace app
