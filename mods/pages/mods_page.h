// mods_page: the Mods page of the settings screen. Three tabs (Textures, Languages, Fighters);
// the pack views with Installed and Browse, the Load Order popup, Advanced mods, and the Fighters
// tab with its ZIP drop zone. It only draws: the rules are in mods/ (pack_list, helper,
// page_rules).
#pragma once

#include "mods/page_rules.h"
#include "ui/widgets.h"

namespace app {

void draw_mods_page(pcui::frame_request& request);

// The Fighters tab (drawn by draw_mods_page).
void draw_fighters_tab();

// The Browse view for a tab's category (drawn by both).
void draw_catalogue_view(ModsTab tab);

}  // namespace app
