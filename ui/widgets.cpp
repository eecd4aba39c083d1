/*
 * Holds the helpers that every launcher page shares. It keeps the last-action message as module
 * state: the clipboard and desktop-open helpers write it, and the footer reads it. It also draws
 * the full-window page frame, the heading font and the gold button. The script_ wrappers draw an
 * ordinary widget and then call register_script_target at once, so the automation script can
 * associate the id with the item that was just submitted. Calling other widgets in between would
 * break that link.
 */
#include "ui/widgets.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <SDL3/SDL.h>

#include "app/entry.h"
#include "app/process.h"
#include "ui/palette.h"
#include "ui/script.h"
#include "ui/theme.h"

namespace pcui {

//--------------------------------------------------------------------------------------------------
// [SECTION] Last action
//--------------------------------------------------------------------------------------------------

namespace {
// A single message: each set replaces the previous one, and clear empties it.
std::string g_last_action;
}  // namespace

const std::string& last_action() { return g_last_action; }
void set_last_action(const std::string& message) { g_last_action = message; }
void clear_last_action() { g_last_action.clear(); }

//--------------------------------------------------------------------------------------------------
// [SECTION] Clipboard and desktop opener
//--------------------------------------------------------------------------------------------------

namespace {

// Runs on the main thread, takes ownership of the heap string, and frees it after the copy whether
// or not the copy succeeded.
void SDLCALL set_clipboard_on_main_thread(void* userdata) {
    std::string* text = static_cast<std::string*>(userdata);
    if (!SDL_SetClipboardText(text->c_str())) std::fprintf(stderr, "[UI] Clipboard copy failed: %s\n", SDL_GetError());
    delete text;
}

}  // namespace

void copy_to_clipboard(const std::string& text) {
    // The text is copied to the heap because the main-thread call is not awaited (false), so the
    // caller's string may be gone before it runs. On success the callback owns the copy; on
    // failure it is deleted here.
    auto* queued = new std::string(text);
    if (SDL_RunOnMainThread(set_clipboard_on_main_thread, queued, false)) {
        // The message only says the copy was requested, because the outcome is known later on the
        // main thread and a failure there goes only to stderr.
        set_last_action("Copy requested.");
    } else {
        delete queued;
        set_last_action("Could not access the system clipboard.");
    }
}

// The checks run in order: an empty target first, then a missing one, then the result of the
// opener.
std::string open_message(const std::string& target, bool exists, bool started) {
    if (target.empty()) return "No path is available for this run.";
    if (!exists) return "Path is unavailable: " + target + ". Use Copy path in Maintenance.";
    if (started) return "Requested opening: " + target;
    return "Could not open: " + target + ". Use Copy path, or open it in Desktop Mode.";
}

bool open_in_desktop(const std::string& target, bool reveal) {
    // rfind at position 0 tests for the prefix. Web addresses skip the filesystem check, and any
    // other non-empty target must exist.
    const bool web = target.rfind("https://", 0) == 0;
    bool exists = !target.empty();
    if (exists && !web) {
        std::error_code ec;
        // An error while checking also counts as missing.
        exists = std::filesystem::exists(target, ec) && !ec;
    }
    if (!exists) {
        set_last_action(open_message(target, false, false));
        return false;
    }
    std::string opened = target;
    // For example, revealing "/a/b/file.txt" opens "/a/b", while the message still names the file.
    if (reveal) opened = std::filesystem::path(target).parent_path().string();
    // The spawn result becomes the return value and picks between the "Requested opening" and
    // "Could not open" messages.
    const bool started = spawn_detached("xdg-open", {"xdg-open", opened});
    set_last_action(open_message(target, true, started));
    return started;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Page frame
//--------------------------------------------------------------------------------------------------

float app_page_footer_height(float height) {
    const float button = ImGui::GetFrameHeight();
    // The footer gets the smaller of 2.6 button heights and 30% of the window. For example, with a
    // frame height of 40: a 600-high window gives min(104, 180) = 104, and a 300-high window gives
    // 90.
    return std::min(2.6f * button, 0.3f * height);
}

void begin_app_page(const char* title, float width, float height) {
    // Position and size are set every frame, so the window always covers the client area as it is
    // resized.
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(width, height));
    const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                   ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoBringToFrontOnFocus;
    ImGui::Begin("##app", nullptr, flags);
    ImGui::TextUnformatted("TARVO RECOMPILED");
    ImGui::SameLine();
    ImGui::TextDisabled("/ v%s", app::app_version);
    ImGui::Separator();
    heading_text(title, 24.0f);
    // A negative height leaves that many points below the child for the footer. The caller closes
    // the child, then the window.
    ImGui::BeginChild("app body", ImVec2(0, -app_page_footer_height(height)));
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Text and buttons
//--------------------------------------------------------------------------------------------------

void heading_text(const char* text, float size) {
    ImGui::PushFont(fonts().heading, size);
    ImGui::TextUnformatted(text);
    ImGui::PopFont();
}

bool bold_button(const char* label, const ImVec2& size) {
    // A size of 0 keeps the current font size and changes only the face.
    ImGui::PushFont(fonts().bold, 0.0f);
    const bool pressed = ImGui::Button(label, size);
    ImGui::PopFont();
    return pressed;
}

bool primary_button(const char* label, const ImVec2& size, float font_size) {
    // Four colours are pushed here, matching PopStyleColor(4) below; adding a push means changing
    // that count too.
    ImGui::PushStyleColor(ImGuiCol_Button, kGold);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, kGoldHovered);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, kGoldActive);
    ImGui::PushStyleColor(ImGuiCol_Text, kGoldLabel);
    ImGui::PushFont(fonts().heading, font_size);
    ImVec2 button = size;
    // Only a positive width is raised, to the label plus both frame paddings plus one font size.
    // For example, a label 100 wide with padding 12 and font 22 needs 146, so a request of 120
    // becomes 146, while 200 stays. Passing true hides text after "##" from the measurement.
    if (button.x > 0) {
        const float label_width = ImGui::CalcTextSize(label, nullptr, true).x;
        button.x = std::max(button.x, label_width + 2 * ImGui::GetStyle().FramePadding.x + ImGui::GetFontSize());
    }
    const bool pressed = ImGui::Button(label, button);
    ImGui::PopFont();
    ImGui::PopStyleColor(4);
    return pressed;
}

