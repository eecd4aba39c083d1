// The save import's controls: the maintenance page's "Saves" row and the "Import saves" popup.
#include "saves/pages/save_import_page.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <string>

#include "app/locations.h"
#include "imgui.h"
#include "saves/save_import.h"
#include "ui/palette.h"
#include "ui/script.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace app {

namespace {

// Draws the launcher's save import controls with Dear ImGui: a row button that sets popup_open in
// the shared SaveImportState, and a modal drawn each frame while that flag is set. On each frame
// the modal takes any path a file or folder dialog left in the pick slot. It then lets the user
// edit the source and options, shows the last message and the preview table, and starts a check or
// an import. Editing the source or either option calls reset_save_preview, which clears the token,
// so Import is enabled only for a preview of the current inputs.
constexpr const char* kPopupTitle = "Import saves";

// SDL's dialog callback may run off the UI thread, so it only stores the first path in the
// mutex-guarded pick slot, which draw_save_import_dialog takes on a later frame; a null list or an
// empty one leaves the slot untouched.
void SDLCALL picked(void*, const char* const* paths, int) { store_picked_save_path(save_pick_slot(), paths); }

// Draws wrapped text in the style's disabled text colour; the push and pop must stay paired or
// every later text takes the colour.
void help_text(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    pcui::wrapped_text(text);
    ImGui::PopStyleColor();
}

// Drawn inside a BeginDisabled while the importer runs. Every edit that changes what a check would
// report (the path or either checkbox) drops the previous preview and message.
void draw_source_controls(SaveImportState& state) {
    ImGui::SetNextItemWidth(-FLT_MIN);
    // Writes straight into the fixed char buffer, bounded by its size (32768 bytes with the NUL),
    // and returns true on each edit.
    if (ImGui::InputTextWithHint("##save source", "Save file or folder path", state.import_source,
                                 sizeof state.import_source))
        reset_save_preview(state);
    pcui::register_script_target("save_import.source");
    if (pcui::script_button("Choose file...", "save_import.file")) {
        // Static so the array stays valid after this function returns, because SDL shows the
        // dialog asynchronously and may read the filters until the callback runs; the second entry
        // lets any file be chosen.
        static const SDL_DialogFileFilter filters[] = {{"Save exports", "zip;max;cbs;sps;xps;psu;psv"},
                                                       {"All files", "*"}};
        // The count 2 must match the filters array; no parent window, no default location, and
        // only one file may be picked.
        SDL_ShowOpenFileDialog(picked, nullptr, nullptr, filters, 2, nullptr, false);
    }
    ImGui::SameLine();
    if (pcui::script_button("Choose folder...", "save_import.folder"))
        SDL_ShowOpenFolderDialog(picked, nullptr, nullptr, nullptr, false);

    if (pcui::script_checkbox("Include shared unlocks (Options)", &state.include_options, "save_import.options"))
        reset_save_preview(state);
    help_text(
        "Transfers shared fighter, venue and music unlocks, keeping native preferences and leaderboards. "
        "Start the game once first. Enable replacement too, since Options already exists.");
    if (pcui::script_checkbox("Back up and replace matching profiles", &state.replace_profiles, "save_import.replace"))
        reset_save_preview(state);
    help_text("Existing profiles are kept by default. Replacement first backs up the entire old profile folder.");
}

// Nothing is drawn until a check left rows. The stretch weights 2:1:3 split a 600-pixel table into
// roughly 200, 100 and 300 pixels for Profile, From and Action.
void draw_preview_table(const SaveImportState& state) {
    if (state.preview_rows.empty()) return;
    const ImGuiTableFlags flags = ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp;
    // EndTable is only reached when BeginTable returned true, as ImGui requires.
    if (!ImGui::BeginTable("save preview", 3, flags)) return;
    ImGui::TableSetupColumn("Profile", ImGuiTableColumnFlags_WidthStretch, 2.0f);
    ImGui::TableSetupColumn("From", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthStretch, 3.0f);
    ImGui::TableHeadersRow();
    for (const PreviewRow& row : state.preview_rows) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ImGui::TextWrapped("%s", row.profile.c_str());
        ImGui::TableNextColumn();
        ImGui::TextUnformatted(row.from.c_str());
        ImGui::TableNextColumn();
        ImGui::TextWrapped("%s", row.action.c_str());
    }
    ImGui::EndTable();
}

}  // namespace

