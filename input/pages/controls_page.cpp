// controls_page.cpp: the Controls category and the players list.
//
// Index
// [SECTION] Shared pieces
// [SECTION] Controller mapping
// [SECTION] Keyboard and mouse
// [SECTION] Players
// [SECTION] Pad detection

#include "input/pages/controls_page.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <string_view>

#include "imgui.h"
#include "input/capture.h"
#include "input/config.h"
#include "input/hub.h"
#include "input/mapping.h"
#include "settings/catalogue.h"
#include "settings/key_names.h"
#include "settings/store.h"
#include "ui/key_capture.h"
#include "ui/palette.h"
#include "ui/script.h"
#include "ui/setting_row.h"
#include "ui/settings_shell.h"
#include "ui/widgets.h"

namespace app {

namespace {

//--------------------------------------------------------------------------------------------------
// [SECTION] Shared pieces
//--------------------------------------------------------------------------------------------------

const ImU32 kCircleGrey = IM_COL32(150, 150, 150, 255);
const ImU32 kDotOrange = IM_COL32(255, 190, 50, 255);

// The stick circle's radius is 1.6 font heights, a full deflection moves the dot 90 percent of the
// radius, and the dot's radius is 16 percent of it.
constexpr float kCircleFontHeights = 1.6f;
constexpr float kStickReach = 0.9f;
constexpr float kDotRadius = 0.16f;
constexpr int kCircleSegments = 24;

// Milliseconds from SDL's clock; this value is what deliberate_click and detect_pad_control
// compare their timings against.
uint64_t now_ms() { return SDL_GetTicks(); }

// Routed through script_button so the automation script can press the button by its id.
bool button(const char* label, const std::string& id) { return pcui::script_button(label, id.c_str()); }

// True when the click that just pressed "Left click" or "Right click" was meant for it: the second
// click of a double click on "Add" lands there too, since those buttons take Add's place.
bool deliberate_click() {
    // ImGui stores the press time on its own clock in seconds, so the press is converted to SDL
    // ticks as now minus how long ago. Example: GetTime 10.5 and the press at 10.3 give ago 200
    // ms, so with now = 5000 the press is at 4800. A non-positive or oversized ago falls back to
    // now, and capture_click_counts then decides from that time and the click count.
    const ImGuiIO& io = ImGui::GetIO();
    const double ago_ms = (ImGui::GetTime() - io.MouseClickedTime[ImGuiMouseButton_Left]) * 1000.0;
    const uint64_t now = now_ms();
    const uint64_t pressed_ms = ago_ms > 0 && ago_ms < double(now) ? now - uint64_t(ago_ms) : now;
    return capture_click_counts(capture_state(), pressed_ms, io.MouseClickedLastCount[ImGuiMouseButton_Left]);
}

// Resets `count` binding entries of `section` and saves.
void reset_bindings(const char* section, int count) {
    // The gamepad table resets only the digital controls, the keyboard table all of them; a single
    // save follows all the resets.
    for (int c = 0; c < count; ++c) settings_reset(section, kXboxControlNames[c]);
    save_after_change();
}

// The width of a row of buttons with these labels.
float buttons_width(std::initializer_list<const char*> labels) {
    const ImGuiStyle& style = ImGui::GetStyle();
    float width = 0;
    // Each button is its text plus frame padding on both sides, and item spacing is added between
    // neighbours (n - 1 gaps).
    for (const char* label : labels) width += ImGui::CalcTextSize(label).x + 2 * style.FramePadding.x;
    return width + style.ItemSpacing.x * float(labels.size() - 1);
}

// The button column is as wide as its widest row from the start, so buttons do not move when a
// row starts or ends a capture.
void begin_binding_table(const char* id, const char* second_column, float second_weight, float buttons) {
    // The first two columns share the leftover width by weight (1 against, for example, 1.6); the
    // buttons column keeps its fixed width.
    ImGui::BeginTable(id, 3, ImGuiTableFlags_RowBg | ImGuiTableFlags_SizingStretchProp);
    ImGui::TableSetupColumn("Xbox control", ImGuiTableColumnFlags_WidthStretch, 1.0f);
    ImGui::TableSetupColumn(second_column, ImGuiTableColumnFlags_WidthStretch, second_weight);
    ImGui::TableSetupColumn("", ImGuiTableColumnFlags_WidthFixed, buttons);
    ImGui::TableHeadersRow();
}

// Starts a binding table's row for `control` (the caller pops the ID when the row ends): the
// Xbox control's name, then the second column. Returns the row's script id, "<section>.<key>".
std::string begin_binding_row(const char* section, int control) {
    ImGui::TableNextRow();
    // The row's ID scope keeps same-labelled widgets such as "Default" apart between rows.
    ImGui::PushID(control);
    ImGui::TableNextColumn();
    ImGui::AlignTextToFramePadding();
    ImGui::TextUnformatted(kXboxControlDisplayNames[control]);
    ImGui::TableNextColumn();
    // For example "gamepad." followed by the control's key name; buttons append ".detect",
    // ".default" and so on.
    return std::string(section) + "." + kXboxControlNames[control];
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Controller mapping
//--------------------------------------------------------------------------------------------------

void draw_pad_source(int control, const std::string& id) {
    const char* key = kXboxControlNames[control];
    char text[kSettingTextSize];
    // A stored name that does not parse (negative) previews as control 0's name, and no option is
    // marked as current.
    const int current = parse_pad_control_name(settings_get_text("gamepad", key, text, sizeof text, ""));
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##src", pad_control_name(current >= 0 ? current : 0))) {
        for (int p = 0; p < kPadControlCount; ++p) {
            const std::string option_id = id + "." + kPadControlNames[p];
            // Choosing the option already stored saves nothing.
            if (pcui::script_selectable(kPadControlNames[p], p == current, option_id.c_str()) && p != current) {
                settings_set_text("gamepad", key, kPadControlNames[p]);
                save_after_change();
            }
            // Opens the list scrolled to the current choice.
            if (p == current) ImGui::SetItemDefaultFocus();
        }
        ImGui::EndCombo();
    }
    // Registered even while the combo is closed, so a script can find the row.
    pcui::register_script_target(id);
}

void draw_pad_row(int control) {
    const char* key = kXboxControlNames[control];
    const std::string id = begin_binding_row("gamepad", control);
    // While this row is capturing, the prompt and Cancel replace the combo and the buttons; PopID
    // before the early return keeps the ID stack balanced.
    if (capturing(kCapturePad, "gamepad", key)) {
        ImGui::AlignTextToFramePadding();
        ImGui::TextColored(pcui::kWarning, "Press a button on your pad...");
        ImGui::TableNextColumn();
        if (button("Cancel", id + ".cancel")) end_capture(capture_state());
        ImGui::PopID();
        return;
    }
    draw_pad_source(control, id);
    ImGui::TableNextColumn();
    if (button("Detect", id + ".detect")) begin_capture(kCapturePad, "gamepad", key, false);
    ImGui::SameLine();
    if (button("Default", id + ".default")) {
        settings_reset("gamepad", key);
        save_after_change();
    }
    ImGui::PopID();
}

}  // namespace

void draw_controller_mapping() {
    if (!pcui::collapsing_header("Controller mapping", "controls.mapping")) return;
    pcui::wrapped_text(
        "Which physical button acts as each Xbox control. Choose from the list, or press Detect and then the button "
        "on your pad. Names are positional: south is the bottom face button (Xbox A, PlayStation cross), east the "
        "right one, west the left, north the top.");
    if (button("Reset controller bindings", "controls.reset-bindings"))
        reset_bindings("gamepad", kDigitalXboxControlCount);
    // Fixed to the wider of the two layouts (normal and capturing), so the column never changes
    // width.
    begin_binding_table("padmap", "Pad button", 1.6f,
                        std::max(buttons_width({"Detect", "Default"}), buttons_width({"Cancel"})));
    // Only digital controls get a pad row; the keyboard table lists all of them.
    for (int c = 0; c < kDigitalXboxControlCount; ++c) draw_pad_row(c);
    ImGui::EndTable();
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Keyboard and mouse
//--------------------------------------------------------------------------------------------------

namespace {

void draw_key_row(int control) {
    const char* key = kXboxControlNames[control];
    const std::string id = begin_binding_row("keyboard", control);
    ImGui::AlignTextToFramePadding();
    // During a capture, the left and right mouse buttons are the ones that press on-screen
    // buttons, so they get buttons of their own: 1 for left, 2 for right.
    if (capturing(kCaptureKey, "keyboard", key)) {
        ImGui::TextColored(pcui::kWarning, "Press a key, side button or wheel...");
        ImGui::TableNextColumn();
        // The && runs deliberate_click only after a click, so the second click of a double click
        // on Add does not bind the left button.
        if (button("Left click", id + ".left-click") && deliberate_click()) apply_key_and_save(1);
        ImGui::SameLine();
        if (button("Right click", id + ".right-click") && deliberate_click()) apply_key_and_save(2);
        ImGui::SameLine();
        if (button("Cancel", id + ".cancel")) end_capture(capture_state());
        ImGui::PopID();
        return;
    }
    char text[kSettingTextSize];
    settings_get_text("keyboard", key, text, sizeof text, "");
    // An empty stored text is shown as "none".
    ImGui::TextWrapped("%s", text[0] ? text : "none");
    ImGui::TableNextColumn();
    if (button("Add", id + ".add")) begin_capture(kCaptureKey, "keyboard", key, true);
    ImGui::SameLine();
    if (button("Clear", id + ".clear")) {
        // Clear stores the text "none" rather than resetting, which would restore the default
        // keys.
        settings_set_text("keyboard", key, "none");
        save_after_change();
    }
    ImGui::SameLine();
    if (button("Default", id + ".default")) {
        settings_reset("keyboard", key);
        save_after_change();
    }
    ImGui::PopID();
}

// Returns the label of the stored value by walking the null-terminated choices; "" when the
// setting or its choices are missing or the value is out of range.
const char* keyboard_player_choice() {
    const SettingEntry* e = settings_find("input", "keyboard_player");
    if (!e || !e->choices) return "";
    const int stored = e->stored_value.load();
    for (int i = 0; e->choices[i]; ++i)
        if (i == stored) return e->choices[i];
    return "";
}

}  // namespace

void draw_keyboard_and_mouse() {
    if (!pcui::collapsing_header("Keyboard and mouse", "controls.keyboard")) return;
    pcui::wrapped_text(
        "The keys and mouse buttons that press each Xbox control. Each control takes up to four. Press Add, then a "
        "key, a side or middle mouse button or a wheel notch (Esc cancels); the left and right buttons have buttons "
        "of their own while you are adding. F11 and Alt+Enter are full screen and cannot be bound.");
    if (button("Reset all to default", "controls.reset-keys")) reset_bindings("keyboard", kXboxControlCount);
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ImGui::Text("Keyboard and mouse play as: %s", keyboard_player_choice());
    begin_binding_table(
        "keys", "Keys", 1.8f,
        std::max(buttons_width({"Add", "Clear", "Default"}), buttons_width({"Left click", "Right click", "Cancel"})));
    for (int c = 0; c < kXboxControlCount; ++c) draw_key_row(c);
    ImGui::EndTable();
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Players
//--------------------------------------------------------------------------------------------------

namespace {

// x and y are in -1..1. Y is subtracted because screen y grows downward while stick up is
// positive. Example: a 16 px font gives r = 25.6, so full right puts the dot about 23 px right of
// centre. The Dummy reserves the 2r square so SameLine places the next circle beside it.
void draw_stick_circle(float x, float y) {
    const float r = kCircleFontHeights * ImGui::GetFontSize();
    const ImVec2 corner = ImGui::GetCursorScreenPos();
    const ImVec2 centre(corner.x + r, corner.y + r);
    ImDrawList* draw = ImGui::GetWindowDrawList();
    draw->AddCircle(centre, r, kCircleGrey, kCircleSegments);
    draw->AddCircleFilled(ImVec2(centre.x + x * kStickReach * r, centre.y - y * kStickReach * r), kDotRadius * r,
                          kDotOrange);
    ImGui::Dummy(ImVec2(2 * r, 2 * r));
}

void draw_player_pad(int player, const PadMapping& mapping) {
    // The id uses player + 1, for example "players.1.test-rumble".
    const std::string rumble_id = "players." + std::to_string(player + 1) + ".test-rumble";
    if (pcui::script_small_button("Test rumble", rumble_id.c_str())) test_rumble(player);
    RawPadState raw;
    // Without a state only the rumble button is shown.
    if (!player_state(player, raw)) return;
    // Uses the mapping read from settings this frame, so calibration changes show at once.
    const XboxPadState mapped = map_pad(raw, mapping);
    draw_stick_circle(mapped.sticks[kAxisLeftX] / float(kAxisMax), mapped.sticks[kAxisLeftY] / float(kAxisMax));
    ImGui::SameLine();
    draw_stick_circle(mapped.sticks[kAxisRightX] / float(kAxisMax), mapped.sticks[kAxisRightY] / float(kAxisMax));
    char names[128];
    ImGui::Text("what the game sees: %s", active_control_names(mapped, names, sizeof names));
    // Each active control is a script target ("players.1.sees.LS"), so a script can check it.
    const std::string prefix = "players." + std::to_string(player + 1) + ".sees.";
    // Each name ends in a space, so after the last one rest becomes empty and the loop stops.
    // Example: "A LT " registers A and LT; "-" registers nothing.
    for (std::string_view rest = names; !rest.empty() && rest != "-";) {
        const size_t space = rest.find(' ');
        pcui::register_script_target(prefix + std::string(rest.substr(0, space)));
        rest = space == std::string_view::npos ? std::string_view() : rest.substr(space + 1);
    }
}

}  // namespace

void draw_players() {
    pcui::section_heading("Players");
    // Read once per frame and shared by all four rows.
    const PadMapping mapping = read_pad_mapping(false);
    // Four rows are always drawn, whatever the player count.
    for (int p = 0; p < 4; ++p) {
        ImGui::PushID(p);
        char description[96];
        const int kind = player_description(p, description, sizeof description);
        ImGui::Text("Player %d:", p + 1);
        ImGui::SameLine();
        ImGui::TextUnformatted(kind == 0 ? "nothing connected" : description);
        // A keyboard-only player (kind 2) gets no pad readings or rumble button.
        if (kind == 1 || kind == 3) draw_player_pad(p, mapping);
        ImGui::PopID();
    }
    pcui::wrapped_text(
        "Press buttons and push the sticks to check them. The circles show the sticks after the dead "
        "zones below.");
    pcui::section_heading("Who plays");
    draw_setting_rows("input", {"keyboard_player", "rumble"});
    if (pcui::collapsing_header("Stick and trigger calibration", "controls.calibration"))
        draw_setting_rows("gamepad", {"left_deadzone", "right_deadzone", "trigger_threshold", "button_threshold"});
    if (pcui::collapsing_header("Advanced controls", "controls.advanced")) {
        draw_setting_rows("input", {"players"});
        pcui::wrapped_text("0 means Automatic. Reserved slots let controllers join after the game starts.");
        draw_setting_rows("gamepad", {"left_stick", "right_stick"});
        draw_setting_rows("input",
                          {"rumble_floor", "rumble_min_ms", "rumble_on_connect", "hide_cursor", "confine_cursor"});
        draw_reset_category("Reset controls to factory defaults", {"input", "gamepad", "keyboard"});
    }
}

void draw_controls_page(pcui::frame_request&) {
    // Drawn again when the hub reports a change in the players' pads (it wakes the frame loop), so
    // the live readings and pad detection need no frames of their own.
    poll_pad_detection();
    draw_controller_mapping();
    draw_keyboard_and_mouse();
    draw_players();
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Pad detection
//--------------------------------------------------------------------------------------------------

void poll_pad_detection() {
    CaptureState& capture = capture_state();
    // Only pad captures are handled here; key captures are left to the capture code.
    if (capture.mode != kCapturePad) return;
    RawPadState states[4];
    const RawPadState* available[4] = {};
    for (int p = 0; p < 4; ++p)
        if (player_state(p, states[p])) available[p] = &states[p];
    const int control = detect_pad_control(capture, available, now_ms());
    // Saves only when a control was detected (above 0) and applying it did not fail (not
    // negative).
    if (control > 0 && apply_detected_control(capture, control) >= 0) save_after_change();
}

}  // namespace app