bool script_button(const char* label, const char* script_id, const ImVec2& size) {
    const bool pressed = ImGui::Button(label, size);
    // A null id falls back to the label as the script name.
    register_script_target(script_id ? script_id : label);
    return pressed;
}

bool script_small_button(const char* label, const char* script_id) {
    const bool pressed = ImGui::SmallButton(label);
    register_script_target(script_id);
    return pressed;
}

bool script_primary_button(const char* label, const char* script_id, const ImVec2& size, float font_size) {
    const bool pressed = primary_button(label, size, font_size);
    register_script_target(script_id);
    return pressed;
}

bool script_checkbox(const char* label, bool* value, const char* script_id) {
    const bool changed = ImGui::Checkbox(label, value);
    register_script_target(script_id);
    return changed;
}

bool script_radio_button(const char* label, bool active, const char* script_id) {
    const bool pressed = ImGui::RadioButton(label, active);
    register_script_target(script_id);
    return pressed;
}

bool script_selectable(const char* label, bool selected, const char* script_id) {
    const bool pressed = ImGui::Selectable(label, selected);
    register_script_target(script_id);
    return pressed;
}

bool cancel_pressed() {
    // Passing false for repeat means a held key counts only in the frame it goes down.
    return ImGui::IsKeyPressed(ImGuiKey_Escape, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false);
}

bool collapsing_header(const char* label, const char* script_id) {
    const bool open = ImGui::CollapsingHeader(label);
    if (script_id) register_script_target(script_id);
    return open;
}

void note_text(const char* text) {
    // The disabled text colour is pushed as the text colour, so the note follows the theme.
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    wrapped_text(text);
    ImGui::PopStyleColor();
}

void section_heading(const char* text) { ImGui::SeparatorText(text); }

void wrapped_text(const char* text, float width) {
    // The wrap position is in window coordinates, so the cursor's x is added. For example, a
    // cursor at 22 with width 300 wraps at 322, while 0 wraps at the region's edge.
    const float wrap = width > 0 ? ImGui::GetCursorPosX() + width : 0.0f;
    ImGui::PushTextWrapPos(wrap);
    ImGui::TextUnformatted(text);
    ImGui::PopTextWrapPos();
}

}  // namespace pcui
