/*
 * Works out every folder and file location the launcher uses from environment variables, the home
 * folder, the running program's path and the working folder. Each function tries its overrides in
 * a fixed order and falls back step by step, ending in an empty path where no source is left.
 * Filesystem errors are read through error_code and become an empty or unchanged path. game_path
 * roots most game locations at TARVO_DATA, else the settings file's folder, else the working
 * folder.
 */
#include "app/locations.h"

#include <cstdlib>

#include "app/app_image.h"
#include "app/trusted_path.h"
#include "settings/launcher_settings.h"

namespace app {

// When resolving fails, the relative path is returned as it was.
fs::path absolute_folder(const fs::path& path) {
    if (path.empty() || path.is_absolute()) return path;
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    return ec ? path : absolute;
}

std::string env_value(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::string(value) : std::string();
}

// On Linux, /proc/self/exe links to the running program; canonical resolves that link.
fs::path executable_path() {
    std::error_code ec;
    fs::path path = fs::canonical("/proc/self/exe", ec);
    return ec ? fs::path() : path;
}

fs::path app_user_base() {
    std::string base = env_value("TARVO_APP_USER_BASE");
    if (!base.empty()) return base;
    // A HOME that is set but empty gives an empty path.
    if (const char* home = std::getenv("HOME")) return home;
    return {};
}

fs::path app_data_dir() {
    std::string xdg = env_value("XDG_DATA_HOME");
    // getenv rather than env_value, so a TARVO_APP_USER_BASE that is set but empty still skips
    // XDG_DATA_HOME. A relative XDG_DATA_HOME is ignored.
    if (!std::getenv("TARVO_APP_USER_BASE") && !xdg.empty() && xdg.front() == '/')
        return fs::path(xdg) / "TarvoRecompiled";
    fs::path base = app_user_base();
    if (base.empty()) return {};
    return base / ".local/share/TarvoRecompiled";
}

namespace {

fs::path games_root() {
    fs::path base = app_user_base();
    // With no user base, the working folder is used. If that also fails, the result is the
    // relative "Games/TarvoRecompiled".
    if (base.empty()) {
        std::error_code ec;
        base = fs::current_path(ec);
    }
    return base / "Games/TarvoRecompiled";
}

fs::path cwd() {
    std::error_code ec;
    fs::path path = fs::current_path(ec);
    return ec ? fs::path() : path;
}

}  // namespace

bool is_data_folder_entry(std::string_view name) {
    static const char* const kEntries[] = {
        data_entry::saves,      data_entry::settings,    data_entry::extraction_state,
        data_entry::mods,       data_entry::mod_manager, data_entry::fighter_state,
        data_entry::songs,      data_entry::song_state,  data_entry::logs,
        data_entry::last_error, data_entry::hd_work,
    };
    // The empty suffix matches a bare entry. For example, "save.tmp" only passes with ".tmp",
    // leaving the stem "save".
    for (const char* suffix : {"", ".new", ".pending", ".tmp", ".part"}) {
        std::string_view s(suffix);
        // The name must be longer than the suffix, so ".tmp" alone never yields an empty stem.
        if (name.size() <= s.size() || name.substr(name.size() - s.size()) != s) continue;
        std::string_view stem = name.substr(0, name.size() - s.size());
        for (const char* entry : kEntries)
            if (stem == entry) return true;
    }
    return false;
}

DefaultLocations default_locations() {
    fs::path root = games_root();
    return {root / "App", root / "Data"};
}

fs::path install_record_path() { return games_root() / "install.json"; }

fs::path log_dir() {
    std::string dir = env_value("TARVO_LOG_DIR");
    if (!dir.empty()) return dir;
    std::string state = env_value("XDG_STATE_HOME");
    if (!state.empty()) return fs::path(state) / "TarvoRecompiled/logs";
    if (const char* home = std::getenv("HOME")) return fs::path(home) / ".local/state/TarvoRecompiled/logs";
    return {};
}

fs::path setup_payload_location(const fs::path& explicit_dir) {
    if (!explicit_dir.empty()) return absolute_folder(explicit_dir);
    std::string from_env = env_value("TARVO_SETUP_PAYLOAD");
    if (!from_env.empty()) return absolute_folder(from_env);
    fs::path program = executable_path();
    if (program.empty()) return {};
    // A non-empty app_image_path means the program runs from an AppImage.
    return payload_beside(program.parent_path(), !app_image_path().empty());
}

fs::path payload_beside(const fs::path& folder, bool app_image) {
    auto holds_manifest = [](const fs::path& candidate) {
        std::error_code ec;
        return fs::is_regular_file(candidate / "manifest.json", ec);
    };
    fs::path found;
    // The ".." stays in the path until canonical resolves it below.
    const fs::path outside = folder / "../Resources/payload";
    if (!app_image && holds_manifest(outside) && trusted_candidate(outside))
        found = outside;
    else if (holds_manifest(folder / "payload"))
        found = folder / "payload";
    std::error_code ec;
    // An empty result means no candidate held manifest.json or canonical failed.
    fs::path canonical = found.empty() ? fs::path() : fs::canonical(found, ec);
    return ec ? fs::path() : canonical;
}

fs::path game_path(GamePath kind) {
    fs::path root;
    // The root is TARVO_DATA, else the settings file's folder, else the working folder.
    std::string data = env_value("TARVO_DATA");
    if (!data.empty())
        root = data;
    else if (!settings_path().empty())
        root = fs::path(settings_path()).parent_path();
    else
        root = cwd();

    switch (kind) {
    case GamePath::data: return root;
    case GamePath::saves: return root / data_entry::saves;
    case GamePath::mods: {
        std::string mods = env_value("RECOMP_TEXTURE_ROOT");
        return mods.empty() ? root / data_entry::mods : fs::path(mods);
    }
    case GamePath::installation: {
        std::string install = env_value("TARVO_INSTALL_DIR");
        // Not under root: without TARVO_INSTALL_DIR it is the working folder at the time of the
        // call.
        return install.empty() ? cwd() : fs::path(install);
    }
    case GamePath::settings_file: return settings_path();
    case GamePath::logs: {
        std::string logs = env_value("TARVO_LOG_DIR");
        return logs.empty() ? root / data_entry::logs : fs::path(logs);
    }
    case GamePath::game_logs: {
        std::string game_logs = env_value("TARVO_GAME_LOG_DIR");
        // Falls back to the logs case, so TARVO_LOG_DIR applies here too.
        return game_logs.empty() ? game_path(GamePath::logs) : fs::path(game_logs);
    }
    }
    // Reached only for a value outside the listed enumerators.
    return root;
}

}  // namespace app
