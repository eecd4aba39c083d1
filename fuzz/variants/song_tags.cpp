// Tags of a song file, read the way the song scan and the songs tool read them. Built once per
// format: SONG_EXTENSION names the file, which decides the reader.
#include "fuzz_input.h"
#include "songs/tags.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    app::SongTags tags;
    std::string error;
    app::read_song_tags(fuzzing::put_file("song." SONG_EXTENSION, fuzzing::as_text(data, size)).string(), tags, error);
    return 0;
}
