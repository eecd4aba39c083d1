// settings_pages.cpp: the categories the launcher shell draws itself.
//
// Index
// - [SECTION] Experience and quick graphics
// - [SECTION] Graphics
// - [SECTION] Language & access
// - [SECTION] Cheats
// - [SECTION] App preferences
// - [SECTION] Help

#include "ui/settings_pages.h"

#include <cfloat>
#include <cstdio>
#include <string>

#include "app/locations.h"
#include "imgui.h"
#include "imgui_internal.h"
#include "mods/pack_list.h"
#include "saves/pages/save_import_page.h"
#include "ui/home.h"
#include "settings/catalogue.h"
#include "settings/launcher_settings.h"
#include "settings/presets.h"
#include "settings/store.h"
#include "ui/launcher_screen.h"
#include "ui/script.h"
#include "ui/setting_row.h"
#include "ui/theme.h"

namespace app {

namespace {

// This is RGB 255, 191, 51, each normalised to the 0 to 1 range ImGui expects.
const ImVec4 kWarningOrange(255 / 255.0f, 191 / 255.0f, 51 / 255.0f, 1.0f);

// The note is wrapped text drawn in the theme's disabled text colour.
void note(const char* text) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
    pcui::wrapped_text(text);
    ImGui::PopStyleColor();
}

// A collapsing header that registers its script id.
bool collapsing(const char* label, const char* id) {
    // Registering after the header ties the script id to the header item. A null id skips
    // registration.
    const bool open = ImGui::CollapsingHeader(label);
    if (id) pcui::register_script_target(id);
    return open;
}

// ---- [SECTION] Experience and quick graphics ---------------------------------------------------

struct ExperienceDialog {
    // The dialog opens on Modern. `refused` is cleared each time it opens.
    int choice = kExperienceModern;
    bool refused = false;  // the last Apply was refused by an environment override
};

const char* experience_name(int experience) {
    // Any value other than Original or Modern is shown as Custom.
    if (experience == kExperienceOriginal) return "Original";
    if (experience == kExperienceModern) return "Modern";
    return "Custom";
}

void draw_experience_choices(ExperienceDialog& dialog) {
    const float s = pcui::ui_scale();
    // A zero size with AutoResizeY fills the width and grows to fit the two choices.
    ImGui::BeginChild("preset choices", ImVec2(0, 0), ImGuiChildFlags_AutoResizeY | ImGuiChildFlags_Borders);
    if (ImGui::RadioButton("Modern - recommended", dialog.choice == kExperienceModern))
        dialog.choice = kExperienceModern;
    pcui::register_script_target("experience.modern");
    note("Widescreen Auto, 2x (960p), high-quality scaling, mipmaps, 2x anti-aliasing and 16x texture filtering. "
         "Keeps the original scene effects. Upscaled Original Textures and downloadable texture packs are optional.");
    ImGui::Dummy(ImVec2(0, 4 * s));
    if (ImGui::RadioButton("Original", dialog.choice == kExperienceOriginal)) dialog.choice = kExperienceOriginal;
    pcui::register_script_target("experience.original");
    note("4:3, 1x (480p), original textures, mipmaps and 2x anti-aliasing. Keeps the original scene effects.");
    ImGui::EndChild();
}

}  // namespace

