// Writes seed inputs for the song-archive and song-map fuzz targets: a game folder's music archive
// holding both template songs, and the straight template's map, built by the converter tests' own
// fixtures so that the seeds pass every check and the fuzzer starts deep inside the readers.
//   fuzz_template_seeds CORPUS_DIR
#include <cstdio>
#include <fstream>

#include "converter/fixtures.h"

using namespace converter_fixtures;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
        return 2;
    }
    const fs::path corpus = argv[1];
    const fs::path game = corpus / "game-tmp";
    make_game_dir(game, 2, 3, 2);
    std::error_code ec;
    fs::create_directories(corpus / "song_archive", ec);
    fs::copy_file(game / "audio/music0.viv", corpus / "song_archive/music0.viv", fs::copy_options::overwrite_existing,
                  ec);
    fs::remove_all(game, ec);
    fs::create_directories(corpus / "song_map", ec);
    const BuiltMap map = build_map(chain_nodes({{1, 2}, {3}}), 4);
    std::ofstream(corpus / "song_map/tune.mpf", std::ios::binary) << map.bytes;
    return ec ? 1 : 0;
}
