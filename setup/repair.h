// repair: repair, clean rebuild and game update of an existing installation, the version labels
// those pages show, and the rule that says when the installed game needs a game update.
#pragma once

#include <string>

namespace app {

bool game_update_needed();            // usable installation and newer (or other-build) setup files
std::string update_target_label();    // this app's version (with its build for a same-version rebuild)
std::string installed_label();        // the installed version (with its build for a same-version rebuild)
std::string game_update_operation();  // "rebuild" for a same-version rebuild, else "update"

bool start_game_update();                   // false: not started, setup_error says why
bool start_repair_operation(bool rebuild);  // "repair"/"Repairing" or "rebuild"/"Rebuilding"
void select_hd_generation();  // the Mods pages' "Generate Upscaled Original Textures": HD on, with its notice

}  // namespace app
