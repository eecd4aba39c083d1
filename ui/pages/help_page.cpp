// help_page.cpp: the Help category: repair, the game's folders, the settings file, developer
// diagnostics.
#include "ui/pages/help_page.h"

#include <string>

#include "app/locations.h"
#include "imgui.h"
#include "mods/helper.h"
#include "saves/pages/save_import_page.h"
#include "settings/launcher_settings.h"
#include "settings/store.h"
#include "setup/runner.h"
#include "ui/popups.h"
#include "ui/script.h"
#include "ui/setting_row.h"
#include "ui/settings_shell.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace app {

namespace {

// Pairs a row's heading with the game path it resolves; the heading also builds the row's script
// ids.
struct Location {
    const char* name;
    GamePath kind;
};

// Rows are drawn in this order, and each name forms the script ids "Open <name>" and "Copy
// <name>", so renaming an entry changes the ids a script must address.
const Location kLocations[] = {
    {"Data", GamePath::data},
    {"Saves", GamePath::saves},
    {"Mods", GamePath::mods},
    {"Installation", GamePath::installation},
    {"Settings file", GamePath::settings_file},
    {"Play logs", GamePath::logs},
    {"Game logs", GamePath::game_logs},
};

void draw_locations() {
    // Resolved once before the loop so the Game logs row can be compared with it: when both
    // resolve to the same text, only the Play logs row is listed.
    const std::string play_logs = game_path(GamePath::logs).string();
    int index = 0;
    for (const auto& location : kLocations) {
        const std::string path = game_path(location.kind).string();
        if (location.kind == GamePath::game_logs && path == play_logs) continue;
        // Every row uses the same "Open" and "Copy path" labels, so the per-row index in the ID
        // stack keeps their ImGui ids distinct.
        ImGui::PushID(index++);
        pcui::section_heading(location.name);
        // Only the Saves row also draws the save import row, passing whether a mod operation is
        // busy.
        if (location.kind == GamePath::saves) draw_save_import_row(true, mod_operation_busy());
        // An empty path shows the notice instead, while Open and Copy below still receive the
        // empty string.
        pcui::wrapped_text(path.empty() ? "Not available for this run" : path.c_str());
        const std::string open_id = std::string("Open ") + location.name;
        if (pcui::script_button("Open", open_id.c_str()))
            pcui::open_in_desktop(path, location.kind == GamePath::settings_file);
        ImGui::SameLine();
        const std::string copy_id = std::string("Copy ") + location.name;
        if (pcui::script_button("Copy path", copy_id.c_str())) pcui::copy_to_clipboard(path);
        ImGui::PopID();
    }
}

// The open flag is owned by the caller and kept between frames; this block reopens the modal on
// any frame where the flag is set and the popup is not open yet.
void draw_settings_file_block(bool& reset_all_open) {
    constexpr const char* kTitle = "Reset every setting?";
    ImGui::Text("Settings are saved as you change them in: %s", settings_path().c_str());
    if (pcui::script_button("Show settings file", "settings.show-file")) pcui::open_in_desktop(settings_path(), true);
    ImGui::SameLine();
    if (pcui::script_button("Reset every setting to default", "settings.reset-all")) reset_all_open = true;

    if (reset_all_open && !ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
    // Zero on both axes: the dialog is limited only by the window less 24 points, and appears
    // centred.
    pcui::limit_next_popup(0, 0);
    // While the modal is not open nothing more is drawn; EndPopup is reached only after
    // BeginPopupModal returned true.
    if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    pcui::wrapped_text(
        "Resets graphics, bindings, language, texture selections, cheats, diagnostics and app "
        "preferences to factory defaults. Does not delete saves or installed mods, and cannot undo "
        "permanent Story profile edits.",
        440 * pcui::ui_scale());
    bool close = false;
    if (pcui::script_button("Reset", "settings.reset-all.confirm")) {
        // Every registered setting is reset by its section and key, then the result is saved once
        // after the loop rather than once per entry.
        for (int i = 0; i < settings_count(); ++i) {
            const SettingEntry* e = settings_entry_at(i);
            settings_reset(e->section, e->key);
        }
        save_after_change();
        close = true;
    }
    if (pcui::popup_cancel_button("settings.reset-all.cancel")) close = true;
    // Reset and Cancel both end here. Clearing the flag matters even after Cancel, which already
    // closed the popup: otherwise the check above would open the dialog again on the next frame.
    if (close) {
        reset_all_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

// The diagnostics body is drawn only while its collapsible header, registered as
// "help.diagnostics", is expanded.
void draw_diagnostics() {
    if (!pcui::collapsing_header("Developer diagnostics", "help.diagnostics")) return;
    pcui::section_heading("Developer tools");
    pcui::section_heading("Texture authoring");
    draw_setting_rows("textures", {"dump", "dump_limit"});
    pcui::note_text("Source captures go to hd-work/runtime. Turn capture off when finished.");
    pcui::section_heading("Play-test recorder");
    draw_setting_rows("debug", {"record"});
    pcui::note_text(
        "Keeps logs/sessions/<time>/ for every run: each frame's timing, what the game was doing, the sound, and the "
        "last seconds of pictures. The mark key, the mark pad buttons (View and the left stick click held together, "
        "by default) or the button below save a bug bundle of the seconds before it; a crash or a hang saves one by "
        "itself. Bundles hold the game's own pictures and sound: keep them on this computer. Read one with "
        "scripts/bug-bundle.py.");
    // The recorder's detailed options sit indented under the record toggle; the Unindent after
    // them must stay paired with this call.
    ImGui::Indent();
    draw_setting_rows("debug",
                      {"mark_key", "mark_pad", "record_fps", "record_seconds", "record_audio", "record_game_state",
                       "auto_bundle_hitch_ms", "hang_seconds", "keep_sessions", "record_guest_ram"});
    ImGui::Unindent();
}

}  // namespace

// Sections are drawn top to bottom. Repair and Uninstall only set flags on `request`, so those
// pages open wherever the frame request is handled, not here.
void draw_help_page(pcui::frame_request& request) {
    pcui::section_heading("Repair game");
    pcui::wrapped_text(
        "Repair checks this version's files and rebuilds what is missing; Clean Rebuild builds it again "
        "from nothing. Your saves and settings are kept.");
    if (pcui::script_button("Repair or rebuild...", "Maintenance")) {
        setup_session().setup_error.clear();  // an old notice does not greet the page
        request.open_repair = true;
    }
    draw_locations();
    pcui::section_heading("Files");
    // Static, so the open state of the reset dialog lasts across frames; one flag serves the whole
    // process.
    static bool reset_all_open = false;  // the "Reset every setting?" dialog is open
    draw_settings_file_block(reset_all_open);
    pcui::section_heading("Uninstall");
    pcui::wrapped_text(
        "Removes the game from this computer, with its Steam shortcut and this app. You choose whether "
        "its data folder goes too; your saves are copied first.");
    if (pcui::script_button("Uninstall...", "Uninstall")) request.open_uninstall = true;
    draw_diagnostics();
    // Drawn every frame at the end of the page, after all sections, rather than inside the Saves
    // row that offers the import.
    draw_save_import_dialog();
}

}  // namespace app
