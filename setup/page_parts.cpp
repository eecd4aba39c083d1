/*
 * Shared page helpers: a back shortcut (Escape or the gamepad's right face button) that is ignored
 * while a popup or text input is active, and red wrapped error text that skips null or empty
 * strings.
 */
#include "setup/page_parts.h"

#include "imgui.h"

namespace app {

bool back_shortcut_pressed() {
    if (ImGui::IsPopupOpen("", ImGuiPopupFlags_AnyPopupId | ImGuiPopupFlags_AnyPopupLevel)) return false;
    if (ImGui::GetIO().WantTextInput) return false;
    return ImGui::IsKeyPressed(ImGuiKey_Escape, false) || ImGui::IsKeyPressed(ImGuiKey_GamepadFaceRight, false);
}

void error_text(const char* text) {
    if (!text || !*text) return;
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.4f, 1.0f));
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

}  // namespace app
