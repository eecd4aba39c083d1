// experience.cpp: the experience line with its dialog, and the home screen's quick graphics block.
#include <string>

#include "imgui.h"
#include "imgui_internal.h"
#include "mods/pack_list.h"
#include "settings/pages/settings_pages.h"
#include "settings/presets.h"
#include "settings/store.h"
#include "ui/palette.h"
#include "ui/popups.h"
#include "ui/script.h"
#include "ui/setting_row.h"
#include "ui/settings_shell.h"
#include "ui/theme.h"

namespace app {

namespace {

// Dialog state kept across frames: the selected preset and whether the last Apply was refused.
struct ExperienceDialog {
    int choice = kExperienceModern;
    bool refused = false;  // the last Apply was refused by an environment override
};

// Any value other than the two presets, including kExperienceCustom, reads "Custom".
const char* experience_name(int experience) {
    if (experience == kExperienceOriginal) return "Original";
    if (experience == kExperienceModern) return "Modern";
    return "Custom";
}

// The radio buttons only change dialog.choice; nothing is applied until Apply is pressed.
void draw_experience_choices(ExperienceDialog& dialog) {
    const float s = pcui::ui_scale();
    ImGui::BeginChild("preset choices", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY | ImGuiChildFlags_Borders);
    if (pcui::script_radio_button("Modern - recommended", dialog.choice == kExperienceModern, "experience.modern"))
        dialog.choice = kExperienceModern;
    pcui::note_text(
        "Widescreen Auto, 2x (960p), high-quality scaling, mipmaps, 2x anti-aliasing and 16x texture filtering. "
        "Keeps the original scene effects. Upscaled Original Textures and downloadable texture packs are optional.");
    ImGui::Dummy(ImVec2(0, 4 * s));
    if (pcui::script_radio_button("Original", dialog.choice == kExperienceOriginal, "experience.original"))
        dialog.choice = kExperienceOriginal;
    pcui::note_text(
        "4:3, 1x (480p), original textures, mipmaps and 2x anti-aliasing. Keeps the original scene effects.");
    ImGui::EndChild();
}

}  // namespace

void draw_experience() {
    constexpr const char* kTitle = "Choose experience";
    // Static, so the choice and the refused flag survive from frame to frame while the popup is
    // open.
    static ExperienceDialog dialog;
    const float s = pcui::ui_scale();
    // Recomputed every frame, so the label follows changes made on other pages.
    const int current = detect_experience();
    ImGui::AlignTextToFramePadding();
    ImGui::Text("Experience: %s", experience_name(current));
    // The button stays on the text's line only when more than 400 scaled pixels remain; otherwise
    // it goes on the next line.
    if (ImGui::GetContentRegionAvail().x > 400 * s) ImGui::SameLine();
    if (pcui::script_button("Change experience", "experience.change")) {
        // Opening the dialog preselects the current preset; Custom has no radio button and starts
        // on Modern. An earlier refusal is cleared.
        dialog.choice = current == kExperienceOriginal ? kExperienceOriginal : kExperienceModern;
        dialog.refused = false;
        ImGui::OpenPopup(kTitle);
    }

    pcui::limit_next_popup(560 * s, 460 * s);
    if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // Wraps text 520 scaled pixels from the cursor, within the 560 limit set for the popup.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520 * s);
    draw_experience_choices(dialog);
    ImGui::TextUnformatted(
        "Replaces graphics customisations, including brightness and widescreen framing. Keeps your "
        "display mode, window size, bindings, language, saves and installed mods. Original turns "
        "texture mods off; Modern keeps their current state.");
    if (dialog.refused)
        ImGui::TextColored(pcui::kWarning,
                           "A launch environment override locks part of this preset. Remove the "
                           "override before changing experience.");
    ImGui::PopTextWrapPos();
    if (pcui::script_button("Apply experience", "experience.apply")) {
        // A negative result keeps the dialog open with the warning. 0 or 1 closes it, and 1 marks
        // the failed save through set_save_failed.
        const int result = apply_experience(dialog.choice);
        dialog.refused = result < 0;
        if (!dialog.refused) {
            set_save_failed(result == 1);
            ImGui::CloseCurrentPopup();
        }
    }
    pcui::popup_cancel_button("experience.cancel");
    ImGui::EndPopup();
}

void draw_quick_graphics() {
    const float s = pcui::ui_scale();
    draw_experience();
    ImGui::Spacing();
    // Two side-by-side columns need at least 480 scaled pixels; narrower windows stack the two
    // rows.
    const int columns = ImGui::GetContentRegionAvail().x >= 480 * s ? 2 : 1;
    if (ImGui::BeginTable("quick graphics", columns, ImGuiTableFlags_SizingStretchSame)) {
        ImGui::TableNextColumn();
        draw_setting_row(settings_find("display", "fullscreen"), "Display mode", true);
        ImGui::TableNextColumn();
        // Both labels start at the top of the row, not on the first cell's widget baseline.
        ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset = 0;
        draw_setting_row(settings_find("display", "render_scale"), "Graphics quality", true);
        ImGui::EndTable();
    }
    ImGui::TextUnformatted(texture_mods_summary().c_str());
}

}  // namespace app
