// mods_page.cpp: the Mods page.
//
// Index
// [SECTION] Page state
// [SECTION] Installed table
// [SECTION] Unavailable selections and Load Order
// [SECTION] Browse view
// [SECTION] Pack view and the page

#include "mods/pages/mods_page.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>

#include "app/locations.h"
#include "imgui.h"
#include "mods/helper.h"
#include "mods/mod_journal.h"
#include "mods/pack_list.h"
#include "settings/store.h"
#include "setup/repair.h"
#include "ui/palette.h"
#include "ui/script.h"
#include "ui/setting_row.h"
#include "ui/theme.h"

namespace app {

//--------------------------------------------------------------------------------------------------
// [SECTION] Page state
//--------------------------------------------------------------------------------------------------

namespace {

// One process-wide instance, reached through page(), carries these fields across frames and tab
// switches.
struct ModsPageState {
    bool status_requested = false;  // "status" was started once in this run
    bool refresh_started = false;   // the catalogue refresh started once in this run
    bool browse = false;            // the inner view (shared by Textures and Languages)
    int shown_tab = -1;             // the outer tab drawn last frame
    bool select_inner = false;      // the inner tab bar must show `browse` this frame
    // Browse view: measured block heights (estimates until drawn), per category.
    std::vector<float> heights[3];
    // The cached heights are valid only for this width, view object and per-tab catalogue length;
    // a change to any of them clears the caches of all three tabs.
    float heights_width = 0;
    const void* heights_view = nullptr;
    size_t heights_count[3] = {};
    TabResults results;  // each tab's last result
};

ModsPageState& page() {
    static ModsPageState state;
    return state;
}

// Scale applied to the fixed pixel sizes below.
float s() { return pcui::ui_scale(); }

// Wrapped text in the disabled-text colour, used for secondary lines.
void dimmed(const std::string& text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    ImGui::TextWrapped("%s", text.c_str());
    ImGui::PopStyleColor();
}

// Bypasses start_from_tab, so next_origin is not set and a refusal is not recorded; because the
// flag is set first, a refused start is never retried.
void request_status_once() {
    ModsPageState& p = page();
    if (p.status_requested) return;
    p.status_requested = true;
    start_mod_operation("status", "");
}

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] Installed table
//--------------------------------------------------------------------------------------------------

namespace {

// The caller has already checked the group with installed_row_shown, and the direct
// members.front() lookup relies on that check.
void draw_installed_row(size_t g, ModsTab tab, const PackLocks& locks, bool busy, bool textures_on) {
    const PackList& list = pack_list();
    const PackGroup& group = list.groups[g];
    const std::vector<InstalledMod>& installed = mod_view().installed;
    const InstalledMod* record = group_record(list, g, installed);
    const PackEntry& first = list.entries[group.members.front()];
    ImGui::PushID(group.key.c_str());
    ImGui::TableNextRow();

    // On
    ImGui::TableSetColumnIndex(0);
    // The box shows on only when every member is enabled; a click sets all members to the new
    // value, so a partly enabled group turns fully on.
    bool all_on =
        std::all_of(group.members.begin(), group.members.end(), [&](size_t m) { return list.entries[m].enabled; });
    ImGui::BeginDisabled(pack_group_checkbox_disabled(list, g, locks, busy));
    if (pcui::script_checkbox("##enabled", &all_on, ("pack." + group.key).c_str())) set_pack_group_enabled(g, all_on);
    ImGui::EndDisabled();

    // Mod
    ImGui::TableSetColumnIndex(1);
    ImGui::TextWrapped("%s", installed_row_name(list, g, record).c_str());
    dimmed(installed_source_text(list, g, record != nullptr));
    // The component list and its explanation appear only for generated groups.
    if (group.generated && ImGui::TreeNode("Components and details")) {
        ImGui::TextWrapped(
            "Generated from your own dump. Transparency textures preserve menu edges; material-channel "
            "textures preserve surface data. Both belong to Upscaled Original Textures.");
        for (size_t m : group.members)
            ImGui::Text("%s: %s", list.entries[m].folder.c_str(), list.entries[m].enabled ? "Enabled" : "Disabled");
        ImGui::TreePop();
    }
    // Problem and override lines are listed for each member, under the name, whether or not the
    // group is generated.
    for (size_t m : group.members) {
        const PackEntry& member = list.entries[m];
        if (!member.problem.empty()) ImGui::TextColored(pcui::kFailure, "%s", member.problem.c_str());
        const std::string& note = override_note(list, member.folder);
        if (!note.empty()) dimmed(note);
    }
    // Rollback and uninstall act on the installed record, so a group with no record gets neither
    // button.
    if (record) {
        if (record->rollback) {
            const std::string rollback_id = "mod.rollback." + record->folder;
            if (pcui::script_small_button("Restore previous version", rollback_id.c_str()))
                start_from_tab(tab, "rollback", record->folder, true);
            ImGui::SameLine();
        }
        // Only the first member's state is checked before uninstalling is allowed.
        ImGui::BeginDisabled(first.enabled);
        const std::string remove_id = "mod.remove." + record->folder;
        if (pcui::script_small_button("Uninstall mod", remove_id.c_str()))
            start_from_tab(tab, "remove", record->folder, true);
        ImGui::EndDisabled();
        if (first.enabled) dimmed("Disable before uninstalling.");
    }

    // Status
    ImGui::TableSetColumnIndex(2);
    // textures_on is computed once per table by the caller and reused for every row.
    ImGui::TextWrapped("%s", installed_status_text(list, g, textures_on));
    if (group.generated) {
        dimmed(component_count_text(group.members.size()));
        // A generated group with one member gets an extra hint that Setup can generate the rest.
        if (group.members.size() == 1) dimmed("Only one generated component found. Setup can generate the full set.");
    }
    if (record) dimmed(record->version);
    ImGui::PopID();
}

void draw_installed_table(ModsTab tab, const PackLocks& locks, bool busy) {
    const PackList& list = pack_list();
    const bool textures_on = textures_effectively_on();
    // The whole table is disabled while busy; each row's checkbox also applies the locks.
    ImGui::BeginDisabled(busy);
    const ImGuiTableFlags flags =
        ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH | ImGuiTableFlags_SizingFixedFit;
    if (ImGui::BeginTable("installed mod table", 3, flags)) {
        const float avail = ImGui::GetContentRegionAvail().x;
        ImGui::TableSetupColumn("On", ImGuiTableColumnFlags_WidthFixed, ImGui::GetFrameHeight() + 8.0f);
        ImGui::TableSetupColumn("Mod", ImGuiTableColumnFlags_WidthStretch);
        // The status column takes 30% of the width, at most 145 scaled pixels.
        ImGui::TableSetupColumn("Status", ImGuiTableColumnFlags_WidthFixed, std::min(0.3f * avail, 145.0f * s()));
        ImGui::TableHeadersRow();
        for (size_t g = 0; g < list.groups.size(); ++g)
            if (installed_row_shown(list, g, tab)) draw_installed_row(g, tab, locks, busy, textures_on);
        ImGui::EndTable();
    }
    ImGui::EndDisabled();
}

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] Unavailable selections and Load Order
//--------------------------------------------------------------------------------------------------

namespace {

// Lists saved selections whose folder is missing so they can be switched off; the header appears
// only if at least one such entry exists.
void draw_unavailable_selections(const PackLocks& locks, bool busy) {
    const PackList& list = pack_list();
    const bool any = std::any_of(list.entries.begin(), list.entries.end(),
                                 [](const PackEntry& e) { return e.problem == pack_not_installed; });
    if (!any || !ImGui::CollapsingHeader("Unavailable saved pack selections")) return;
    ImGui::TextWrapped(
        "These saved names have no installed folder. They are not extra components that need "
        "downloading. Existing selections are kept until you change them.");
    for (size_t i = 0; i < list.entries.size(); ++i) {
        const PackEntry& entry = list.entries[i];
        if (entry.problem != pack_not_installed) continue;
        // The ID is the entry index, the same index set_pack_entry_enabled takes.
        ImGui::PushID(int(i));
        bool on = entry.enabled;
        ImGui::BeginDisabled(pack_entry_checkbox_disabled(entry, locks, busy));
        if (ImGui::Checkbox(entry.folder.c_str(), &on)) set_pack_entry_enabled(i, on);
        ImGui::EndDisabled();
        if (entry.folder == legacy_generated_selection)
            dimmed(
                "Legacy default name. The generated Upscaled Original Textures components appear together in the "
                "table above when installed.");
        ImGui::PopID();
    }
}

// Generated rows always use their title; otherwise the record name for the first member's folder
// is preferred when it is non-empty.
std::string load_order_name(const LoadOrderRow& row) {
    if (row.generated) return row.title;
    const PackList& list = pack_list();
    if (!row.members.empty()) {
        const std::string& folder = list.entries[row.members.front()].folder;
        for (const InstalledMod& mod : mod_view().installed)
            if (mod.folder == folder && !mod.name.empty()) return mod.name;
    }
    return row.title;
}

void draw_load_order_popup(const PackLocks& locks, bool busy) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // Centred on the display and kept 12 px inside each edge, up to 760 by 460 scaled pixels.
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always, ImVec2(0.5f, 0.5f));
    ImGui::SetNextWindowSize(
        ImVec2(std::min(display.x - 24.0f, 760.0f * s()), std::min(display.y - 24.0f, 460.0f * s())));
    // Returns at once unless the popup is open, which the Load Order button on the Textures view
    // arranges.
    if (!ImGui::BeginPopupModal("Load Order", nullptr, ImGuiWindowFlags_NoResize)) return;
    ImGui::TextWrapped(
        "Highest priority at the top. Mods above override matching textures from mods below. "
        "Priority is shown in descending order.");
    const PackList& list = pack_list();
    // A local copy rebuilt each frame the popup is open, so a move appears on the next frame.
    const std::vector<LoadOrderRow> rows = load_order_rows(list.entries, list.groups);
    // A click only records the move; it is applied once after the table, so at most one move
    // happens per frame and the last click wins.
    int move_row = -1, move_step = 0;
    ImGui::BeginChild("ordered mods", ImVec2(0, std::min(0.35f * display.y, 250.0f * s())), ImGuiChildFlags_Borders);
    ImGui::BeginDisabled(locks.packs || busy);
    if (ImGui::BeginTable("priority table", 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingFixedFit)) {
        ImGui::TableSetupColumn("Priority", ImGuiTableColumnFlags_WidthFixed, 75.0f * s());
        ImGui::TableSetupColumn("Mod", ImGuiTableColumnFlags_WidthStretch);
        ImGui::TableSetupColumn("Change", ImGuiTableColumnFlags_WidthFixed, 85.0f * s());
        ImGui::TableHeadersRow();
        for (size_t r = 0; r < rows.size(); ++r) {
            const LoadOrderRow& row = rows[r];
            ImGui::PushID(row.key.c_str());
            ImGui::TableNextRow();
            ImGui::TableSetColumnIndex(0);
            ImGui::TextUnformatted(row.priority.c_str());
            ImGui::TableSetColumnIndex(1);
            ImGui::TextWrapped("%s", load_order_name(row).c_str());
            if (row.generated && row.members.size() >= 2) dimmed("Both built-in components");
            const PackEntry& first = list.entries[row.members.front()];
            if (!first.problem.empty()) dimmed(first.problem + " (saved selection)");
            ImGui::TableSetColumnIndex(2);
            // The top row cannot move higher and the bottom row cannot move lower; a step of -1
            // moves a row toward the top.
            ImGui::BeginDisabled(r == 0);
            if (ImGui::SmallButton("Higher")) move_row = int(r), move_step = -1;
            // The Higher button is registered under two script names, so either alias reaches it.
            pcui::register_script_target("pack.higher." + row.key);
            pcui::register_script_target("pack.later." + row.key);
            ImGui::EndDisabled();
            ImGui::BeginDisabled(r + 1 == rows.size());
            if (ImGui::SmallButton("Lower")) move_row = int(r), move_step = 1;
            // The same two-name registration as Higher, for the Lower button.
            pcui::register_script_target("pack.lower." + row.key);
            pcui::register_script_target("pack.earlier." + row.key);
            ImGui::EndDisabled();
            ImGui::PopID();
        }
        ImGui::EndTable();
    }
    ImGui::EndDisabled();
    ImGui::EndChild();
    if (move_row >= 0) move_load_order_row(size_t(move_row), move_step);
    ImGui::TextUnformatted("Changes apply on the next game start.");
    const bool done = pcui::script_button("Done", "mods.order-done");
    // Done or the cancel input closes the modal.
    if (done || pcui::cancel_pressed()) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] Browse view