void draw_experience() {
    constexpr const char* kTitle = "Choose experience";
    // The dialog is static, so its choice and `refused` flag survive across frames while the popup
    // stays open.
    static ExperienceDialog dialog;
    const float s = pcui::ui_scale();
    const int current = detect_experience();
    ImGui::AlignTextToFramePadding();
    ImGui::Text("Experience: %s", experience_name(current));
    // The button shares the line only when more than 400 scaled px remain; otherwise it drops
    // below.
    if (ImGui::GetContentRegionAvail().x > 400 * s) ImGui::SameLine();
    if (ImGui::Button("Change experience")) {
        // Opening seeds the choice from the current experience, so a Custom setup starts on
        // Modern.
        dialog.choice = current == kExperienceOriginal ? kExperienceOriginal : kExperienceModern;
        dialog.refused = false;
        ImGui::OpenPopup(kTitle);
    }
    pcui::register_script_target("experience.change");

    limit_next_popup(560 * s, 460 * s);
    // The function returns early while the modal is closed, so EndPopup runs only when
    // BeginPopupModal succeeded.
    if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    // The wrap is 520 scaled px from the cursor and covers the choices, the text and the warning.
    // It is popped before the buttons.
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + 520 * s);
    draw_experience_choices(dialog);
    ImGui::TextUnformatted("Replaces graphics customisations, including brightness and widescreen framing. Keeps your "
                           "display mode, window size, bindings, language, saves and installed mods. Original turns "
                           "texture mods off; Modern keeps their current state.");
    if (dialog.refused)
        ImGui::TextColored(kWarningOrange, "A launch environment override locks part of this preset. Remove the "
                                           "override before changing experience.");
    ImGui::PopTextWrapPos();
    if (ImGui::Button("Apply experience")) {
        const int result = apply_experience(dialog.choice);
        // A negative result keeps the dialog open with the override warning. Any other result
        // closes it, and save_failed records whether that result was 1.
        dialog.refused = result < 0;
        if (!dialog.refused) {
            settings_page().save_failed = result == 1;
            ImGui::CloseCurrentPopup();
        }
    }
    pcui::register_script_target("experience.apply");
    popup_cancel_button("experience.cancel");
    ImGui::EndPopup();
}

void draw_quick_graphics() {
    const float s = pcui::ui_scale();
    draw_experience();
    ImGui::Spacing();
    // Two columns are used when at least 480 scaled px are available; otherwise the rows stack.
    const int columns = ImGui::GetContentRegionAvail().x >= 480 * s ? 2 : 1;
    if (ImGui::BeginTable("quick graphics", columns, ImGuiTableFlags_SizingStretchSame)) {
        ImGui::TableNextColumn();
        draw_setting_row(settings_find("display", "fullscreen"), "Display mode", true);
        ImGui::TableNextColumn();
        // Both labels start at the top of the row, not on the first cell's widget baseline.
        ImGui::GetCurrentWindow()->DC.CurrLineTextBaseOffset = 0;
        // This row and the one above are compact, so each puts its label above a full-width widget
        // with no "(on Play)".
        draw_setting_row(settings_find("display", "render_scale"), "Graphics quality", true);
        ImGui::EndTable();
    }
    ImGui::TextUnformatted(texture_mods_summary().c_str());
}

// ---- [SECTION] Graphics ------------------------------------------------------------------------

void draw_graphics_page() {
    draw_experience();
    pcui::section_heading("Graphics and display");
    draw_setting_rows("display", {"fullscreen", "aspect", "render_scale", "brightness"});
    if (collapsing("Image quality", "graphics.quality"))
        draw_setting_rows("display", {"filter", "msaa", "texture_mips", "anisotropy", "vsync"});
    if (collapsing("Original visual effects", "graphics.effects"))
        draw_setting_rows("display", {"vignette", "vignette_strength", "color_tint", "scratches"});
    // The Widescreen framing header appears only when the aspect setting is 2 or more. The &&
    // short-circuits, so otherwise the header is neither drawn nor registered.
    if (settings_get_int("display", "aspect", 0) >= 2 && collapsing("Widescreen framing", "graphics.widescreen")) {
        draw_setting_rows("display", {"widescreen_hud", "widescreen_cutscenes", "widescreen_side_fill"});
        note("Auto chooses 16:9 or 16:10. Wider ratios are experimental. Original framing preserves the game's "
             "cutscene composition.");
    }
    if (collapsing("Advanced graphics", "graphics.advanced")) {
        draw_setting_rows("display", {"window_width", "window_height", "widescreen_fov_cap", "gamma"});
        // This resets only the display section.
        draw_reset_category("Reset graphics to factory defaults", {"display"});
        note("Custom window dimensions do not change internal render resolution. The field-of-view limit only "
             "affects very wide screens.");
    }
}

// ---- [SECTION] Language & access ---------------------------------------------------------------

