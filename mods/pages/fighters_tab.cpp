// fighters_tab.cpp: the Fighters tab of the Mods page: the ZIP drop zone, the file dialog, the
// typed path, progress and cancel, and one row per installed fighter pack.

#include <SDL3/SDL.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <optional>

#include "imgui.h"
#include "mods/helper.h"
#include "mods/pages/mods_page.h"
#include "ui/input_events.h"
#include "ui/palette.h"
#include "ui/script.h"

namespace app {

namespace {

// The chosen archive path (a C buffer because the typed-path input edits it in place).
char* zip_path() {
    // Static so the chosen path survives frames and tab switches; an empty first byte means no
    // file is chosen.
    static char buffer[kFighterZipPathSize] = {};
    return buffer;
}

// SDL may call this on another thread, so the path goes through the locked slot and never straight
// into the UI buffer; files is null on error.
void SDLCALL dialog_done(void*, const char* const* files, int) {
    if (files && files[0]) offer_fighter_zip_path(files[0]);  // a cancelled dialog leaves the path
}

void open_zip_dialog() {
    // Static because SDL needs the filter array to stay valid while the dialog is open, after this
    // call returns.
    static const SDL_DialogFileFilter filters[] = {{"Fighter packs (*.zip)", "zip"}, {"All files", "*"}};
    SDL_ShowOpenFileDialog(dialog_done, nullptr, nullptr, filters, 2, nullptr, false);
}

// The invisible button supplies the click and hover area; the frame and the two centred lines are
// then painted over its rectangle with the window draw list.
void draw_drop_zone(bool busy) {
    const float line = ImGui::GetTextLineHeightWithSpacing();
    const ImVec2 size(std::max(50.0f, ImGui::GetContentRegionAvail().x), 4.0f * line);
    ImGui::BeginDisabled(busy);
    const bool clicked = ImGui::InvisibleButton("fighter zip zone", size);
    pcui::register_script_target("mods.fighters.zone");
    ImGui::EndDisabled();
    if (clicked) open_zip_dialog();
    // Still refers to the invisible button, which remains the last item submitted.
    const bool hot = !busy && ImGui::IsItemHovered();
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddRectFilled(a, b, hot ? IM_COL32(70, 62, 45, 255) : IM_COL32(40, 36, 30, 255), 6.0f);
    draw->AddRect(a, b, hot ? IM_COL32(235, 190, 90, 255) : IM_COL32(150, 130, 90, 255), 6.0f, 0, 2.0f);
    const bool chosen = zip_path()[0] != '\0';
    const std::string first = chosen ? zip_file_name(zip_path()) : "Drop a Fighter ZIP here";
    const char* second = chosen ? "Ready. Press Install or update from ZIP, or click here to pick another file."
                                : "or click here to browse for it";
    const float mid = (a.y + b.y) * 0.5f;
    // Each line is clipped to the zone and indented at least 4 px, so a name wider than the zone
    // starts near the left edge and is cut at the right instead of spilling out.
    auto centred = [&](const char* text, float y) {
        const ImVec2 t = ImGui::CalcTextSize(text);
        draw->PushClipRect(a, b, true);
        draw->AddText(ImVec2(a.x + std::max(4.0f, (size.x - t.x) * 0.5f), y), ImGui::GetColorU32(ImGuiCol_Text), text);
        draw->PopClipRect();
    };
    centred(first.c_str(), mid - line);
    centred(second, mid);
}

void draw_fighter_row(const InstalledMod& mod, bool busy) {
    // Scoping IDs by folder keeps the widgets of packs with the same display name apart.
    ImGui::PushID(mod.folder.c_str());
    ImGui::Separator();
    // A per-frame copy: the box shows mod.enabled again on the next frame until the helper's run
    // changes the record.
    bool on = mod.enabled;
    ImGui::BeginDisabled(busy);
    const std::string enable_id = "mods.fighters.enable." + mod.folder;
    if (pcui::script_checkbox(mod.name.empty() ? mod.folder.c_str() : mod.name.c_str(), &on, enable_id.c_str()))
        start_from_tab(ModsTab::fighters, on ? "fighter-enable" : "fighter-disable", mod.folder, true);
    ImGui::EndDisabled();
    ImGui::TextUnformatted(fighter_pack_line(mod.version, mod.fighters).c_str());
    ImGui::BeginDisabled(busy);
    if (mod.rollback) {
        const std::string rollback_id = "mods.fighters.rollback." + mod.folder;
        if (pcui::script_button("Restore previous version", rollback_id.c_str()))
            start_from_tab(ModsTab::fighters, "rollback", mod.folder, true);
        ImGui::SameLine();
    }
    // Nested inside the busy block, so Remove needs both an idle helper and a disabled pack.
    ImGui::BeginDisabled(mod.enabled);
    const std::string remove_id = "mods.fighters.remove." + mod.folder;
    if (pcui::script_button("Remove pack", remove_id.c_str()))
        start_from_tab(ModsTab::fighters, "remove", mod.folder, true);
    ImGui::EndDisabled();
    ImGui::EndDisabled();
    if (mod.enabled) ImGui::TextDisabled("Disable this pack before removing it.");
    ImGui::PopID();
}

}  // namespace

void draw_fighters_tab() {
    // A dropped or picked path waits in the slots; take it even while the helper runs.
    if (std::optional<std::string> dropped = pcui::take_dropped_file()) offer_fighter_zip_path(*dropped);
    std::string taken;
    // take_fighter_zip_path refuses paths of kFighterZipPathSize bytes or more, so this copy never
    // truncates.
    if (take_fighter_zip_path(taken)) std::snprintf(zip_path(), kFighterZipPathSize, "%s", taken.c_str());
    ModHelperState& state = mod_helper_state();
    // The flag is reset as soon as it is seen, so the path is cleared once and a file picked
    // afterwards is kept.
    if (state.local_install_succeeded) {
        state.local_install_succeeded = false;
        zip_path()[0] = '\0';
    }
    const bool busy = mod_operation_busy();

    pcui::heading_text("Fighter Mod Support", 20.0f);
    ImGui::TextWrapped(
        "Enable one or more fighter packs. Every fighter in a pack is enabled together. Changes apply on "
        "Play; disabling a pack keeps its saved progress.");
    draw_drop_zone(busy);

    ImGui::BeginDisabled(busy);
    if (pcui::script_button("Browse for ZIP...", "mods.fighters.browse")) open_zip_dialog();
    ImGui::SameLine();
    // Install stays off until a path has been dropped, picked or typed.
    ImGui::BeginDisabled(zip_path()[0] == '\0');
    if (pcui::script_button("Install or update from ZIP", "mods.fighters.import"))
        start_from_tab(ModsTab::fighters, "install-local", zip_path(), true);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (pcui::script_button("Refresh Fighter packs", "mods.fighters.refresh"))
        start_from_tab(ModsTab::fighters, "status", "", false);
    ImGui::EndDisabled();

    if (busy) {
        if (pcui::script_button("Cancel", "mods.cancel")) mod_operation_request_cancel();
        const double fraction = mod_progress_fraction();
        const std::string label = fighter_progress_label(fraction, mod_elapsed_seconds());
        // A negative value gives ImGui's indeterminate bar; scaling it by the running time keeps
        // it animating while the fraction is unknown.
        const float shown = fraction >= 0 ? float(fraction) : -1.0f * float(ImGui::GetTime());
        ImGui::ProgressBar(shown, ImVec2(-FLT_MIN, 0), label.c_str());
        pcui::register_script_target("mods.fighters.progress");
    }
    // Coloured, so the tab's last result shows in success or failure colour.
    draw_tab_status(ModsTab::fighters, true);
    if (busy && state.operation == "install-local" && mod_progress_fraction() < 0)
        ImGui::TextWrapped(
            "A large pack can take a few minutes to prepare. The bar keeps moving while it works; Cancel "
            "keeps what was installed before.");

    if (ImGui::CollapsingHeader("Type or paste a file path instead")) {
        ImGui::BeginDisabled(busy);
        // Edits the same buffer the drop zone and Install button read, so a typed path applies at
        // once.
        ImGui::InputText("Fighter ZIP file", zip_path(), kFighterZipPathSize);
        pcui::register_script_target("mods.fighters.archive");
        ImGui::EndDisabled();
    }

    size_t packs = 0;
    // Only fighters-category records get rows; packs counts them for the empty message.
    for (const InstalledMod& mod : mod_view().installed) {
        if (mod.category != "fighters") continue;
        ++packs;
        draw_fighter_row(mod, busy);
    }
    if (packs == 0) ImGui::TextWrapped("No Fighter packs installed. Import a Fighter Mod Support ZIP above.");
    ImGui::Spacing();
    // Draws the shared catalogue view, limited to fighter entries by catalogue_in_tab.
    draw_catalogue_view(ModsTab::fighters);
}

}  // namespace app
