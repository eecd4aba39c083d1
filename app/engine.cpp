/*
 * Builds the argument vectors that run the setup engine from a payload folder. engine_interpreter
 * finds the payload's Python, and engine_head puts the interpreter, "-B", the engine script and
 * the payload in front. with_head appends one operation's options, so every command shares that
 * head. Without an interpreter the head is empty and every builder returns empty, which callers
 * can test before starting anything.
 */
#include "app/engine.h"

#include <dirent.h>
#include <initializer_list>

namespace app {

namespace {

bool is_regular(const fs::path& path) {
    // With the error_code overload, a missing or unreachable path counts as not regular instead of
    // throwing.
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

// The head followed by `options`; empty when there is no head.
std::vector<std::string> with_head(const fs::path& payload, std::initializer_list<std::string> options) {
    std::vector<std::string> argv = engine_head(payload);
    // Returning the empty head unchanged keeps options from becoming a command with no program.
    if (argv.empty()) return argv;
    argv.insert(argv.end(), options);
    return argv;
}

}  // namespace

fs::path engine_interpreter(const fs::path& payload) {
    // An empty payload would turn the probes into paths relative to the working folder, so it
    // finds nothing instead.
    if (payload.empty()) return {};
    // The two fixed names are tried in this order, and the first that is a regular file wins.
    for (const char* name : {"python/python.exe", "python/bin/python3"}) {
        if (is_regular(payload / name)) return payload / name;
    }
    // Directory order, as the folder lists it: the first "python3.*" without a "-".
    fs::path bin = payload / "python/bin";
    DIR* dir = ::opendir(bin.c_str());
    if (!dir) return {};
    fs::path found;
    while (dirent* entry = ::readdir(dir)) {
        std::string name = entry->d_name;
        // rfind from position 0 can only match at the start, so this is a prefix test. Names
        // containing "-" are skipped.
        if (name.rfind("python3.", 0) == 0 && name.find('-') == std::string::npos) {
            found = bin / name;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

std::vector<std::string> engine_head(const fs::path& payload) {
    fs::path interpreter = engine_interpreter(payload);
    if (interpreter.empty()) return {};
    // With payload "/p" and python/bin/python3 present: "/p/python/bin/python3", "-B",
    // "/p/engine/engine.py", "--payload", "/p".
    return {interpreter.string(), "-B", (payload / "engine/engine.py").string(), "--payload", payload.string()};
}

std::vector<std::string> engine_game_command(const fs::path& payload, const GameOperation& op) {
    std::vector<std::string> argv =
        with_head(payload, {"--bundled-only", "--operation", op.operation, "--install-dir", op.install.string(),
                            "--data-dir", op.data.string(), "--status-file", op.status_file.string(), "--cancel-file",
                            op.cancel_file.string(), "--log", op.log_file.string()});
    if (argv.empty()) return argv;
    // --dump and --hd-textures are added only when set, and --no-shortcuts is always last.
    if (!op.dump.empty()) argv.insert(argv.end(), {"--dump", op.dump});
    if (op.hd_textures) argv.push_back("--hd-textures");
    argv.push_back("--no-shortcuts");
    return argv;
}

std::vector<std::string> engine_uninstall_command(const fs::path& payload, const fs::path& install,
                                                  const fs::path& log) {
    return with_head(payload, {"--uninstall", "--install-dir", install.string(), "--log", log.string()});
}

std::vector<std::string> engine_steam_command(const fs::path& payload, const SteamRun& run) {
    std::vector<std::string> argv =
        with_head(payload, {"--steam", run.operation, "--app-program", run.app_program.string(), "--steam-record",
                            run.record.string(), "--steam-result", run.result.string()});
    if (argv.empty()) return argv;
    // --install-dir is passed only when an installation is known.
    if (!run.install.empty()) argv.insert(argv.end(), {"--install-dir", run.install.string()});
    if (run.close_steam) argv.push_back("--close-steam");
    return argv;
}

std::vector<std::string> engine_update_check_command(const fs::path& payload, const fs::path& result,
                                                     const fs::path& log) {
    return with_head(payload, {"--check-app-update", result.string(), "--log", log.string()});
}

std::vector<std::string> engine_stage_app_command(const fs::path& payload, const std::string& tag,
                                                  const fs::path& stage_dir, const fs::path& status_file,
                                                  const fs::path& cancel_file, const fs::path& log) {
    return with_head(payload, {"--stage-app", tag, "--stage-dir", stage_dir.string(), "--status-file",
                               status_file.string(), "--cancel-file", cancel_file.string(), "--log", log.string()});
}

}  // namespace app
