// The save importer's result.ini, with the count and token rules applied to what it holds.
#include "fuzz_input.h"
#include "saves/save_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    app::ResultIni ini = app::parse_result_ini(fuzzing::as_text(data, size));
    for (const auto& [section, keys] : ini) {
        for (const auto& [key, value] : keys) {
            app::is_preview_token(value);
            app::preview_count_of(value);
        }
    }
    return 0;
}