//--------------------------------------------------------------------------------------------------

namespace {

void draw_catalogue_block(const CatalogueEntry& entry, ModsTab tab, bool busy) {
    ImGui::Separator();
    // Falls back to the id when the entry has no name.
    pcui::heading_text(entry.name.empty() ? entry.id.c_str() : entry.name.c_str(), 18.0f);
    if (!entry.authors.empty()) dimmed("By " + entry.authors);
    if (!entry.description.empty()) ImGui::TextWrapped("%s", entry.description.c_str());
    if (entry.revoked)
        ImGui::TextColored(
            pcui::kFailure, "%s",
            "Installed version withdrawn from the catalogue. Disable it or choose a reviewed replacement.");
    if (!entry.installed.empty()) ImGui::Text("Installed: %s", entry.installed.c_str());
    ImGui::TextWrapped("%s", catalogue_available_text(entry).c_str());
    if (entry.channel == "prerelease") dimmed("Testing version: please report problems before the final release.");
    if (!entry.load_after.empty()) dimmed("Suggested after: " + entry.load_after);
    ImGui::PushID(entry.id.c_str());
    // Whether the button is enabled, its label and its operation all come from the
    // catalogue_action rules, so they stay consistent.
    ImGui::BeginDisabled(catalogue_action_disabled(entry, busy));
    const std::string install_id = "mod.install." + entry.id;
    if (pcui::script_button(catalogue_action_label(entry), install_id.c_str()))
        start_from_tab(tab, catalogue_action_operation(entry), entry.id, true);
    ImGui::EndDisabled();
    if (!entry.page.empty()) {
        ImGui::SameLine();
        const std::string page_id = "mod.page." + entry.id;
        if (pcui::script_button("View on Thunderstore", page_id.c_str())) pcui::open_in_desktop(entry.page, false);
    }
    ImGui::PopID();
}

// Draws the blocks that can be seen and stands in for the others with their heights measured
// when last drawn (an estimate before), so a long catalogue costs only what is on screen.
void draw_catalogue_blocks(ModsTab tab, bool busy) {
    ModsPageState& p = page();
    const HelperView& view = mod_view();
    const int t = int(tab);
    std::vector<float>& heights = p.heights[t];
    const float width = ImGui::GetContentRegionAvail().x;
    // All three caches are keyed together on the view, the width and the catalogue length, which
    // are shared, so any change resets them all.
    if (p.heights_view != &view || p.heights_width != width || p.heights_count[t] != view.catalogue.size()) {
        for (auto& h : p.heights) h.clear();
        p.heights_view = &view;
        p.heights_width = width;
        for (size_t& c : p.heights_count) c = view.catalogue.size();
    }
    // -1 marks a block that has not been measured yet.
    if (heights.size() != view.catalogue.size()) heights.assign(view.catalogue.size(), -1.0f);
    // The estimate is six text lines plus one button line.
    const float estimate = ImGui::GetTextLineHeightWithSpacing() * 6.0f + ImGui::GetFrameHeightWithSpacing();
    // A 200 px margin above and below the window means blocks just outside the view are still
    // drawn and measured.
    const float view_top = ImGui::GetScrollY() - 200.0f;
    const float view_bottom = ImGui::GetScrollY() + ImGui::GetWindowHeight() + 200.0f;
    float skipped = 0;
    size_t shown = 0;
    for (size_t i = 0; i < view.catalogue.size(); ++i) {
        const CatalogueEntry& entry = view.catalogue[i];
        if (!catalogue_in_tab(entry.category, tab)) continue;
        ++shown;
        const float h = heights[i] > 0 ? heights[i] : estimate;
        // Where the block would start if the skipped blocks had been drawn.
        const float top = ImGui::GetCursorPosY() + skipped;
        // Example: scroll 0 and window height 600 give a bottom of 800, so a block at 900 is
        // skipped and its height is added to skipped.
        if (top + h < view_top || top > view_bottom) {
            skipped += h;
            continue;
        }
        if (skipped > 0) {
            // One spacer stands in for a run of skipped blocks; it subtracts the item spacing
            // ImGui adds after the Dummy, so the total matches the skipped heights.
            ImGui::Dummy(ImVec2(1.0f, skipped - ImGui::GetStyle().ItemSpacing.y));
            skipped = 0;
        }
        const float before = ImGui::GetCursorPosY();
        draw_catalogue_block(entry, tab, busy);
        // The stored height includes the spacing after the block, matching what the spacer
        // replaces.
        heights[i] = ImGui::GetCursorPosY() - before;
    }
    if (skipped > 0) ImGui::Dummy(ImVec2(1.0f, skipped - ImGui::GetStyle().ItemSpacing.y));
    // The empty message is shown only while the helper is idle.
    if (shown == 0 && !busy)
        ImGui::TextWrapped(
            "No catalogue entries available for this category. Select Refresh catalogue to check again.");
}

}  // namespace

