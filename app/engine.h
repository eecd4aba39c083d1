// engine: the setup engine's command lines. Every run starts the payload's interpreter with "-B",
// the engine script and "--payload"; each operation adds its own options. Every value is its own
// argument-vector entry: no shell ever sees them.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace app {

namespace fs = std::filesystem;

// The payload's interpreter: python/python.exe, python/bin/python3, or the first python/bin entry
// named "python3.*" without "-". Empty when there is none.
fs::path engine_interpreter(const fs::path& payload);

// Interpreter, "-B", payload/engine/engine.py, "--payload", payload. Empty without an interpreter
// or without a payload folder.
std::vector<std::string> engine_head(const fs::path& payload);

// Exit statuses the launcher reads.
constexpr int kEngineSuccess = 0;
constexpr int kEngineBuildToolsFailed = 3;  // game operations
constexpr int kEngineSteamRunning = 4;      // Steam runs
constexpr int kEngineCancelled = 6;

struct GameOperation {
    std::string operation;  // "install", "repair", "rebuild" or "update"
    fs::path install, data, status_file, cancel_file, log_file;
    std::string dump;  // empty when not known
    bool hd_textures = false;
};

struct SteamRun {
    std::string operation;  // "status", "add" or "remove"
    fs::path app_program, record, result;
    fs::path install;  // empty when no installation is known
    bool close_steam = false;
};

// Full argument vectors (head included); empty when the payload has no interpreter.
std::vector<std::string> engine_game_command(const fs::path& payload, const GameOperation& op);
std::vector<std::string> engine_uninstall_command(const fs::path& payload, const fs::path& install,
                                                  const fs::path& log);
std::vector<std::string> engine_steam_command(const fs::path& payload, const SteamRun& run);
std::vector<std::string> engine_update_check_command(const fs::path& payload, const fs::path& result,
                                                     const fs::path& log);
std::vector<std::string> engine_stage_app_command(const fs::path& payload, const std::string& tag,
                                                  const fs::path& stage_dir, const fs::path& status_file,
                                                  const fs::path& cancel_file, const fs::path& log);

}  // namespace app
