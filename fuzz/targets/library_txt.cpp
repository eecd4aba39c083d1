// song-state/library.txt, applied to a small scanned library.
#include <vector>

#include "fuzz_input.h"
#include "songs/library.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Three songs of different file types; each id is derived from its path by song_id before the
    // fuzzed library file is applied to them.
    std::vector<app::SongEntry> entries(3);
    entries[0].path = "/music/a.mp3";
    entries[1].path = "/music/b.ogg";
    entries[2].path = "/music/c.flac";
    for (app::SongEntry& entry : entries) entry.id = app::song_id(entry.path);
    app::apply_library_file(fuzzing::put_file("library.txt", fuzzing::as_text(data, size)), entries);
    return 0;
}
