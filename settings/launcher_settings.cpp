#include "settings/launcher_settings.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>

#include "app/durable_file.h"
#include "settings/catalogue.h"
#include "settings/store.h"

namespace app {

namespace {

SettingEntry g_table[kSettingsCatalogueSize];
std::string g_path;
uint64_t g_open_count = 0;
std::string g_save_problem;  // the open file exists but could not be read: it is not written over

void print_settings_message(const char* message) { std::fprintf(stderr, "[SETTINGS] %s\n", message); }

void print_write_failure() { std::fprintf(stderr, "[SETTINGS] could not write %s\n", g_path.c_str()); }

enum class Recheck { still_unreadable, gone, loaded };

// A save while the open file could not be read looks at it again first.
Recheck recheck_unreadable_file() {
    struct stat st {};
    if (::lstat(g_path.c_str(), &st) != 0 && errno == ENOENT) {
        g_save_problem.clear();
        return Recheck::gone;
    }
    // Loading replaces the values in memory, so only a file that will load is loaded.
    const int fd = open_regular_file(g_path);
    const bool loads = fd >= 0 && ::fstat(fd, &st) == 0 && uint64_t(st.st_size) <= kSettingsFileLimit;
    if (fd >= 0) ::close(fd);
    if (!loads) return Recheck::still_unreadable;
    open_settings(g_path);
    if (!g_save_problem.empty()) return Recheck::still_unreadable;
    std::fprintf(stderr, "[SETTINGS] %s can be read again; its values are loaded\n", g_path.c_str());
    return Recheck::loaded;
}

}  // namespace

void open_settings(const std::string& path) {
    const int count = build_settings_catalogue(g_table);
    g_path = path;
    g_save_problem.clear();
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
    int read_error = 0;
    const int read = settings_load(g_path.c_str(), &read_error);
    if (read < 0) {
        std::fprintf(stderr, "[SETTINGS] could not read %s; using defaults\n", g_path.c_str());
        g_save_problem = unreadable_file_text(g_path, read_error, kSettingsFileLimit);
        return;
    }
    std::fprintf(stderr, "[SETTINGS] %s (%d value(s) read)\n", g_path.c_str(), read);
    // A missing file, or one from an older version, gets every key with its comments at once.
    if (read < count && settings_save(g_path.c_str()) != 0) print_write_failure();
}

uint64_t settings_open_count() { return g_open_count; }

const std::string& settings_path() { return g_path; }

const std::string& settings_save_problem() { return g_save_problem; }

int save_settings() {
    if (g_path.empty()) return 0;
    if (!g_save_problem.empty()) {
        switch (recheck_unreadable_file()) {
        case Recheck::gone: break;
        case Recheck::loaded: return 0;
        case Recheck::still_unreadable: std::fprintf(stderr, "[SETTINGS] %s\n", g_save_problem.c_str()); return 1;
        }
    }
    if (settings_save(g_path.c_str()) == 0) return 0;
    print_write_failure();
    return 1;
}

}  // namespace app
