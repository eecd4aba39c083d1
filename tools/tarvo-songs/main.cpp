// tarvo-songs: the song library from the command line, for modders and tests.
//   tarvo-songs tags FILE...    title, artist and album of each file, as the Songs page shows them
//   tarvo-songs scan DATA_DIR   the library the Songs page would show for that data folder
//   tarvo-songs convert [--interactive] GAME_DIR SOURCE OUTPUT_DIR   one song in the game's music
// Lines are tab-separated. Exit status 0, or 1 after a one-line reason on standard error.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "app/records.h"
#include "convert.h"
#include "settings/catalogue.h"
#include "settings/store.h"
#include "songs/library.h"
#include "songs/tags.h"

namespace {

constexpr char kUsage[] = "usage: tarvo-songs tags FILE... | tarvo-songs scan DATA_DIR\n";

int command_tags(int argc, char** argv) {
    if (argc < 1) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    int status = 0;
    for (int i = 0; i < argc; ++i) {
        app::SongTags tags;
        std::string error;
        if (!app::read_song_tags(argv[i], tags, error)) {
            std::fprintf(stderr, "tarvo-songs: cannot read %s: %s\n", argv[i], error.c_str());
            status = 1;
        }
        std::printf("%s\t%s\t%s\n", tags.title.c_str(), tags.artist.c_str(), tags.album.c_str());
    }
    return status;
}

void print_settings_message(const char* message) { std::fprintf(stderr, "[SETTINGS] %s\n", message); }

// Loads the settings the launcher would use for this data folder: RECOMP_SETTINGS ("none" for
// no file), else DATA_DIR/settings.ini. Unlike the launcher, never writes the file.
void load_settings_of(const std::filesystem::path& data) {
    static app::SettingEntry table[app::kSettingsCatalogueSize];
    app::settings_install(table, app::build_settings_catalogue(table));
    app::settings_set_log_sink(print_settings_message);
    std::string path = app::settings_file_for(data);
    if (app::settings_load(path.empty() ? nullptr : path.c_str()) < 0) {
        std::fprintf(stderr, "[SETTINGS] could not read %s; using defaults\n", path.c_str());
    }
}

int command_scan(int argc, char** argv) {
    if (argc != 1) {
        std::fputs(kUsage, stderr);
        return 1;
    }
    const std::filesystem::path data = argv[0];
    std::error_code ec;
    if (!std::filesystem::is_directory(data, ec)) {
        std::fprintf(stderr, "tarvo-songs: %s is not a folder\n", argv[0]);
        return 1;
    }
    load_settings_of(data);
    char buffer[app::kSettingTextSize];
    const char* folders = app::settings_get_text("songs", "folders", buffer, sizeof buffer, "");
    for (const app::SongEntry& e : app::scan_songs(data, folders)) {
        std::printf("%s\t%s\t%s\t%s\t%s\t%s\t%s\n", e.id.c_str(), e.on ? "on" : "off",
                    e.interactive ? "interactive" : "straight", e.path.c_str(), e.title.c_str(), e.artist.c_str(),
                    e.album.c_str());
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "tags") == 0) return command_tags(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "scan") == 0) return command_scan(argc - 2, argv + 2);
    if (argc >= 2 && std::strcmp(argv[1], "convert") == 0) return songs_tool_convert(argc - 2, argv + 2);
    std::fputs(kUsage, stderr);
    return 1;
}
