// locations: every rule for where things are. Other modules ask here and never compute a location.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace app {

namespace fs = std::filesystem;

// The kinds of game location asked of game_path.
enum class GamePath { data = 0, saves = 1, mods = 2, installation = 3, settings_file = 4, logs = 5, game_logs = 6 };

// The entries that the launcher, the setup engine, the mod helper and the built game make directly
// in the data folder. Every module names them through these constants; an uninstall deletes
// exactly these (with their ".new", ".pending", ".tmp" and ".part" siblings) and keeps the rest.
namespace data_entry {
inline constexpr const char* saves = "save";
inline constexpr const char* settings = "settings.ini";
inline constexpr const char* extraction_state = "extraction-state.json";  // the setup engine's
inline constexpr const char* mods = "mods";
inline constexpr const char* mod_manager = "mod-manager";
inline constexpr const char* fighter_state = "fighter-state";
inline constexpr const char* songs = "songs";
inline constexpr const char* song_state = "song-state";
inline constexpr const char* logs = "logs";
inline constexpr const char* last_error = "last-error.txt";  // the game's, after a failure
inline constexpr const char* hd_work = "hd-work";            // the game's texture captures
}  // namespace data_entry

// True when `name`, an entry directly in the data folder, is one of the entries above or one of
// their sibling files written before a rename.
bool is_data_folder_entry(std::string_view name);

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
// The payload beside the program in `folder`, the first holding manifest.json, made canonical:
// folder/"../Resources/payload", then folder/"payload". From an AppImage (`app_image`) only the
// image's own folder/"payload": its program's folder is the image's mount in the shared temporary
// folder. The one outside the program's folder is taken only when trusted_candidate.
fs::path payload_beside(const fs::path& folder, bool app_image);
fs::path game_path(GamePath kind);

}  // namespace app
