// The template song's map (tune.mpf) from the user's dump.
#include "fuzz_input.h"
#include "songs/converter/map_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view map = fuzzing::as_text(data, size);
    app::MapLayout layout;
    if (app::check_map(map, layout)) {
        for (unsigned lanes = 1; lanes <= 4; ++lanes) app::map_entry_lanes(map, layout, lanes);
    }
    return 0;
}
