#include "ui/page_parts.h"

#include "imgui.h"
#include "ui/palette.h"
#include "ui/popups.h"
#include "ui/widgets.h"

namespace app {

bool back_shortcut_pressed() {
    if (pcui::any_popup_open()) return false;
    if (ImGui::GetIO().WantTextInput) return false;
    return pcui::cancel_pressed();
}

void error_text(const char* text) {
    if (!text || !*text) return;
    ImGui::PushStyleColor(ImGuiCol_Text, pcui::kError);
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

}  // namespace app
