// Shared helpers for the tests: temporary folders, environment guards, file helpers, and running a
// program with its output captured (used by the end-to-end tests that start the real launcher).
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with everything in it at the end.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const fs::path& path() const { return root; }
    fs::path operator/(const std::string& name) const { return root / name; }
    fs::path root;
};

// Sets (or, with nullopt, removes) one environment variable for the scope, then restores it.
struct ScopedEnv {
    ScopedEnv(const std::string& name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;
    std::string name;
    std::optional<std::string> old;
};

// Keeps a copy of a process-wide object (an entry state, an install state, a settings page...)
// and puts it back at the end of the scope, whatever the test did to it.
template <typename T>
struct ScopedRestore {
    explicit ScopedRestore(T& object) : target(object), saved(object) {}
    ~ScopedRestore() { target = saved; }
    ScopedRestore(const ScopedRestore&) = delete;
    ScopedRestore& operator=(const ScopedRestore&) = delete;
    T& target;
    T saved;
};

void write_file(const fs::path& path, const std::string& bytes);  // creates parent folders
std::string read_file(const fs::path& path);                      // empty when missing
void make_executable(const fs::path& path);

struct RunResult {
    int status = -1;  // exit status, or 128 + signal number when killed
    bool timed_out = false;
    std::string out;
    std::string err;
};

struct RunOptions {
    std::map<std::string, std::string> env;  // the whole environment of the child
    fs::path cwd;                            // empty: the test's own
    std::chrono::milliseconds timeout{60000};
    std::string stdin_text;
};

// Runs argv[0] (a path) with the given environment and waits, killing it after the timeout. The
// program starts a process group of its own, which its children join.
RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options);

// A community site address where nothing answers: tests set TARVO_MODS_SITE to it (or to a local
// stand-in site) so that the mod helper never reaches the real site.
inline constexpr const char* kNoModsSite = "https://127.0.0.1:1";

// The processes still running in the groups run_program started since the last call ("pid
// command line" each), which are then killed: a program that left a child behind.
std::vector<std::string> end_leftover_processes();

// The environment an end-to-end run gets: everything under `home`, no dialogs, no real home,
// no real community site, plus the display variables of the test's own environment (DISPLAY,
// XAUTHORITY, PATH).
std::map<std::string, std::string> isolated_env(const fs::path& home);

// Everything the launcher's runs wrote into the play logs ("*.log.err") of `log_dir`, in name order;
// empty when there are none.
std::string read_play_logs(const fs::path& log_dir);

// An installation in `install` whose game (install/game/tarvo-kelmar) is the payload's stand-in
// program and whose data folder is `data` (made when missing). It carries the payload's own version
// and commit, so no game update is due, unless `version` and `commit` say otherwise.
void make_stand_in_installation(const fs::path& install, const fs::path& data, const std::string& version = "",
                                const std::string& commit = "");

// A Steam in `home` laid out as Steam's native package does (~/.local/share/Steam, reached through
// the ~/.steam/steam link) whose signed-in user is `persona` (account 42), and the tests' own
// `steam` program as home/bin/steam (put home/bin first on PATH). Returns the Steam folder.
fs::path make_steam_home(const fs::path& home, const std::string& persona = "Ana");
fs::path steam_shortcuts_file(const fs::path& home);  // that user's shortcuts.vdf
// Runs the payload's engine for a Steam `operation` in `home` as the launcher would from
// `app_program`, with the record where the launcher keeps it (home/.local/share/TarvoRecompiled).
RunResult run_steam_engine(const fs::path& home, const std::string& operation, const fs::path& app_program);
// Starts the tests' Steam stand-in process (it writes ~/.steam/steam.pid), and kills whichever
// one the pid file names.
void start_test_steam(const fs::path& home);
void stop_test_steam(const fs::path& home);

fs::path build_dir();      // the CMake build folder
fs::path source_dir();     // the checkout
fs::path launcher_path();  // build/TarvoRecompiled
fs::path payload_dir();    // build/payload
fs::path demo_dump_dir();  // build/demo-dump

}  // namespace testing_support
