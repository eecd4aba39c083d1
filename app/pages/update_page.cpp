/*
 * Draws the app update panel and the full-window update page from the shared UpdateCheck and
 * AppUpdate state. The buttons only call into that state: request_update_check, open_update_offer,
 * start_app_download, app_update_request_cancel and close_update_page. update.page picks one of
 * four page bodies, and a pending restart takes precedence over all of them by drawing a short
 * notice and asking to quit.
 */
#include "app/pages/update_page.h"

#include <SDL3/SDL.h>
#include <cstdio>
#include <ctime>
#include <string>

#include "app/app_update.h"
#include "app/entry.h"
#include "app/local_time.h"
#include "setup/repair.h"
#include "ui/popups.h"
#include "ui/script.h"
#include "ui/theme.h"

namespace app {

namespace {

// An empty URL opens the general release page kReleasePageUrl.
void open_release_page(const std::string& url) { pcui::open_in_desktop(url.empty() ? kReleasePageUrl : url, false); }

void draw_check_row(const UpdateCheck& check, bool has_payload) {
    // While check.state is 1, the button is disabled and the last-checked time is hidden.
    ImGui::BeginDisabled(check.state == 1);
    if (pcui::script_button("Check for updates", "updates.check")) request_update_check();
    ImGui::EndDisabled();
    // Without a setup payload, a Releases link is offered next to the check button.
    if (!has_payload) {
        ImGui::SameLine();
        if (ImGui::SmallButton("Releases")) open_release_page("");
    }
    // With a payload, the status shares the row only when more than 700 scaled pixels remain.
    if (has_payload && ImGui::GetContentRegionAvail().x > 700 * pcui::ui_scale()) ImGui::SameLine();
    pcui::wrapped_text(check.status.c_str());
    // A last_checked of zero is never shown. The format gives text such as "Mar 04, 14:07".
    if (check.last_checked != 0 && check.state != 1) {
        ImGui::SameLine();
        ImGui::TextDisabled("(%s)", local_time_text(std::time_t(check.last_checked), "%b %d, %H:%M").c_str());
    }
}

}  // namespace

void draw_update_panel(pcui::frame_request& request) {
    const UpdateCheck& check = update_check();
    draw_check_row(check, !entry_state().setup_payload_dir.empty());
    // A newer app is offered before any game update; the game update row shows only when no newer
    // version is known.
    if (!check.latest.version.empty()) {
        std::string label = "Update to v" + check.latest.version;
        if (pcui::script_button(label.c_str(), "home.update")) open_update_offer();
        ImGui::SameLine();
        if (ImGui::SmallButton("What's new")) open_release_page(check.latest.url);
    } else if (game_update_needed()) {
        std::string text =
            "Play starts " + installed_label() + ". Finish updating to " + update_target_label() + " when ready.";
        pcui::wrapped_text(text.c_str());
        // start_game_update runs only on a click. When it returns false, the repair page is
        // requested.
        if (pcui::script_small_button("Finish game update", "home.build-update") && !start_game_update())
            request.open_repair = true;  // says why it did not start
    }
    ImGui::Separator();
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The update page
//--------------------------------------------------------------------------------------------------

namespace {

void draw_offer(const UpdateCheck& check) {
    const std::string& version = check.latest.version;
    std::string available =
        "Tarvo Recompiled v" + version + " is available; this app is v" + entry_state().setup_files_version + ".";
    pcui::wrapped_text(available.c_str());
    std::string about =
        "The new app is downloaded from the project's GitHub release and checked against the release's checksums "
        "before it replaces this one. Your game, saves and settings stay as they are until the new game is ready. "
        "After restarting, the app builds game v" +
        version +
        " locally. This can take several minutes. You can cancel the build and keep playing the previous version.";
    pcui::wrapped_text(about.c_str());
    // Ends the page body so the buttons stay below it.
    ImGui::EndChild();
    if (pcui::script_primary_button("UPDATE APP AND GAME", "update.download", ImVec2(0, 1.8f * ImGui::GetFrameHeight()),
                                    20))
        start_app_download();
    ImGui::SameLine();
    if (ImGui::Button("What's new")) open_release_page(check.latest.url);
    ImGui::SameLine();
    // The back shortcut acts like Later.
    if (pcui::script_button("Later", "update.not-now") || pcui::back_shortcut_pressed()) close_update_page();
}

void draw_downloading(const AppUpdate& update) {
    const char* text = update.cancelling             ? "Cancelling..."
                       : !update.status_text.empty() ? update.status_text.c_str()
                                                     : "Starting...";
    pcui::wrapped_text(text);
    // SDL_GetTicks counts milliseconds. For example, 125000 ms after started_ms gives 125 s, shown
    // as "2:05 elapsed".
    unsigned seconds = unsigned((SDL_GetTicks() - update.started_ms) / 1000);
    ImGui::TextDisabled("%u:%02u elapsed", seconds / 60, seconds % 60);
    ImGui::EndChild();
    // Disabled once cancelling, so a second cancel cannot be sent.
    ImGui::BeginDisabled(update.cancelling);
    if (pcui::script_button("Cancel", "update.cancel")) app_update_request_cancel();
    ImGui::EndDisabled();
}

void draw_stopped(const AppUpdate& update, const UpdateCheck& check) {
    pcui::wrapped_text(update.stopped_text.c_str());
    ImGui::EndChild();
    if (pcui::script_button("Back", "update.back") || pcui::back_shortcut_pressed()) close_update_page();
    if (!check.latest.url.empty()) {
        ImGui::SameLine();
        if (ImGui::Button("Release page")) open_release_page(check.latest.url);
    }
    // Open log appears only when the update recorded a log file.
    if (!update.log_file.empty()) {
        ImGui::SameLine();
        if (ImGui::Button("Open log")) pcui::open_in_desktop(update.log_file.string(), false);
    }
}

void draw_not_installed(const UpdateCheck& check) {
    std::string text =
        "This copy of the app is not an installed application (a development build), so it cannot "
        "replace itself. Get v" +
        check.latest.version + " from the release page.";
    pcui::wrapped_text(text.c_str());
    ImGui::EndChild();
    if (ImGui::Button("Release page")) open_release_page(check.latest.url);
    ImGui::SameLine();
    if (pcui::script_button("Back", "update.back") || pcui::back_shortcut_pressed()) close_update_page();
}

}  // namespace

bool draw_app_update_page(pcui::frame_request& request, float width, float height) {
    UpdateCheck& check = update_check();
    AppUpdate& update = app_update();
    // Checked before update.page, so the restart notice replaces whatever page was open.
    if (update.restarting) {
        request.quit = true;
        pcui::begin_app_page("UPDATED", width, height);
        std::string text = "Starting Tarvo Recompiled v" + check.latest.version + "...";
        pcui::wrapped_text(text.c_str());
        ImGui::EndChild();
        ImGui::End();
        return true;
    }
    // Indexed by update.page after the range check below; entry 0 is never used.
    static const char* const kTitles[] = {"", "UPDATE THE APP", "UPDATING THE APP", "UPDATE STOPPED", "UPDATE THE APP"};
    // Out of range means no update page, and false lets the caller draw its other pages.
    if (update.page <= kUpdateNone || update.page > kUpdateNotInstalled) return false;
    pcui::begin_app_page(kTitles[update.page], width, height);
    switch (update.page) {
    case kUpdateOffer: draw_offer(check); break;
    case kUpdateDownloading: draw_downloading(update); break;
    case kUpdateStopped: draw_stopped(update, check); break;
    // Every in-range page other than the first three is drawn as not installed.
    default: draw_not_installed(check); break;
    }
    ImGui::End();
    return true;
}

}  // namespace app
