// template: the template song a converted song is built on, taken from the user's game dump.
// Its four files come from the dump's music archives (audio/music0.viv to music4.viv): the map
// tune.mpf, the streams loading0.mus and overlay0.mus (copied unchanged into every converted
// song), and the header block of main.mus (reused, with its rate and length patched).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace app {

struct SongTemplate {
    std::string map;            // tune.mpf
    std::string loading;        // loading0.mus
    std::string overlay;        // overlay0.mus
    std::string stream_header;  // main.mus's header block, 16 to 128 bytes
    bool interactive = false;
    uint32_t hash = 0;  // FNV-1a over map, loading, overlay and stream header
};

// Finds and checks the straight ("ruzadodav2") or interactive ("holler") template in the dump at
// `game_dir`. False with the reason in `message` when it is missing or not one we read.
bool load_song_template(const std::filesystem::path& game_dir, bool interactive, SongTemplate& out,
                        std::string& message);

// The message for a template whose map fails the map check.
std::string template_map_message(bool interactive);

}  // namespace app
