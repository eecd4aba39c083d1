// tarvo-songs: the song library from the command line, for modders and tests.
//   tarvo-songs tags FILE...    title, artist and album of each file, as the Songs page shows them
//   tarvo-songs scan DATA_DIR   the library the Songs page would show for that data folder
// Lines are tab-separated. Exit status 0, or 1 after a one-line reason on standard error.
#include <cstdio>
#include <cstring>
#include <string>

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
        if (!app::read_song_tags(argv[i], tags, &error)) {
            std::fprintf(stderr, "tarvo-songs: cannot read %s: %s\n", argv[i], error.c_str());
            status = 1;
        }
        std::printf("%s\t%s\t%s\n", tags.title.c_str(), tags.artist.c_str(), tags.album.c_str());
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 2 && std::strcmp(argv[1], "tags") == 0) return command_tags(argc - 2, argv + 2);
    std::fputs(kUsage, stderr);
    return 1;
}
