// A profile's Beatbox file in song-state, read and written back as the Songs page does.
#include "fuzz_input.h"
#include "songs/playlists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    app::Beatbox beatbox;
    app::read_beatbox_file(fuzzing::put_file("Profile.txt", fuzzing::as_text(data, size)), beatbox);
    if (!beatbox.entries.empty()) app::beatbox_move(beatbox.entries, beatbox.entries.size() - 1, -1);
    app::beatbox_text("Profile", beatbox);
    return 0;
}
