/*
 * Sizes and centres the launcher's modal popups, closes them on Cancel or cancel_pressed(), and
 * lets page shortcuts defer to open popups and text fields.
 */
#include "ui/popups.h"

#include <algorithm>

#include "imgui.h"
#include "ui/widgets.h"

namespace pcui {

void limit_next_popup(float max_w, float max_h) {
    const ImVec2 display = ImGui::GetIO().DisplaySize;
    // At least one point on each axis keeps the limit valid even on a tiny display.
    const float w = std::max(1.0f, display.x - 24), h = std::max(1.0f, display.y - 24);
    ImGui::SetNextWindowSizeConstraints(ImVec2(0, 0),
                                        ImVec2(max_w > 0 ? std::min(max_w, w) : w, max_h > 0 ? std::min(max_h, h) : h));
    ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
}

bool popup_cancel_button(const char* script_id) {
    ImGui::SameLine();
    const bool cancel = script_button("Cancel", script_id) || cancel_pressed();
    if (cancel) ImGui::CloseCurrentPopup();
    return cancel;
}

// An empty id with both flags matches any popup at any stack level.
bool any_popup_open() { return ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel); }

bool back_shortcut_pressed() { return !any_popup_open() && !ImGui::GetIO().WantTextInput && cancel_pressed(); }

}  // namespace pcui
