/*
 * Shared helpers for full-window pages: error_text wraps text in the error colour, skipping null
 * or empty input.
 */
#include "ui/page_parts.h"

#include "imgui.h"
#include "ui/palette.h"
#include "ui/popups.h"
#include "ui/widgets.h"

namespace app {

void error_text(const char* text) {
    if (!text || !*text) return;
    ImGui::PushStyleColor(ImGuiCol_Text, pcui::kError);
    ImGui::TextWrapped("%s", text);
    ImGui::PopStyleColor();
}

}  // namespace app
