// settings.ini, read through the store with the whole catalogue installed, then written back and
// read again: what one reading accepted, the next reading must give back unchanged.
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz_input.h"
#include "settings/catalogue.h"
#include "settings/store.h"

namespace {

app::SettingEntry g_table[app::kSettingsCatalogueSize];

// Every stored value and text, as one string to compare.
std::string current_values(int count) {
    std::string values;
    for (int i = 0; i < count; ++i) {
        values += std::to_string(g_table[i].stored_value.load()) + ':' + g_table[i].stored_text + '\n';
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const int count = app::build_settings_catalogue(g_table);
    app::settings_set_log_sink(nullptr);
    app::settings_install(g_table, count);
    std::string path = fuzzing::put_file("settings.ini", fuzzing::as_text(data, size)).string();
    if (app::settings_load(path.c_str()) < 0) return 0;
    std::string first = current_values(count);
    std::string saved = (fuzzing::work_dir() / "saved.ini").string();
    if (app::settings_save(saved.c_str()) != 0) return 0;
    app::settings_install(g_table, count);
    app::settings_load(saved.c_str());
    if (current_values(count) != first) std::abort();
    return 0;
}