// All three tabs use this view; the Fighters tab draws its own Cancel and status line, so those
// are skipped here for it.
void draw_catalogue_view(ModsTab tab) {
    const bool busy = mod_operation_busy();
    pcui::heading_text("Browse mods", 20.0f);
    ImGui::BeginDisabled(busy);
    if (ImGui::CollapsingHeader("Advanced catalogue options")) {
        bool testing = mod_helper_state().testing_versions;
        // Changing the channel starts a status run through the tab, so a refused start is recorded
        // on that tab.
        if (pcui::script_checkbox("Show testing versions (release candidates)", &testing, "mods.testing-versions")) {
            set_mod_testing_versions(testing);
            start_from_tab(tab, "status", "", false);
        }
    }
    if (pcui::script_button("Refresh catalogue", "mods.catalogue-refresh")) start_from_tab(tab, "refresh", "", false);
    ImGui::EndDisabled();
    if (tab != ModsTab::fighters) {
        if (busy) {
            if (pcui::script_button("Cancel", "mods.cancel")) mod_operation_request_cancel();
            ImGui::SameLine();
        }
        draw_tab_status(tab, false);
    }
    if (!mod_view().catalogue_state.empty()) dimmed(mod_view().catalogue_state);
    draw_catalogue_blocks(tab, busy);
    ImGui::Separator();
    ImGui::TextWrapped(
        "These mods are also listed on the project's Thunderstore community. Install them here so the "
        "launcher checks every file.");
    if (pcui::script_button("Open the Thunderstore community", "mods.community"))
        pcui::open_in_desktop(community_page(), false);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Pack view and the page
//--------------------------------------------------------------------------------------------------

namespace {

void draw_pack_view(ModsTab tab, pcui::frame_request& request) {
    ModsPageState& p = page();
    refresh_pack_list();
    request_status_once();
    const bool busy = mod_operation_busy();

    if (ImGui::BeginTabBar("mod views")) {
        // On the frame the outer tab changes, select_inner forces the inner tab to match browse;
        // on other frames the user's choice updates browse.
        const ImGuiTabItemFlags installed_flags = p.select_inner && !p.browse ? ImGuiTabItemFlags_SetSelected : 0;
        const ImGuiTabItemFlags browse_flags = p.select_inner && p.browse ? ImGuiTabItemFlags_SetSelected : 0;
        const bool installed_open = ImGui::BeginTabItem("Installed mods", nullptr, installed_flags);
        pcui::register_script_target("mods.installed");
        if (installed_open) {
            if (!p.select_inner) p.browse = false;
            ImGui::EndTabItem();
        }
        const bool browse_open = ImGui::BeginTabItem("Browse mods", nullptr, browse_flags);
        pcui::register_script_target("mods.browse");
        if (browse_open) {
            if (!p.select_inner) p.browse = true;
            ImGui::EndTabItem();
        }
        p.select_inner = false;
        ImGui::EndTabBar();
    }
    // Starts one catalogue refresh the first time Browse is shown while idle; the flag stores
    // whether the start succeeded, so a refused start is tried again on a later frame.
    if (p.browse && !p.refresh_started && !busy) p.refresh_started = start_from_tab(tab, "refresh", "", false);

    if (p.browse) {
        draw_catalogue_view(tab);
        return;
    }

    draw_tab_status(tab, false);
    const PackList& list = pack_list();
    const PackLocks locks = pack_locks();
    pcui::heading_text("Installed mods", 20.0f);
    if (tab == ModsTab::textures) {
        // Opens the repair page with its note on the upscaled textures.
        if (pcui::script_button("Generate upscaled textures", "mods.setup-hd")) {
            select_hd_generation();
            // Asks the frame to open the repair page after select_hd_generation has chosen its
            // note.
            request.open_repair = true;
        }
        ImGui::TextWrapped(
            "Upscaled Original Textures are higher-resolution versions of the original textures, "
            "generated from your game copy. Find downloadable texture packs and language mods in the "
            "Browse mods tab.");
    }
    if (mod_recovery_busy()) {
        ImGui::TextWrapped(
            "An interrupted installation needs recovery before Play. If recovery fails, files are "
            "preserved in the data folder under mod-manager; see the status below.");
        ImGui::BeginDisabled(busy);
        if (pcui::script_button("Retry recovery", "mods.recover")) start_from_tab(tab, "recover", "", true);
        ImGui::EndDisabled();
    }
    // Only active entries without problems count toward the globally-off hint.
    const bool some_active = std::any_of(list.entries.begin(), list.entries.end(),
                                         [](const PackEntry& e) { return pack_active(e) && e.problem.empty(); });
    // Under a launch-environment override the lock notices below tell what decides instead.
    if (some_active && !textures_effectively_on() && !locks.packs && !locks.master)
        ImGui::TextWrapped("Texture mods are globally off. Enable a mod below to turn them on.");
    if (locks.packs) ImGui::TextWrapped("%s", packs_locked_notice);
    if (locks.language) ImGui::TextWrapped("%s", language_locked_notice);
    if (locks.master) ImGui::TextWrapped("%s", master_locked_notice);
    if (pcui::script_button("Refresh local mods", "mods.local-refresh")) {
        // Forces a rebuild and runs it at once, so this frame already draws the new list, then
        // asks the helper for fresh status.
        force_pack_list_rebuild();
        refresh_pack_list();
        start_from_tab(tab, "status", "", false);
    }
    ImGui::SameLine();
    if (ImGui::Button("Open Mods Folder")) pcui::open_in_desktop(game_path(GamePath::mods).string(), false);
    if (tab == ModsTab::languages)
        ImGui::TextWrapped(
            "A language mod translates the game itself, sits beneath every texture mod, and only one is "
            "on at a time; with none the game is in English.");
    if (tab == ModsTab::textures) {
        // The popup is opened here and drawn further down by draw_load_order_popup, inside the
        // same window.
        if (pcui::script_button("Load Order...", "mods.order")) ImGui::OpenPopup("Load Order");
        ImGui::TextWrapped("Enable installed mods below. Load Order sets which mod wins when textures overlap.");
    }
    draw_installed_table(tab, locks, busy);
    if (list.entries.empty())
        ImGui::TextWrapped("No local packs found. Setup can generate Upscaled Original Textures from your own dump.");
    draw_unavailable_selections(locks, busy);
    // Drawn only on the Textures tab, matching where the popup can be opened.
    if (tab == ModsTab::textures) draw_load_order_popup(locks, busy);
    if (!list.notice.empty()) ImGui::TextWrapped("%s", list.notice.c_str());
    const bool advanced = pcui::collapsing_header("Advanced mods", "mods.advanced");
    if (advanced && tab == ModsTab::textures) {
        draw_setting_row(settings_find("textures", "enabled"), nullptr, false);
        SettingEntry* cache = settings_find("textures", "cache_mb");
        draw_setting_row(cache, nullptr, false);
        // The cache setting's help is shown only when the setting exists and has help text.
        if (cache && cache->help) dimmed(cache->help);
        draw_setting_row(settings_find("textures", "packs"), nullptr, false);
    }
}

}  // namespace

// Sets next_origin to the tab before starting, so the run's result can be credited to it. A
// refused start is recorded only if it changed the status text, which then serves as the reason.
bool start_from_tab(ModsTab tab, const std::string& operation, const std::string& argument, bool language) {
    ModHelperState& helper = mod_helper_state();
    const std::string before = helper.status;
    helper.next_origin = int(tab);
    const bool started =
        language ? start_mod_operation_with_language(operation, argument) : start_mod_operation(operation, argument);
    if (!started && helper.status != before) note_refused_start(page().results, tab, helper.status);
    return started;
}

// Shows the helper notice with Dismiss first, then the tab's text as chosen by tab_status;
// coloured picks the failure or success colour, otherwise the text is plain and wrapped.
void draw_tab_status(ModsTab tab, bool coloured) {
    if (!mod_notice().empty()) {
        ImGui::TextColored(pcui::kGold, "%s", mod_notice().c_str());
        ImGui::SameLine();
        if (pcui::script_small_button("Dismiss", "mods.notice-dismiss")) dismiss_mod_notice();
    }
    const ModHelperState& helper = mod_helper_state();
    const TabResult shown = tab_status(page().results, tab, mod_operation_busy(), helper.origin, helper.status);
    if (shown.text.empty()) return;
    if (coloured)
        ImGui::TextColored(shown.failed ? pcui::kFailure : pcui::kSuccess, "%s", shown.text.c_str());
    else
        ImGui::TextWrapped("%s", shown.text.c_str());
}

void draw_mods_page(pcui::frame_request& request) {
    ModsPageState& p = page();
    const ModHelperState& helper = mod_helper_state();
    // Takes any run that ended into the per-tab results before any tab draws, so this frame
    // already shows it.
    take_run_result(p.results, helper.finished_runs, helper.origin, helper.status, helper.last_failed);
    request_status_once();
    if (!ImGui::BeginTabBar("Mod categories")) return;
    static const char* const kTabs[] = {"Textures", "Languages", "Fighters"};
    static const char* const kIds[] = {"mods.textures.tab", "mods.languages.tab", "mods.fighters.tab"};
    for (int t = 0; t < 3; ++t) {
        const bool open = ImGui::BeginTabItem(kTabs[t]);
        pcui::register_script_target(kIds[t]);
        if (!open) continue;
        // Switching to Textures or Languages sets select_inner, so their inner tab bar shows the
        // shared browse choice; Fighters has no inner bar.
        if (p.shown_tab != t) {
            p.select_inner = t != int(ModsTab::fighters);
            p.shown_tab = t;
        }
        if (t == int(ModsTab::fighters)) {
            draw_fighters_tab();
        } else {
            draw_pack_view(ModsTab(t), request);
        }
        ImGui::EndTabItem();
    }
    ImGui::EndTabBar();
}

}  // namespace app
