// The dump's music archive holding the template song (audio/music0.viv).
#include <string>

#include "fuzz_input.h"
#include "songs/converter/template.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::put_file("game/audio/music0.viv", fuzzing::as_text(data, size));
    app::SongTemplate song;
    std::string message;
    // The same rewritten archive is loaded with the flag false and then true; song and message are
    // reused between the two calls.
    app::load_song_template(fuzzing::work_dir() / "game", false, song, message);
    app::load_song_template(fuzzing::work_dir() / "game", true, song, message);
    return 0;
}
