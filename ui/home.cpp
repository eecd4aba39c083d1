// home.cpp: the home screen.
//
// Index
// [SECTION] The last game error
// [SECTION] Header
// [SECTION] Hero and title art
// [SECTION] Home tasks and destinations

#include "ui/home.h"

#include <algorithm>
#include <fstream>
#include <system_error>

#include "app/entry.h"
#include "app/locations.h"
#include "app/records.h"
#include "imgui.h"
#include "input/hub.h"
#include "mods/helper.h"
#include "settings/pages/settings_pages.h"
#include "ui/activity_table.h"
#include "ui/palette.h"
#include "ui/script.h"
#include "ui/settings_categories.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace app {

namespace fs = std::filesystem;

//--------------------------------------------------------------------------------------------------
// [SECTION] The last game error
//--------------------------------------------------------------------------------------------------

namespace {
// Error files larger than this are not shown at all.
constexpr uintmax_t kLastErrorMaxBytes = 8192;
}  // namespace

// Reads the file once per state and caches the result, including an empty one. Dismissing deletes
// the file, clears the text and marks it loaded, so the file is not read again. The returned
// reference lives as long as `state`.
const std::string& read_last_game_error(LastGameError& state, const fs::path& file, bool dismiss) {
    if (dismiss) {
        std::error_code ec;
        fs::remove(file, ec);
        state.loaded = true;
        state.text.clear();
        return state.text;
    }
    if (state.loaded) return state.text;
    state.loaded = true;
    std::error_code ec;
    // A path that is not a regular file, is over the cap, or whose size cannot be read leaves the
    // text empty.
    if (!fs::is_regular_file(file, ec) || fs::file_size(file, ec) > kLastErrorMaxBytes || ec) return state.text;
    std::ifstream in(file, std::ios::binary);
    // The buffer is one byte larger than the cap, so a file that grew past 8192 bytes reads 8193
    // and is rejected below.
    std::string text(kLastErrorMaxBytes + 1, '\0');
    in.read(text.data(), std::streamsize(text.size()));
    text.resize(size_t(in.gcount()));
    if (text.size() > kLastErrorMaxBytes) return state.text;  // grew since it was measured
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    state.text = std::move(text);
    return state.text;
}

