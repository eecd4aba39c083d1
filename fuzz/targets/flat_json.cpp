// The reader of the launcher's records and the engine's answer files.
#include "app/flat_json.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    app::parse_flat_json(fuzzing::as_text(data, size));
    return 0;
}
