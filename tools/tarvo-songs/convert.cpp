/*
 * Runs the convert subcommand: reads an optional --interactive flag and exactly three positional
 * paths, loads the song template from GAME_DIR, creates OUTPUT_DIR, then converts SOURCE into it.
 * Each step that fails prints its message, or the usage, on standard error and returns 1.
 */
#include "convert.h"

#include "songs/converter/converter.h"

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

int songs_tool_convert(int argc, char** argv) {
    bool interactive = false;
    std::vector<std::string> paths;
    for (int i = 0; i < argc; i++) {
        const std::string arg = argv[i];
        if (arg == "--interactive") {
            interactive = true;
        } else if (arg.rfind("--", 0) == 0 || paths.size() == 3) {
            paths.clear();
            break;
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.size() != 3) {
        std::fprintf(stderr, "usage: tarvo-songs convert [--interactive] GAME_DIR SOURCE OUTPUT_DIR\n");
        return 1;
    }
    app::SongTemplate song_template;
    std::string message;
    if (!app::load_song_template(paths[0], interactive, song_template, message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    std::error_code ec;
    std::filesystem::create_directories(paths[2], ec);  // a folder that cannot be made fails below
    if (!app::convert_song(paths[1], paths[2], song_template, interactive, message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    return 0;
}
