// The mod helper's view.ini and progress.ini: the INI rules, the installed mods and the catalogue
// read from them, and the status line made from progress.
#include "fuzz_input.h"
#include "mods/helper_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    app::HelperIni ini = app::parse_helper_ini(fuzzing::as_text(data, size));
    app::HelperView view = app::parse_helper_view(fuzzing::as_text(data, size));
    for (const app::CatalogueEntry& entry : view.catalogue) app::valid_mod_page(entry.page);
    app::progress_view(ini, "Installing");
    return 0;
}
