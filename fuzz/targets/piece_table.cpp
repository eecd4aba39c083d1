// pieces.txt beside a converted song, read back by the game's side of the converter.
#include <cstdlib>

#include "fuzz_input.h"
#include "songs/converter/piece_table.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto table = app::read_piece_table(fuzzing::put_file("pieces.txt", fuzzing::as_text(data, size)));
    if (!table) return 0;
    // What was accepted is written back in the same form and reads the same.
    std::string text = app::format_piece_table(*table);
    auto again = app::read_piece_table(fuzzing::put_file("again.txt", text));
    if (!again || app::format_piece_table(*again) != text) std::abort();
    return 0;
}
