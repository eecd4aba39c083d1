// widgets: what every launcher page shares. The per-frame request record, the last-action message,
// the clipboard and desktop openers, the full-window page frame, headings and the accent button.
#pragma once

#include <string>

#include "imgui.h"

namespace pcui {

// What the pages ask of the frame loop in one frame; cleared at the start of every frame.
struct frame_request {
    bool play = false;            // Play: the window closes and the game starts
    bool open_repair = false;     // show the repair page
    bool open_uninstall = false;  // show the uninstall page
    bool quit = false;            // close the launcher
};

// The short feedback line shown in the launcher's footer ("Copy requested.").
const std::string& last_action();
void set_last_action(const std::string& message);
void clear_last_action();

// Asks the main thread to put `text` on the system clipboard, without waiting.
void copy_to_clipboard(const std::string& text);

// Opens `target` (a path, or an "https://" address) with the desktop's opener; with `reveal`, the
// folder that holds it. Reports through the last-action message only.
bool open_in_desktop(const std::string& target, bool reveal);

// The last-action message open_in_desktop leaves for `target` (exists: whether the path exists;
// started: whether the opener started).
std::string open_message(const std::string& target, bool exists, bool started);

// The frame of a full-window page: a window "##app" over the whole client area with the product
// line and the title, then the child region "app body" that leaves room for a footer. The page
// draws its body, calls ImGui::EndChild(), draws its footer and calls ImGui::End().
void begin_app_page(const char* title, float width, float height);

// The room begin_app_page leaves below "app body" for a window `height` high.
float app_page_footer_height(float height);

void heading_text(const char* text, float size);  // heading font at `size` (before UI scale)
bool bold_button(const char* label, const ImVec2& size = ImVec2(0, 0));

// The gold call to action. A positive requested width is raised to fit the label.
bool primary_button(const char* label, const ImVec2& size, float font_size);

// A button that registers `script_id` (its label when null) for the automation script right after
// it is drawn. True when pressed.
bool script_button(const char* label, const char* script_id = nullptr, const ImVec2& size = ImVec2(0, 0));

// The same for a small button, the gold call to action, a checkbox, a radio button and a selectable.
bool script_small_button(const char* label, const char* script_id);
bool script_primary_button(const char* label, const char* script_id, const ImVec2& size, float font_size);
bool script_checkbox(const char* label, bool* value, const char* script_id);
bool script_radio_button(const char* label, bool active, const char* script_id);
bool script_selectable(const char* label, bool selected, const char* script_id);

// Escape or the pad's right face button was pressed this frame: the cancel or back gesture.
bool cancel_pressed();

// A collapsing header that registers `script_id` (when not null); true while open.
bool collapsing_header(const char* label, const char* script_id);

// Secondary text in the disabled colour, wrapped: notes below the rows of a page.
void note_text(const char* text);

// A heading: a text followed by a horizontal rule.
void section_heading(const char* text);

// Text wrapped at `width` points from the cursor (the region's width when 0).
void wrapped_text(const char* text, float width = 0.0f);

}  // namespace pcui
