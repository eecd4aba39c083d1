// The setup engine's Steam answer file.
#include "fuzz_input.h"
#include "steam/steam.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    app::parse_steam_answer(fuzzing::as_text(data, size));
    return 0;
}