void draw_language_page() {
    pcui::section_heading("In-game overlay");
    char key[kSettingTextSize];
    // The overlay key is shown as read-only text, not as an editable row.
    ImGui::Text("%s:", setting_label("ui", "overlay_key"));
    ImGui::SameLine();
    ImGui::TextUnformatted(settings_get_text("ui", "overlay_key", key, sizeof key, ""));
    draw_setting_rows("ui", {"overlay_pad"});
    note("The overlay opens and closes with the key above or the pad buttons. A combination joined with + (for "
         "example left_stick_click+right_stick_click) is held for half a second. While it is open the game sees no "
         "input and keeps running.");

    pcui::section_heading("Language and subtitles");
    draw_setting_rows("language", {"game", "story_subtitles", "voice_subtitles", "subtitle_size"});
    char pack[kSettingTextSize];
    // The language-mod note appears only when the pack text is non-empty.
    if (settings_get_text("language", "pack", pack, sizeof pack, "")[0] != '\0')
        note("A language mod is on (Mods page), so the game uses its language; the game language above applies when "
             "no language mod is on.");
    note("French is built into the game: menus and Story subtitles in French, with the voices and menu icons in "
         "English. The game has English subtitles for every Story cutscene but shows them only in the opening one (in "
         "French, in all of them). Choose all cutscenes to see them everywhere; a language mod asks for them itself. "
         "Both apply on the next launch.");

    pcui::section_heading("Appearance");
    draw_setting_rows("ui", {"scale"});
}

// ---- [SECTION] Cheats --------------------------------------------------------------------------

std::string story_hero_preview(int id, const std::vector<Fighter>& fighters) {
    // A negative id means off. An id missing from the list falls back to a number, so 12 gives
    // "Fighter 12".
    if (id < 0) return "Off (your own fighter)";
    for (const auto& f : fighters) {
        if (f.id == id) return f.name;
    }
    return "Fighter " + std::to_string(id);
}

namespace {

void draw_story_hero(SettingsPageState& page) {
    SettingEntry* entry = settings_find("cheats", "story_hero");
    if (!entry) return;
    // This locks the way setting_row_lock does for an overridden entry: the row is disabled and
    // shows the effective value.
    const bool locked = entry->source.load() == SettingSource::Environment;
    const int value = locked ? entry->effective_value.load() : entry->stored_value.load();
    const char* label = "Play Story fights as";
    int chosen = value;

    ImGui::SetNextItemWidth(14 * ImGui::GetFontSize());
    ImGui::BeginDisabled(locked);
    if (ImGui::BeginCombo(label, story_hero_preview(value, page.fighter_list).c_str())) {
        if (ImGui::Selectable("Off (your own fighter)", value < 0)) chosen = -1;
        pcui::register_script_target("cheats.story_hero.off");
        for (const auto& f : page.fighter_list) {
            // Pushing the fighter id keeps selectables with the same name distinct.
            ImGui::PushID(f.id);
            if (ImGui::Selectable(f.name.c_str(), f.id == value)) chosen = f.id;
            ImGui::PopID();
            pcui::register_script_target("cheats.story_hero." + std::to_string(f.id));
        }
        ImGui::EndCombo();
    }
    ImGui::EndDisabled();
    pcui::register_script_target("cheats.story_hero");
    show_row_help(entry->help, label);
    // It writes only when the pick differs, and saves only when the set returns 1.
    if (chosen != value && settings_set_int("cheats", "story_hero", chosen) == 1) save_after_change();
    if (locked) draw_locked_note(entry->env_name ? entry->env_name : "the environment");
    if (page.fighter_list.empty())
        note("The fighter list comes from the game's fighter.xml (game/fighter.xml), which was not found.");
}

void draw_unlock_all() {
    constexpr const char* kTitle = "Permanent unlocks";
    const float s = pcui::ui_scale();
    // While unlock all is on, a single button turns it off without confirmation, and the return
    // skips the modal. Turning it on always goes through the modal.
    if (settings_get_int("debug", "unlock_all", 0) != 0) {
        ImGui::TextUnformatted("Unlock all is enabled. Turning it off does not undo saved unlocks.");
        if (ImGui::Button("Turn off unlock all") && settings_set_int("debug", "unlock_all", 0) == 1) save_after_change();
        pcui::register_script_target("cheats.unlock_all.off");
        return;
    }
    if (ImGui::Button("Unlock all fighters and venues...")) ImGui::OpenPopup(kTitle);
    pcui::register_script_target("cheats.unlock_all");
    limit_next_popup(0, 0);
    if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    pcui::wrapped_text("This can permanently save unlocks to your Story profile. Turning it off will not restore your "
                       "previous progress. Back up your saves in Help first.",
                       420 * s);
    if (ImGui::Button("Enable permanent unlocks")) {
        if (settings_set_int("debug", "unlock_all", 1) == 1) save_after_change();
        // The popup closes even when the set does not return 1.
        ImGui::CloseCurrentPopup();
    }
    pcui::register_script_target("cheats.unlock_all.confirm");
    popup_cancel_button("cheats.unlock_all.cancel");
    ImGui::EndPopup();
}

}  // namespace

