// locations: every rule for where things are. Other modules ask here and never compute a location.
#pragma once

#include <filesystem>
#include <string>

namespace app {

namespace fs = std::filesystem;

// The kinds of game location asked of game_path.
enum class GamePath { data = 0, saves = 1, mods = 2, installation = 3, settings_file = 4, logs = 5, game_logs = 6 };

struct DefaultLocations {
    fs::path install;  // R/"App"
    fs::path data;     // R/"Data"
};

// `path` resolved against the current working folder when relative; empty stays empty. Folders
// from the command line and the environment go through this as soon as they are settled, because
// start-up later changes the working folder to the game's.
fs::path absolute_folder(const fs::path& path);

// The value of an environment variable when it is set and not empty, else "".
std::string env_value(const char* name);

fs::path executable_path();  // canonical path of the running program; empty on error
fs::path app_user_base();    // TARVO_APP_USER_BASE, else HOME, else empty
// The app's own data folder: XDG_DATA_HOME/TarvoRecompiled when no user base is forced and XDG_DATA_HOME is
// absolute, else <app user base>/.local/share/TarvoRecompiled, else empty.
fs::path app_data_dir();
DefaultLocations default_locations();
fs::path install_record_path();  // R/"install.json"
fs::path log_dir();              // the launcher's log folder, or empty
// The setup payload folder: `explicit_dir`, TARVO_SETUP_PAYLOAD, or one beside the program; absolute.
fs::path setup_payload_location(const fs::path& explicit_dir);
fs::path game_path(GamePath kind);

}  // namespace app
