// The Steam button and its dialog "Add to Steam##ask".
#include <string>

#include "imgui.h"
#include "steam/pages/steam_pages.h"
#include "steam/steam.h"
#include "ui/popups.h"
#include "ui/script.h"
#include "ui/widgets.h"

namespace app {

namespace {

constexpr const char* kDialog = "Add to Steam##ask";

// Confirmations are shown here only for the "add" operation; errors are shown whatever operation
// caused them.
bool dialog_wanted(const SteamState& state) {
    return !state.error_text.empty() || (state.confirm_pending && state.pending_operation == "add");
}

void draw_dialog() {
    const SteamState& state = steam_state();
    // OpenPopup runs only when the dialog is not already open, so it is not reopened on every
    // frame.
    if (dialog_wanted(state) && !ImGui::IsPopupOpen(kDialog)) ImGui::OpenPopup(kDialog);
    // EndPopup is reached only when BeginPopupModal succeeded, which keeps the begin/end calls
    // paired.
    if (!ImGui::BeginPopupModal(kDialog, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 28 * ImGui::GetFontSize());
    if (!state.error_text.empty()) {
        ImGui::TextWrapped("Steam's library was not changed: %s", state.error_text.c_str());
        // Each branch pops the wrap position once, before any buttons are drawn.
        ImGui::PopTextWrapPos();
        if (pcui::script_button("OK", "steam.ok")) {
            clear_steam_error();
            ImGui::CloseCurrentPopup();
        }
    } else if (state.confirm_pending) {
        ImGui::TextWrapped("%s", steam_confirm_text(state).c_str());
        ImGui::PopTextWrapPos();
        bool close = pcui::script_button("Close Steam and continue", "steam.close");
        ImGui::SameLine();
        // Either the Cancel button or the cancel gesture cancels; a press of Close wins over both.
        bool cancel = pcui::script_button("Cancel##steam", "steam.cancel") || pcui::cancel_pressed();
        if (close)
            confirm_steam_operation();
        else if (cancel)
            cancel_steam_operation();
        if (close || cancel) ImGui::CloseCurrentPopup();
    } else {
        // When neither an error nor a confirmation is left, the open popup closes itself.
        ImGui::PopTextWrapPos();
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

}  // namespace

float steam_button_width() {
    want_steam_status();
    SteamButtonView view = steam_button_view(steam_state());
    if (!view.shown) return 0.0f;
    // Example: the padding allows twice FramePadding.x on each side of the width label.
    return ImGui::CalcTextSize(view.width_label).x + 4 * ImGui::GetStyle().FramePadding.x;
}

void draw_steam_button(float height) {
    // steam_button_width is called first because it also asks for the status run.
    float width = steam_button_width();
    SteamButtonView view = steam_button_view(steam_state());
    if (view.shown) {
        ImGui::BeginDisabled(view.disabled);
        std::string label = std::string(view.label) + "##steam";
        bool pressed = pcui::script_button(label.c_str(), "home.steam", ImVec2(width, height));
        ImGui::EndDisabled();
        if (!view.tooltip.empty()) ImGui::SetItemTooltip("%s", view.tooltip.c_str());
        // Pressing the button starts "add" only when the view says so; otherwise it only shows
        // state.
        if (pressed && view.starts_add) request_steam_operation("add");
    }
    draw_dialog();
}

}  // namespace app
