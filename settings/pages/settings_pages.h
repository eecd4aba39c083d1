// settings_pages: the settings categories the settings subsystem draws (Graphics, Language &
// access, Cheats, App preferences), the experience line and dialog, and the home screen's quick
// graphics block.
#pragma once

#include <string>
#include <vector>

#include "settings/fighter_list.h"
#include "ui/widgets.h"

namespace app {

void draw_graphics_page(pcui::frame_request& request);
void draw_language_page(pcui::frame_request& request);
void draw_cheats_page(pcui::frame_request& request);
void draw_app_preferences_page(pcui::frame_request& request);

// "Experience: ..." with "Change experience" and the "Choose experience" dialog.
void draw_experience();

// The home screen's block: the experience line, display mode, graphics quality and texture mods.
void draw_quick_graphics();

// The display name the Story-fights combo shows for a stored fighter ID.
std::string story_hero_preview(int id, const std::vector<Fighter>& fighters);

}  // namespace app
