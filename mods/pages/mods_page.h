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

// Starts a helper operation on behalf of a tab, which then keeps its result (with the language
// pack path recomputed first when `language`).
bool start_from_tab(ModsTab tab, const std::string& operation, const std::string& argument, bool language);

// The tab's status line (coloured red after a failure, green otherwise, when `coloured`) and,
// above it, the fighter notice with its Dismiss button while one waits.
void draw_tab_status(ModsTab tab, bool coloured);

}  // namespace app
