// The save importer's result.ini, read from its file and turned into the popup's message and preview.
#include "fuzz_input.h"
#include "saves/save_import.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const app::ResultIni ini = app::read_result_ini(fuzzing::put_file("result.ini", fuzzing::as_text(data, size)));
    app::import_outcome(ini, true);
    app::import_outcome(ini, false);
    return 0;
}