void draw_cheats_page() {
    SettingsPageState& page = settings_page();
    // The fighter list is read once and cached in the page state. The flag is set even when the
    // list comes back empty, so a missing file is not re-read every frame.
    if (!page.fighter_list_loaded) {
        page.fighter_list = read_fighter_list();
        page.fighter_list_loaded = true;
    }
    pcui::section_heading("Fights");
    draw_setting_rows("cheats", {"infinite_health", "max_deveri", "no_regen", "fighter_size"});
    note("Fight cheats apply as you change them, in every mode, and are never saved into a profile. Max Deveri' fills "
         "the meter five seconds into a fight; start Deveri' as usual. Giant and tiny change only the picture: reach "
         "and collision stay the same.");

    pcui::section_heading("Story fights");
    draw_story_hero(page);
    note("Story fights are played as that fighter, with their look and moves. Cutscenes, the crib and the shops still "
         "show your own fighter. Nothing is saved into your profile.");

    pcui::section_heading("Story profile");
    ImGui::PushStyleColor(ImGuiCol_Text, kWarningOrange);
    pcui::wrapped_text("These change the Story profile you are playing. Once the game saves, the change is permanent "
                       "and cannot be undone. Copy your save folder first (Help, Saves).");
    ImGui::PopStyleColor();
    pcui::wrapped_text("Open the in-game overlay while you play Story to use these.");

    pcui::section_heading("Permanent profile changes");
    draw_unlock_all();
}

// ---- [SECTION] App preferences -----------------------------------------------------------------

void draw_app_preferences_page() {
    draw_setting_rows("debug", {"skip_intro"});
    note("Skip startup movies and the legal screen; Story cutscenes still play.");
    ImGui::Spacing();
    draw_setting_rows("launcher", {"skip", "check_updates"});
    note("To reopen a skipped launcher, hold Shift or both shoulder buttons at startup, or use --launcher. Steam "
         "shortcuts open the launcher unless you choose to skip it.");
}

// ---- [SECTION] Help ----------------------------------------------------------------------------

