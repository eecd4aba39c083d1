// launcher_screen.cpp: the page shell around the home screen and the settings screen.
//
// Index
// [SECTION] Page state
// [SECTION] Settings screen
// [SECTION] Footer
// [SECTION] The shell

#include "ui/launcher_screen.h"

#include <algorithm>
#include <cfloat>

#include "app/pages/update_page.h"
#include "app/records.h"
#include "imgui.h"
#include "input/capture.h"
#include "saves/save_import.h"
#include "settings/launcher_settings.h"
#include "steam/pages/steam_pages.h"
#include "ui/activity_table.h"
#include "ui/home.h"
#include "ui/palette.h"
#include "ui/popups.h"
#include "ui/script.h"
#include "ui/theme.h"

namespace app {

//--------------------------------------------------------------------------------------------------
// [SECTION] Page state
//--------------------------------------------------------------------------------------------------

SettingsPageState& settings_page() {
    // Function-local static: one page state for the process, built on the first call and shared by
    // every function in this file.
    static SettingsPageState state;
    return state;
}

void save_after_change() {
    pcui::clear_last_action();
    // A nonzero result from save_settings sets save_failed. The footer then shows the save banner
    // with Retry, and footer_height reserves room for it.
    settings_page().save_failed = save_settings() != 0;
}

void set_save_failed(bool failed) { settings_page().save_failed = failed; }

void set_settings_help(const char* text) { settings_page().help_text = text ? text : ""; }

void open_launcher_screen() {
    SettingsPageState& page = settings_page();
    // While a snapshot is held, repeated opens keep it and its counter. close_launcher_screen
    // empties it, so the next open takes a fresh one.
    if (!page.startup_snapshot.empty()) return;
    page.startup_snapshot = take_startup_snapshot();
    page.snapshot_taken_at = settings_open_count();
}

void close_launcher_screen() {
    // Emptying the snapshot is what lets the next open_launcher_screen take a new one.
    settings_page().startup_snapshot.clear();
    abandon_save_import();
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Settings screen
//--------------------------------------------------------------------------------------------------

namespace {

// Width of the side help pane, times the UI scale. The settings content region gives up this much
// on its right.
constexpr float kHelpPaneWidth = 280;

void close_settings(SettingsPageState& page) {
    page.settings_open = false;
    // A target already set by open_destination, such as Mods, is kept, so the home screen
    // refocuses the button that opened the page. With none set, focus returns to Settings.
    page.return_focus = page.return_focus.empty() ? "Settings" : page.return_focus;
}

void handle_settings_shortcuts(SettingsPageState& page) {
    // A key or pad button pressed while one is being bound is the binding, not a shortcut.
    if (pcui::any_popup_open() || ImGui::IsAnyItemActive() || capture_state().mode != kCaptureNone) return;
    if (pcui::cancel_pressed()) {
        close_settings(page);
        return;
    }
    // Passing false means a held shoulder button steps once and does not repeat. category_changed
    // makes the tab bar select the new tab on its next draw.
    const int step = ImGui::IsKeyPressed(ImGuiKey_GamepadR1, false)   ? 1
                     : ImGui::IsKeyPressed(ImGuiKey_GamepadL1, false) ? -1
                                                                      : 0;
    if (step != 0) {
        page.category = step_category(page.category, step);
        page.category_changed = true;
    }
}

void draw_back_and_heading(SettingsPageState& page, float width, float height, float s) {
    // At s = 1.5 the window counts as short below 750 pixels. The Back label then shortens and the
    // heading is left out; above 650 scaled pixels of width, the heading shares Back's line.
    const bool short_window = height < 500 * s;
    if (pcui::script_button(short_window ? "< Back" : "< Back to launcher", "Back")) close_settings(page);
    if (short_window) return;
    if (width > 650 * s) ImGui::SameLine();
    pcui::heading_text("SETTINGS", 24);
}

void draw_category_selector(SettingsPageState& page, float s) {
    // Below 680 scaled pixels of free width, categories show as a combo and not as tabs. Both
    // paths clear category_changed, so a forced selection lasts one frame.
    if (ImGui::GetContentRegionAvail().x < 680 * s) {
        ImGui::SetNextItemWidth(-FLT_MIN);
        if (ImGui::BeginCombo("##category", settings_category(page.category).title)) {
            for (int c = 0; c < kCategoryCount; ++c) {
                if (!category_available(c)) continue;
                if (ImGui::Selectable(settings_category(c).title, c == page.category)) page.category = c;
            }
            ImGui::EndCombo();
        }
        pcui::register_script_target("Category");
        page.category_changed = false;
        return;
    }
    if (ImGui::BeginTabBar("categories")) {
        for (int c = 0; c < kCategoryCount; ++c) {
            if (!category_available(c)) continue;
            // The tab is forced only when category_changed is set. Otherwise the tab that is open
            // writes page.category, so a click on a tab wins.
            const bool select = page.category_changed && c == page.category;
            const SettingsPage& row = settings_category(c);
            const bool open = ImGui::BeginTabItem(row.title, nullptr, select ? ImGuiTabItemFlags_SetSelected : 0);
            pcui::register_script_target(row.script_id);
            if (open) {
                if (!page.category_changed) page.category = c;
                ImGui::EndTabItem();
            }
        }
        ImGui::EndTabBar();
    }
    page.category_changed = false;
}

void draw_help_pane(const SettingsPageState& page) {
    ImGui::BeginChild("context help", ImVec2(0, 0), ImGuiChildFlags_Borders);
    pcui::heading_text("ABOUT THIS OPTION", 18);
    pcui::wrapped_text(page.help_text.empty()
                           ? "Focus or hover a setting to see what it does. Changes save as you make them."
                           : page.help_text.c_str());
    ImGui::Spacing();
    ImGui::PushStyleColor(ImGuiCol_Text, pcui::kGold);
    pcui::wrapped_text("Startup changes apply on Play.");
    ImGui::PopStyleColor();
    ImGui::EndChild();
}

void draw_help_button(const SettingsPageState& page, float s) {
    constexpr const char* kTitle = "Option help";
    if (pcui::script_button("About the selected option", "settings.help")) ImGui::OpenPopup(kTitle);
    pcui::limit_next_popup(500 * s, 300 * s);
    if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::BeginChild("help text", ImVec2(440 * s, 160 * s));
    pcui::wrapped_text(page.help_text.empty() ? "Focus an option to see its explanation here."
                                              : page.help_text.c_str());
    ImGui::EndChild();
    // Either Done or the cancel input closes the modal.
    if (pcui::script_button("Done", "settings.help.done") || pcui::cancel_pressed()) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
}

void draw_settings_screen(pcui::frame_request& request, float width, float height) {
    SettingsPageState& page = settings_page();
    const float s = pcui::ui_scale();
    // Shortcuts run before the open check, so a cancel in this frame closes the page and the body
    // below is skipped.
    handle_settings_shortcuts(page);
    if (!page.settings_open) return;
    // An unavailable category falls back to Graphics, so the content below draws Graphics in its
    // place.
    if (!category_available(page.category)) page.category = kCategoryGraphics;

    draw_back_and_heading(page, width, height, s);
    draw_category_selector(page, s);
    // The side pane needs 900 scaled pixels left after the selector. Narrower windows get a button
    // that opens the help as a modal.
    const bool help_pane = ImGui::GetContentRegionAvail().x >= 900 * s;
    if (!help_pane) draw_help_button(page, s);

    // Each category has a content region of its own, so it keeps its own scroll position instead of
    // opening where the previous category was left.
    const ImVec2 content(help_pane ? -kHelpPaneWidth * s : 0.0f, 0.0f);
    ImGui::PushID(page.category);
    ImGui::BeginChild("settings content", content);
    settings_category(page.category).draw(request);
    ImGui::EndChild();
    ImGui::PopID();
    if (help_pane) {
        ImGui::SameLine();
        draw_help_pane(page);
    }
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Footer
//--------------------------------------------------------------------------------------------------

constexpr float kPlayFontSize = 26;
// Height of Quit, Play and the Steam button, times the UI scale. footer_height reserves it.
constexpr float kPlayHeight = 50;
constexpr float kPlayWidth = 200;

// The footer's message line: the save banner, the last action (two lines), or the startup summary
// or saved note of a tall enough window.
float footer_message_height(const SettingsPageState& page, float height, float s) {
    const float spacing = ImGui::GetStyle().ItemSpacing.y;
    // The cases are checked in the same order as in draw_footer_message (banner, then last action,
    // then tall-window note), so the space reserved matches what is drawn.
    if (page.save_failed) return ImGui::GetFrameHeight() + spacing;
    if (!pcui::last_action().empty()) return 2 * ImGui::GetTextLineHeight() + spacing;
    if (height >= 600 * s) return ImGui::GetTextLineHeightWithSpacing();
    return 0;
}

float footer_height(const SettingsPageState& page, float height, float s) {
    const ImGuiStyle& style = ImGui::GetStyle();
    // With s = 1, no failure, no last action, height 700 and style spacing 4 and padding 8, the
    // result is one line with spacing + 50 + 8 + 8.
    return footer_message_height(page, height, s) + kPlayHeight * s + 2 * style.ItemSpacing.y + style.WindowPadding.y;
}

void draw_footer_message(SettingsPageState& page, float height, float s) {
    if (page.save_failed) {
        const std::string& held_back = settings_save_problem();
        // A nonempty settings_save_problem replaces the generic text. Retry runs save_after_change
        // again, which clears or keeps the banner.
        ImGui::TextColored(pcui::kGold, "%s", held_back.empty() ? "Could not save settings." : held_back.c_str());
        ImGui::SameLine();
        if (pcui::script_small_button("Retry save", "settings.retry-save")) save_after_change();
        return;
    }
    if (!pcui::last_action().empty()) {
        ImGui::BeginChild("last action", ImVec2(0, 2 * ImGui::GetTextLineHeight()));
        pcui::wrapped_text(pcui::last_action().c_str());
        ImGui::EndChild();
        return;
    }
    // Short windows show no summary. The status in draw_footer then says Saved or Not saved
    // instead.
    if (height < 600 * s) return;
    const std::string changes = startup_changes(page.startup_snapshot);
    if (!changes.empty())
        ImGui::TextWrapped("%s: %s", "Applies on Play", changes.c_str());
    else
        ImGui::TextDisabled("Saved as you change / startup options apply on Play");
}

void draw_footer(pcui::frame_request& request, float height, float s) {
    SettingsPageState& page = settings_page();
    ImGui::Separator();
    draw_footer_message(page, height, s);

    // Quit is a close request: work that must not be cut off is asked to stop and the window stays.
    if (pcui::script_button("Quit", nullptr, ImVec2(0, kPlayHeight * s)) && window_may_close(activities()))
        request.quit = true;
    ImGui::SameLine();
    // The button is disabled while play_blocked returns a reason, and the !blocked test also keeps
    // a press from setting play.
    const bool blocked = play_blocked() != nullptr;
    ImGui::BeginDisabled(blocked);
    if (pcui::script_primary_button("PLAY", "Play", ImVec2(kPlayWidth * s, kPlayHeight * s), kPlayFontSize) && !blocked)
        request.play = true;
    ImGui::EndDisabled();
    // The Steam button is drawn only for an installed game and a positive button width.
    if (install_state().installed && steam_button_width() > 0) {
        ImGui::SameLine();
        draw_steam_button(kPlayHeight * s);
    }

    // Compact means under 600 scaled pixels with no last action. There the long hint gives way to
    // the short save status.
    const bool compact = height < 600 * s && pcui::last_action().empty();
    const char* status =
        compact ? (page.save_failed ? "Not saved" : "Saved") : "Navigate with mouse, keyboard, or controller.";
    ImGui::SameLine();
    // The status is drawn only when it fits beside the buttons, centred on the row: with s = 1 and
    // a 16-pixel line it moves down (50 - 16) / 2 = 17. Otherwise NewLine ends the row.
    if (ImGui::CalcTextSize(status).x <= ImGui::GetContentRegionAvail().x) {
        ImGui::SetCursorPosY(ImGui::GetCursorPosY() + (kPlayHeight * s - ImGui::GetTextLineHeight()) / 2);
        ImGui::TextDisabled("%s", status);
    } else {
        ImGui::NewLine();
    }
}

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] The shell
//--------------------------------------------------------------------------------------------------

namespace {

// What a home destination opens.
void open_destination(SettingsPageState& page, int code) {
    // Settings has category -1 and keeps the last category shown; every other destination forces
    // its own category.
    static const struct {
        int code;
        int category;
        const char* id;
    } kOpens[] = {
        {kHomeSettings, -1, "Settings"},    {kHomeControls, kCategoryControls, "Configure"},
        {kHomeMods, kCategoryMods, "Mods"}, {kHomeSongs, kCategorySongs, "Songs"},
        {kHomeHelp, kCategoryHelp, "Help"},
    };
    // A code no row lists, kHomeNone included, leaves the page as it was.
    for (const auto& o : kOpens) {
        if (o.code != code) continue;
        if (o.category >= 0) {
            page.category = o.category;
            page.category_changed = true;
        }
        page.return_focus = o.id;
        page.settings_open = true;
    }
}

}  // namespace

void draw_launcher_screen(pcui::frame_request& request, float width, float height) {
    SettingsPageState& page = settings_page();
    // Steps run in order: refresh the snapshot, then draw the header and the update panel. Next
    // comes a page child sized to leave footer_height, then the footer, which draws from the same
    // page state.
    refresh_startup_snapshot(page.startup_snapshot, page.snapshot_taken_at);
    const float s = pcui::ui_scale();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImVec2 spacing = ImGui::GetStyle().ItemSpacing;
    // Short windows cap vertical spacing at 8 scaled pixels. With s = 1 and height 200, a spacing
    // of 10 becomes 8.
    if (height < kShortWindowHeight * s) spacing.y = std::min(spacing.y, 8 * s);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, spacing);
    ImGui::Begin("##launcher", nullptr, flags);

    draw_header(width, height);
    draw_update_panel(request);
    ImGui::BeginChild("page", ImVec2(0, -footer_height(page, height, s)));
    const ImVec2 region = ImGui::GetContentRegionAvail();
    if (page.settings_open) {
        draw_settings_screen(request, width, height);
    } else {
        // The focus is copied and then cleared, so draw_home gets it for one frame only.
        const std::string focus = page.return_focus;
        page.return_focus.clear();
        open_destination(page, draw_home(focus, region.x, region.y));
    }
    ImGui::EndChild();
    draw_footer(request, height, s);

    ImGui::End();
    ImGui::PopStyleVar();
    // play_blocked is asked again after the whole frame has drawn, and a Play request from earlier
    // in the frame is dropped if a block now shows.
    if (request.play && play_blocked()) request.play = false;
}

}  // namespace app