// Outside the launcher only a note is drawn. In it the button merely sets popup_open; the modal
// appears on the next draw_save_import_dialog call. The button is greyed while a mod operation
// runs.
void draw_save_import_row(bool in_launcher, bool mod_operation_running) {
    if (!in_launcher) {
        pcui::wrapped_text("Import Xbox or PS2 saves from Help in the launcher, before starting the game.");
        return;
    }
    ImGui::BeginDisabled(mod_operation_running);
    if (pcui::script_button("Import saves...", "save_import.open")) save_import_state().popup_open = true;
    ImGui::EndDisabled();
}

void draw_save_import_dialog() {
    SaveImportState& state = save_import_state();
    if (!state.popup_open) return;
    // Opens and sizes the modal once, when it appears: at most 650 by 580 scaled, at most 24
    // pixels smaller than the display, and never below 1. A 1280x720 display at scale 1 gives
    // 650x580; 500x400 at scale 1.5 gives 476x376.
    if (!ImGui::IsPopupOpen(kPopupTitle)) {
        ImGui::OpenPopup(kPopupTitle);
        const ImVec2 display = ImGui::GetIO().DisplaySize;
        const float s = pcui::ui_scale();
        ImGui::SetNextWindowSize(ImVec2(std::min(std::max(1.0f, display.x - 24), 650 * s),
                                        std::min(std::max(1.0f, display.y - 24), 580 * s)),
                                 ImGuiCond_Appearing);
        ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
    }
    // When the modal is not shown this returns before EndPopup, which must pair only with a true
    // BeginPopupModal.
    if (!ImGui::BeginPopupModal(kPopupTitle, nullptr, ImGuiWindowFlags_NoSavedSettings)) return;
    // Taken before the field is drawn so a picked path shows this frame; take_picked_save_path
    // holds it back while a run is going.
    take_picked_save_path(save_pick_slot(), state);
    // Sampled before the buttons, so the source controls and Close keep this frame's state even if
    // a button below starts a run.
    const bool busy = state.import_running;

    // Room left under the scrolling body for the button row: one frame height with spacing plus
    // one more item spacing, given to BeginChild as a negative height.
    const float footer = ImGui::GetFrameHeightWithSpacing() + ImGui::GetStyle().ItemSpacing.y;
    ImGui::BeginChild("save import body", ImVec2(0, -footer));
    pcui::wrapped_text("Import Xbox or PS2 Story profiles. Original exports are kept.");
    ImGui::BeginDisabled(busy);
    draw_source_controls(state);
    ImGui::EndDisabled();
    pcui::wrapped_text("Replacements are backed up in save/import-backup-... folders.");
    const std::string destination = "Destination: " + game_path(GamePath::saves).string();
    pcui::wrapped_text(destination.c_str());
    // The failure colour's push and pop both test import_failed, which nothing changes in between,
    // so they stay paired.
    if (!state.import_message.empty()) {
        if (state.import_failed) ImGui::PushStyleColor(ImGuiCol_Text, pcui::kFailure);
        pcui::wrapped_text(state.import_message.c_str());
        if (state.import_failed) ImGui::PopStyleColor();
    }
    draw_preview_table(state);
    ImGui::EndChild();

    // Check saves starts a dry run; Import passes apply true and is enabled only once a check has
    // left a token and a positive count.
    ImGui::BeginDisabled(!can_check_saves(state));
    if (pcui::script_button("Check saves", "save_import.check"))
        start_save_import(state.import_source, state.include_options, state.replace_profiles, false);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(!can_import_saves(state));
    if (pcui::script_button("Import", "save_import.apply"))
        start_save_import(state.import_source, state.include_options, state.replace_profiles, true);
    ImGui::EndDisabled();
    ImGui::SameLine();
    ImGui::BeginDisabled(busy);
    // Clearing popup_open keeps the next frame from reopening the modal; while busy this button is
    // disabled.
    if (pcui::script_button("Close", "save_import.close")) {
        state.popup_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndDisabled();
    ImGui::EndPopup();
}

}  // namespace app
