// The repair page's Steam section.
#include "imgui.h"
#include "steam/pages/steam_pages.h"
#include "steam/steam.h"
#include "ui/popups.h"
#include "ui/widgets.h"

namespace app {

namespace {

// True when the cancel gesture was used.
bool draw_confirmation(const SteamSectionView& view) {
    pcui::wrapped_text(view.confirm_text.c_str());
    ImGui::BeginDisabled(view.disabled);
    bool close = pcui::script_button("Close Steam and continue", "steam.close");
    ImGui::SameLine();
    bool cancel = pcui::script_button("Cancel##steam", "steam.cancel");
    ImGui::EndDisabled();
    // The key counts only when neither button was pressed and the confirmation is enabled, so one
    // frame never both confirms and cancels.
    bool cancel_key = !close && !cancel && !view.disabled && pcui::back_shortcut_pressed();
    if (close)
        confirm_steam_operation();
    else if (cancel || cancel_key)
        cancel_steam_operation();
    // The key press is returned so the page does not also take it as Back; button clicks are not
    // reported.
    return cancel_key;
}

}  // namespace

bool draw_steam_section() {
    want_steam_status();
    const SteamSectionView view = steam_section_view(steam_state());
    ImGui::SeparatorText("Steam");
    if (!view.only_text.empty()) {
        pcui::wrapped_text(view.only_text.c_str());
        return false;
    }
    pcui::wrapped_text(view.description.c_str());
    // Short-circuit evaluation means the confirmation is drawn only when view.confirm is set.
    bool cancel_key = view.confirm && draw_confirmation(view);
    ImGui::BeginDisabled(view.disabled);
    bool same_line = false;
    auto button = [&](bool shown, const char* label, const char* id, const char* operation) {
        if (!shown) return;
        // SameLine runs only between shown buttons, so the first shown button starts its own row.
        if (same_line) ImGui::SameLine();
        same_line = true;
        if (pcui::script_button(label, id)) request_steam_operation(operation);
    };
    // Updating the shortcut requests the same "add" operation as the Add button.
    button(view.update, "Update the shortcut", "steam.update", "add");
    button(view.remove, "Remove from Steam", "steam.remove", "remove");
    button(view.add, "Add to Steam", "steam.add", "add");
    ImGui::EndDisabled();
    // Progress takes precedence over result, and result over message; only one of them is drawn.
    if (!view.progress.empty())
        ImGui::TextDisabled("%s", view.progress.c_str());
    else if (!view.result.empty())
        pcui::wrapped_text(view.result.c_str());
    else if (!view.message.empty())
        pcui::wrapped_text(view.message.c_str());
    return cancel_key;
}

}  // namespace app
