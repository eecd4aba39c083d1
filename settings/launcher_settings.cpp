#include "settings/launcher_settings.h"

#include "settings/catalogue.h"
#include "settings/store.h"

#include <cstdio>

namespace app {

namespace {

SettingEntry g_table[kSettingsCatalogueSize];
std::string g_path;
uint64_t g_open_count = 0;

void print_settings_message(const char* message) { std::fprintf(stderr, "[SETTINGS] %s\n", message); }

void print_write_failure() { std::fprintf(stderr, "[SETTINGS] could not write %s\n", g_path.c_str()); }

}  // namespace

void open_settings(const std::string& path) {
    const int count = build_settings_catalogue(g_table);
    g_path = path;
    ++g_open_count;
    // Bad override values are reported once, by the load below, not also by the install.
    settings_set_log_sink(nullptr);
    settings_install(g_table, count);
    settings_set_log_sink(print_settings_message);
    if (g_path.empty()) {
        settings_load(nullptr);  // no file: reapplies the overrides, reporting bad values
        std::fprintf(stderr, "[SETTINGS] defaults only (RECOMP_SETTINGS=none)\n");
        return;
    }
    const int read = settings_load(g_path.c_str());
    if (read < 0) {
        std::fprintf(stderr, "[SETTINGS] could not read %s; using defaults\n", g_path.c_str());
        return;
    }
    std::fprintf(stderr, "[SETTINGS] %s (%d value(s) read)\n", g_path.c_str(), read);
    // A missing file, or one from an older version, gets every key with its comments at once.
    if (read < count && settings_save(g_path.c_str()) != 0) print_write_failure();
}

uint64_t settings_open_count() { return g_open_count; }

const std::string& settings_path() { return g_path; }

int save_settings() {
    if (g_path.empty()) return 0;
    if (settings_save(g_path.c_str()) == 0) return 0;
    print_write_failure();
    return 1;
}

}  // namespace app
