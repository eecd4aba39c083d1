// cheats_page.cpp: the Cheats category.
#include <string>
#include <vector>

#include "imgui.h"
#include "settings/catalogue.h"
#include "settings/fighter_list.h"
#include "settings/pages/settings_pages.h"
#include "settings/store.h"
#include "ui/palette.h"
#include "ui/popups.h"
#include "ui/script.h"
#include "ui/setting_row.h"
#include "ui/settings_shell.h"
#include "ui/theme.h"

namespace app {

// A negative id means the cheat is off. An id not in the list, for example because fighter.xml was
// not found, shows as "Fighter 12" so the stored value stays visible.
std::string story_hero_preview(int id, const std::vector<Fighter>& fighters) {
    if (id < 0) return "Off (your own fighter)";
    for (const auto& f : fighters) {
        if (f.id == id) return f.name;
    }
    return "Fighter " + std::to_string(id);
}

namespace {

// The fighter list is read from the game folder the first time the page is drawn.
struct CheatsPageState {
    // Empty when fighter.xml could not be read. It stays empty, because the loaded flag is set
    // either way.
    std::vector<Fighter> fighter_list;
    bool fighter_list_loaded = false;
};

// Draws nothing when the catalogue has no cheats.story_hero entry.
void draw_story_hero(CheatsPageState& page) {
    SettingEntry* entry = settings_find("cheats", "story_hero");
    if (!entry) return;
    // When the environment sets the value, the combo is disabled and shows the effective value,
    // not the stored one.
    const bool locked = entry->source.load() == SettingSource::Environment;
    const int value = locked ? entry->effective_value.load() : entry->stored_value.load();
    const char* label = "Play Story fights as";
    // chosen starts equal to value, so nothing is written unless a selection this frame picks
    // something different.
    int chosen = value;

    ImGui::SetNextItemWidth(14 * ImGui::GetFontSize());
    ImGui::BeginDisabled(locked);
    if (ImGui::BeginCombo(label, story_hero_preview(value, page.fighter_list).c_str())) {
        if (pcui::script_selectable("Off (your own fighter)", value < 0, "cheats.story_hero.off")) chosen = -1;
        for (const auto& f : page.fighter_list) {
            // Pushing the fighter id keeps ImGui item IDs distinct when two fighters share a
            // display name.
            ImGui::PushID(f.id);
            const std::string option_id = "cheats.story_hero." + std::to_string(f.id);
            if (pcui::script_selectable(f.name.c_str(), f.id == value, option_id.c_str())) chosen = f.id;
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    pcui::register_script_target("cheats.story_hero");
    show_row_help(entry->help, label);
    // Saves only when settings_set_int returns 1; any other result leaves the file alone.
    if (chosen != value && settings_set_int("cheats", "story_hero", chosen) == 1) save_after_change();
    if (locked) draw_locked_note(entry->env_name ? entry->env_name : "the environment");
    // The note appears under the combo whenever no fighters were read; the combo then offers only
    // Off.
    if (page.fighter_list.empty())
        pcui::note_text("The fighter list comes from the game's fighter.xml (game/fighter.xml), which was not found.");
}

// While unlock_all is on, one button turns it off at once. While it is off, turning it on needs
// the confirmation modal below.
void draw_unlock_all() {
    constexpr const char* kTitle = "Permanent unlocks";
    const float s = pcui::ui_scale();
    if (settings_get_int("debug", "unlock_all", 0) != 0) {
        ImGui::TextUnformatted("Unlock all is enabled. Turning it off does not undo saved unlocks.");
        if (pcui::script_button("Turn off unlock all", "cheats.unlock_all.off") &&
            settings_set_int("debug", "unlock_all", 0) == 1)
            save_after_change();
        return;
    }
    if (pcui::script_button("Unlock all fighters and venues...", "cheats.unlock_all")) ImGui::OpenPopup(kTitle);
    pcui::limit_next_popup(0, 0);
    // BeginPopupModal returns false while the popup is closed, so on most frames the function ends
    // here.
    if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    pcui::wrapped_text(
        "This can permanently save unlocks to your Story profile. Turning it off will not restore your "
        "previous progress. Back up your saves in Help first.",
        420 * s);
    if (pcui::script_button("Enable permanent unlocks", "cheats.unlock_all.confirm")) {
        // The popup closes after Enable is pressed even when the setting was not changed.
        if (settings_set_int("debug", "unlock_all", 1) == 1) save_after_change();
        ImGui::CloseCurrentPopup();
    }
    pcui::popup_cancel_button("cheats.unlock_all.cancel");
    ImGui::EndPopup();
}

}  // namespace

void draw_cheats_page(pcui::frame_request&) {
    // Static, so the list read on the first draw is reused by every later frame for the rest of
    // the process.
    static CheatsPageState page;
    if (!page.fighter_list_loaded) {
        page.fighter_list = read_fighter_list();
        page.fighter_list_loaded = true;
    }
    pcui::section_heading("Fights");
    draw_setting_rows("cheats", {"infinite_health", "max_deveri", "no_regen", "fighter_size"});
    pcui::note_text(
        "Fight cheats apply as you change them, in every mode, and are never saved into a profile. Max Deveri' fills "
        "the meter five seconds into a fight; start Deveri' as usual. Giant and tiny change only the picture: reach "
        "and collision stay the same.");

    pcui::section_heading("Story fights");
    draw_story_hero(page);
    pcui::note_text(
        "Story fights are played as that fighter, with their look and moves. Cutscenes, the crib and the shops still "
        "show your own fighter. Nothing is saved into your profile.");

    pcui::section_heading("Story profile");
    ImGui::PushStyleColor(ImGuiCol_Text, pcui::kWarning);
    pcui::wrapped_text(
        "These change the Story profile you are playing. Once the game saves, the change is permanent "
        "and cannot be undone. Copy your save folder first (Help, Saves).");
    ImGui::PopStyleColor();
    pcui::wrapped_text("Open the in-game overlay while you play Story to use these.");

    pcui::section_heading("Permanent profile changes");
    draw_unlock_all();
}

}  // namespace app
