// language_page.cpp: the Language & access category.
#include "imgui.h"
#include "settings/catalogue.h"
#include "settings/pages/settings_pages.h"
#include "settings/store.h"
#include "ui/key_capture.h"
#include "ui/setting_row.h"
#include "ui/widgets.h"

namespace app {

void draw_language_page(pcui::frame_request&) {
    pcui::section_heading("In-game overlay");
    // The overlay key is a label plus a key-capture widget on the same line, not a setting row.
    ImGui::Text("%s:", setting_label("ui", "overlay_key"));
    ImGui::SameLine();
    draw_key_change("ui", "overlay_key");
    draw_setting_rows("ui", {"overlay_pad"});
    pcui::note_text(
        "The overlay opens and closes with the key above or the pad buttons. A combination joined with + (for "
        "example left_stick_click+right_stick_click) is held for half a second. While it is open the game sees no "
        "input and keeps running.");

    pcui::section_heading("Language and subtitles");
    draw_setting_rows("language", {"game", "story_subtitles", "voice_subtitles", "subtitle_size"});
    // kSettingTextSize holds any stored text value. The default "" means an empty first character
    // indicates no language mod.
    char pack[kSettingTextSize];
    // Only the first character of the returned text is tested, so the note shows whenever
    // language.pack is non-empty.
    if (settings_get_text("language", "pack", pack, sizeof pack, "")[0] != '\0')
        pcui::note_text(
            "A language mod is on (Mods page), so the game uses its language; the game language above applies when "
            "no language mod is on.");
    pcui::note_text(
        "French is built into the game: menus and Story subtitles in French, with the voices and menu icons in "
        "English. The game has English subtitles for every Story cutscene but shows them only in the opening one (in "
        "French, in all of them). Choose all cutscenes to see them everywhere; a language mod asks for them itself. "
        "Both apply on the next launch.");

    pcui::section_heading("Appearance");
    draw_setting_rows("ui", {"scale"});
}

}  // namespace app