namespace {

struct Location {
    const char* name;
    GamePath kind;
};

// Locations are drawn in this order, each under its own heading.
const Location kLocations[] = {
    {"Data", GamePath::data},          {"Saves", GamePath::saves},         {"Mods", GamePath::mods},
    {"Installation", GamePath::installation}, {"Settings file", GamePath::settings_file},
    {"Play logs", GamePath::logs},     {"Game logs", GamePath::game_logs},
};

void draw_locations() {
    // Game logs are skipped when they resolve to the same path as play logs, so one folder is not
    // listed twice.
    const std::string play_logs = game_path(GamePath::logs).string();
    int index = 0;
    for (const auto& location : kLocations) {
        const std::string path = game_path(location.kind).string();
        if (location.kind == GamePath::game_logs && path == play_logs) continue;
        // The running index scopes the IDs, so each location's "Open" and "Copy path" buttons stay
        // distinct.
        ImGui::PushID(index++);
        pcui::section_heading(location.name);
        // The Saves location also gets the save import row, given whether a mod operation is
        // running.
        if (location.kind == GamePath::saves) draw_save_import_row(true, current_play_blockers().mod_operation_running);
        // An empty path is shown as unavailable text; its buttons still act on that empty path.
        pcui::wrapped_text(path.empty() ? "Not available for this run" : path.c_str());
        if (ImGui::Button("Open")) pcui::open_in_desktop(path, location.kind == GamePath::settings_file);
        pcui::register_script_target(std::string("Open ") + location.name);
        ImGui::SameLine();
        if (ImGui::Button("Copy path")) pcui::copy_to_clipboard(path);
        pcui::register_script_target(std::string("Copy ") + location.name);
        ImGui::PopID();
    }
}

void draw_settings_file_block(SettingsPageState& page) {
    constexpr const char* kTitle = "Reset every setting?";
    ImGui::Text("Settings are saved as you change them in: %s", settings_path().c_str());
    if (ImGui::Button("Show settings file")) pcui::open_in_desktop(settings_path(), true);
    pcui::register_script_target("settings.show-file");
    ImGui::SameLine();
    if (ImGui::Button("Reset every setting to default")) page.reset_all_open = true;
    pcui::register_script_target("settings.reset-all");

    // The page flag drives the modal: it is opened from the flag whenever it is not already open.
    // The flag is cleared only by Reset or Cancel.
    if (page.reset_all_open && !ImGui::IsPopupOpen(kTitle)) ImGui::OpenPopup(kTitle);
    limit_next_popup(0, 0);
    if (!ImGui::BeginPopupModal(kTitle, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) return;
    pcui::wrapped_text("Resets graphics, bindings, language, texture selections, cheats, diagnostics and app "
                       "preferences to factory defaults. Does not delete saves or installed mods, and cannot undo "
                       "permanent Story profile edits.",
                       440 * pcui::ui_scale());
    bool close = false;
    if (ImGui::Button("Reset")) {
        // Unlike the per-category reset, this resets every catalogue entry without a section
        // filter, then saves once.
        for (int i = 0; i < settings_count(); ++i) {
            const SettingEntry* e = settings_entry_at(i);
            settings_reset(e->section, e->key);
        }
        save_after_change();
        close = true;
    }
    pcui::register_script_target("settings.reset-all.confirm");
    if (popup_cancel_button("settings.reset-all.cancel")) close = true;
    if (close) {
        page.reset_all_open = false;
        ImGui::CloseCurrentPopup();
    }
    ImGui::EndPopup();
}

void draw_diagnostics() {
    // Everything below is drawn only while the header is expanded.
    if (!collapsing("Developer diagnostics", "help.diagnostics")) return;
    pcui::section_heading("Developer tools");
    pcui::section_heading("Texture authoring");
    draw_setting_rows("textures", {"dump", "dump_limit"});
    note("Source captures go to hd-work/runtime. Turn capture off when finished.");
    pcui::section_heading("Play-test recorder");
    draw_setting_rows("debug", {"record"});
    note("Keeps logs/sessions/<time>/ for every run: each frame's timing, what the game was doing, the sound, and the "
         "last seconds of pictures. The mark key, the mark pad buttons (View and the left stick click held together, "
         "by default) or the button below save a bug bundle of the seconds before it; a crash or a hang saves one by "
         "itself. Bundles hold the game's own pictures and sound: keep them on this computer. Read one with "
         "scripts/bug-bundle.py.");
    // The indent sets the detailed recorder options apart under the recorder row.
    ImGui::Indent();
    draw_setting_rows("debug", {"mark_key", "mark_pad", "record_fps", "record_seconds", "record_audio",
                                "record_game_state", "auto_bundle_hitch_ms", "hang_seconds", "keep_sessions",
                                "record_guest_ram"});
    ImGui::Unindent();
}

}  // namespace

void draw_help_page(pcui::frame_request& request) {
    pcui::section_heading("Repair game");
    pcui::wrapped_text("Repair checks this version's files and rebuilds what is missing; Clean Rebuild builds it again "
                       "from nothing. Your saves and settings are kept.");
    // Only the request flag is set here; the caller of the page acts on it.
    if (ImGui::Button("Repair or rebuild...")) request.open_repair = true;
    pcui::register_script_target("Maintenance");
    draw_locations();
    pcui::section_heading("Files");
    draw_settings_file_block(settings_page());
    draw_diagnostics();
    // The import dialog is drawn once at page level, outside the per-location ID scopes that
    // draw_locations pushes.
    draw_save_import_dialog();
}

}  // namespace app
