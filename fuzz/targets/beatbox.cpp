// A profile's Beatbox file in song-state, read and written back as the Songs page does. The
// launcher's own form is stable: once a file has been rewritten, reading and writing it again gives
// the same bytes. (The first rewrite may drop lines that the reader's rules skip, such as an entry
// whose id is "launcher" after leading blanks.)
#include <cstdlib>

#include "fuzz_input.h"
#include "songs/playlists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    app::Beatbox beatbox;
    app::read_beatbox_file(fuzzing::put_file("Profile.txt", fuzzing::as_text(data, size)), beatbox);
    if (!beatbox.entries.empty()) app::beatbox_move(beatbox.entries, beatbox.entries.size() - 1, -1);
    const std::string once = app::beatbox_text("Profile", beatbox);
    const std::string twice = app::beatbox_text("Profile", app::parse_beatbox(once));
    const std::string thrice = app::beatbox_text("Profile", app::parse_beatbox(twice));
    if (thrice != twice) std::abort();
    return 0;
}
