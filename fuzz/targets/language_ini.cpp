// A language pack's language.ini.
#include "fuzz_input.h"
#include "mods/manifests.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzzing::put_file("mods/lang/language.ini", fuzzing::as_text(data, size));
    std::string name;
    // The header check reads the folder put_file just filled; the name it returns is discarded.
    app::check_language_header(fuzzing::work_dir() / "mods/lang", name);
    return 0;
}