const std::string& last_game_error(bool dismiss) {
    // A function-local state, so the file is read at most once per process until it is dismissed.
    static LastGameError state;
    return read_last_game_error(state, game_path(GamePath::data) / data_entry::last_error, dismiss);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Header
//--------------------------------------------------------------------------------------------------

void draw_header(float width, float height) {
    // Windows shorter than the scaled short-window height get the short product name.
    const char* product = height < kShortWindowHeight * pcui::ui_scale() ? "TARVO" : "TARVO RECOMPILED";
    ImGui::TextUnformatted(product);
    char version[64];
    std::snprintf(version, sizeof version, "/ v%s", app_version);
    const float needed =
        ImGui::CalcTextSize(product).x + ImGui::GetStyle().ItemSpacing.x + ImGui::CalcTextSize(version).x;
    // The version shares the line only when both texts plus item spacing fit between the two
    // window paddings. Otherwise it wraps to its own line.
    if (needed <= width - 2 * ImGui::GetStyle().WindowPadding.x) ImGui::SameLine();
    ImGui::TextDisabled("%s", version);
    ImGui::Separator();
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Hero and title art
//--------------------------------------------------------------------------------------------------

namespace {

// Bricks are 118 × 46 points scaled, and odd rows start half a brick (59) further left so the
// joints alternate. The clip rect cuts off bricks that overhang the area.
void draw_brick_wall(ImDrawList* draw, ImVec2 min, ImVec2 max, float s) {
    const float brick_w = 118 * s, brick_h = 46 * s, shift = 59 * s;
    const ImU32 outline = IM_COL32(115, 106, 80, 22);
    draw->PushClipRect(min, max, true);
    int row = 0;
    for (float y = min.y; y < max.y; y += brick_h, ++row) {
        for (float x = min.x - (row % 2 ? shift : 0); x < max.x; x += brick_w)
            draw->AddRect(ImVec2(x, y), ImVec2(x + brick_w, y + brick_h), outline);
    }
    draw->PopClipRect();
}

// Text at `pos` in `font` at `px` pixels on screen.
void draw_text_px(ImDrawList* draw, ImFont* font, float px, ImVec2 pos, ImU32 colour, const char* text) {
    draw->AddText(font, px, pos, colour, text);
}

void draw_title_art(ImVec2 box_min, float w, float h, float s) {
    ImDrawList* draw = ImGui::GetWindowDrawList();
    const pcui::Fonts& f = pcui::fonts();
    const ImU32 ink = IM_COL32(233, 223, 200, 255);
    const ImVec2 box_max(box_min.x + w, box_min.y + h);

    // Nine short strokes across the bottom, of three alternating heights.
    const float stroke_heights[3] = {14 * s, 22 * s, 18 * s};
    // Ten equal steps put nine strokes at one through nine tenths of the width, leaving a tenth of
    // the width empty at each edge.
    const float step = w / 10.0f;
    for (int i = 0; i < 9; ++i) {
        const float x = box_min.x + step * float(i + 1);
        draw->AddLine(ImVec2(x, box_max.y - stroke_heights[i % 3]), ImVec2(x, box_max.y), ink, 2 * s);
    }
    draw->AddRect(ImVec2(box_min.x + 4 * s, box_min.y), ImVec2(box_max.x - 4 * s, box_max.y - 30 * s), ink, 0, 0,
                  1.5f * s);

    const float word_px = 25 * s;
    const ImVec2 word_pos(box_min.x + 18 * s, box_min.y + 18 * s);
    draw_text_px(draw, f.heading, word_px, word_pos, ink, "TARVO");
    const float word_w = f.heading->CalcTextSizeA(word_px, FLT_MAX, 0, "TARVO").x;
    const float bar_y = word_pos.y + word_px + 4 * s;
    draw->AddRectFilled(ImVec2(word_pos.x, bar_y), ImVec2(word_pos.x + word_w, bar_y + 3 * s), ink);

    // The subtitle takes the smallest of three limits, floored at 1 pixel. For example, with s =
    // 1, h = 290 and w = 300 the limits are 71.5, 81.2 and 70, so it is drawn at 70.
    const float subtitle_px = std::max(1.0f, std::min({(h - 122 * s) / 2.35f, (w - 36 * s) / 3.25f, 70 * s}));
    draw_text_px(draw, f.heading, subtitle_px, ImVec2(box_min.x + 18 * s, bar_y + 12 * s), ink, "KELMAR");

    // This line stays at 11 pixels at every UI scale.
    draw_text_px(draw, f.regular, 11, ImVec2(box_min.x + 18 * s, box_max.y - 42 * s), ink, "THE STREETS ARE WAITING.");
}

void draw_hero(float width, float height, float s) {
    ImGui::BeginChild("hero", ImVec2(width, height), ImGuiChildFlags_None,
                      ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse);
    const ImVec2 min = ImGui::GetWindowPos();
    const ImVec2 max(min.x + ImGui::GetWindowWidth(), min.y + ImGui::GetWindowHeight());
    draw_brick_wall(ImGui::GetWindowDrawList(), min, max, s);
    pcui::wrapped_text("DUNMERE / 2004 / RECOMPILED");
    // The art starts 45 scaled points below the caption. It is 290 scaled points tall and 10
    // scaled points narrower than the space left.
    const ImVec2 box(ImGui::GetCursorScreenPos().x, ImGui::GetCursorScreenPos().y + 45 * s);
    draw_title_art(box, ImGui::GetContentRegionAvail().x - 10 * s, 290 * s, s);
    ImGui::EndChild();
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Home tasks and destinations
//--------------------------------------------------------------------------------------------------

struct Destination {
    const char* label;
    const char* id;
    int code;
    int category;  // the settings category it opens (-1: the one shown last)
};

// Two columns place these as Settings and Controls, Mods and Songs, then Help alone.
const Destination kDestinations[] = {
    {"Settings", "Settings", kHomeSettings, -1},      {"Controls", "Configure", kHomeControls, kCategoryControls},
    {"Mods##Mods", "Mods", kHomeMods, kCategoryMods}, {"Songs", "Songs", kHomeSongs, kCategorySongs},
    {"Help", "Help", kHomeHelp, kCategoryHelp},
};

void draw_status() {
    pcui::heading_text("READY TO PLAY", 26);
    const InstallState& install = install_state();
    // Shows the installed game's version when known, and the launcher's own version otherwise.
    const std::string version = install.installed && !install.version.empty() ? install.version : app_version;
    ImGui::Text("Game v%s", version.c_str());
    if (const char* reason = play_blocked()) pcui::wrapped_text(reason);

    const std::string& error = last_game_error(false);
    if (!error.empty()) {
        ImGui::TextColored(pcui::kFailure, "The game stopped with an error last time:");
        ImGui::PushTextWrapPos(0.0f);
        ImGui::TextUnformatted(error.data(), error.data() + error.size());
        ImGui::PopTextWrapPos();
        // Dismiss deletes the file and clears the cached text, so the block disappears from the
        // next frame.
        if (pcui::script_small_button("Dismiss", "Dismiss error")) last_game_error(true);
    }
}

int draw_destinations(const std::string& return_focus, float s) {
    int pressed = kHomeNone;
    // When the table cannot begin, nothing is drawn, no button is pressed and EndTable is skipped.
    if (!ImGui::BeginTable("destinations", 2, ImGuiTableFlags_SizingStretchSame)) return pressed;
    for (const auto& d : kDestinations) {
        ImGui::TableNextColumn();
        // Returning from a destination puts keyboard focus back on its button; for example, coming
        // back with "Songs" focuses the Songs button.
        if (return_focus == d.id) ImGui::SetKeyboardFocusHere();
        // Only rows tied to a category can be disabled; Settings, with -1, is always enabled.
        ImGui::BeginDisabled(d.category >= 0 && !category_available(d.category));
        // The part after "##" keeps the button's identity (and focus) when the text changes.
        const char* label =
            d.code == kHomeMods && mod_updates_available() > 0 ? "Mods (Updates Available)##Mods" : d.label;
        // -FLT_MIN stretches the button to the full column width.
        if (pcui::bold_button(label, ImVec2(-FLT_MIN, 44 * s))) pressed = d.code;
        ImGui::EndDisabled();
        pcui::register_script_target(d.id);
        // The Settings button is also reachable by scripts as "Advanced".
        if (d.code == kHomeSettings) pcui::register_script_target("Advanced");
    }
    ImGui::EndTable();
    return pressed;
}

// One "Player %d: %s" line per player with a device or the keyboard.
void draw_players_summary() {
    bool any = false;
    for (int p = 0; p < 4; ++p) {
        char description[96];
        // A player whose description is empty gets no line. Players 0 to 3 are shown as 1 to 4.
        if (player_description(p, description, sizeof description) == 0) continue;
        ImGui::Text("Player %d: %s", p + 1, description);
        any = true;
    }
    if (!any) ImGui::TextUnformatted("No controller connected / keyboard available");
}

}  // namespace

int draw_home(const std::string& return_focus, float width, float height) {
    const float s = pcui::ui_scale();
    // The hero needs at least 950 × 390 scaled points; at scale 1.5 that is 1425 × 585. When
    // shown, it takes 30% of the width and the tasks fill the rest after a 20-point gap.
    const bool hero = width >= 950 * s && height >= 390 * s;
    if (hero) {
        draw_hero(width * 0.3f, height, s);
        ImGui::SameLine(0, 20 * s);
    }
    ImGui::BeginChild("home tasks");
    draw_status();
    const int pressed = draw_destinations(return_focus, s);
    ImGui::Separator();
    draw_quick_graphics();
    ImGui::Separator();
    draw_players_summary();
    ImGui::EndChild();
    return pressed;
}

}  // namespace app
