// app_preferences_page.cpp: the App preferences category.
#include "imgui.h"
#include "settings/pages/settings_pages.h"
#include "ui/setting_row.h"
#include "ui/widgets.h"

namespace app {

// Two groups of setting rows, each followed by its note: debug.skip_intro, then launcher.skip and
// launcher.check_updates, separated by Spacing.
void draw_app_preferences_page(pcui::frame_request&) {
    draw_setting_rows("debug", {"skip_intro"});
    pcui::note_text("Skip startup movies and the legal screen; Story cutscenes still play.");
    ImGui::Spacing();
    draw_setting_rows("launcher", {"skip", "check_updates"});
    pcui::note_text(
        "To reopen a skipped launcher, hold Shift or both shoulder buttons at startup, or use --launcher. Steam "
        "shortcuts open the launcher unless you choose to skip it.");
}

}  // namespace app
