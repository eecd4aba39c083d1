#include "setup/uninstall.h"

#include <SDL3/SDL.h>
#include <cstdio>
#include <thread>

#include "app/entry.h"
#include "app/locations.h"
#include "app/process.h"
#include "app/records.h"
#include "setup/backup.h"
#include "setup/engine.h"
#include "setup/runner.h"
#include "steam/steam.h"

namespace app {

namespace {

const char* const kNotMadeBySetup = "The data folder is not one setup made on its own, so it is left as it is.";
const char* const kNoExtractionState =
    "The data folder has no extraction-state.json, so it was not made by setup and is left as it is.";
const char* const kNoSetupFiles =
    "This copy of the app has no setup files. Start it with --payload <setup payload folder>.";

fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return path.lexically_normal();
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

// True when `ancestor` is `path` or one of the folders above it (both resolved).
bool is_same_or_ancestor(const fs::path& ancestor, const fs::path& path) {
    auto a = ancestor.begin(), p = path.begin();
    for (; a != ancestor.end(); ++a, ++p) {
        if (a->empty()) continue;  // a trailing separator
        if (p == path.end() || *a != *p) return false;
    }
    return true;
}

std::string local_time(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, format, &local);
    return buffer;
}

void set_step(const std::string& step) {
    Uninstall& u = uninstall_state();
    {
        std::lock_guard<std::mutex> lock(u.mutex);
        u.report.step = step;
    }
    std::fprintf(stderr, "[APP] uninstall: %s\n", step.c_str());
    std::fflush(stderr);
}

void stop(const std::string& failure) {
    Uninstall& u = uninstall_state();
    {
        std::lock_guard<std::mutex> lock(u.mutex);
        u.report.failure = failure;
    }
    std::fprintf(stderr, "[APP] uninstall stopped: %s\n", failure.c_str());
    std::fflush(stderr);
    u.stage.store(kUninstallStopped);
}

void mark_backed_up(bool saves) {
    Uninstall& u = uninstall_state();
    std::lock_guard<std::mutex> lock(u.mutex);
    (saves ? u.report.saves_backed_up : u.report.settings_backed_up) = true;
}

// The saves folder into backup_dir/"save", checked; false after a stop.
bool back_up_saves(const UninstallJob& job) {
    fs::path saves = job.data / "save";
    std::error_code ec;
    fs::file_status status = fs::status(saves, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        stop("Could not inspect your saves. Your data was not deleted.");
        return false;
    }
    if (!fs::is_directory(status)) return true;
    set_step("Copying your saves to " + job.backup_dir.string());
    fs::path copy = job.backup_dir / "save";
    std::string error;
    fs::create_directories(job.backup_dir, ec);
    if (ec)
        error = job.backup_dir.string() + ": " + ec.message();
    else
        copy_tree(saves, copy, error);
    if (!error.empty()) {
        stop("Your saves could not be copied (" + error + "). Your game and data were not deleted.");
        return false;
    }
    if (job.after_saves_copy) job.after_saves_copy(copy);
    if (!trees_match(saves, copy)) {
        stop("The copy of your saves does not match them. Your game and data were not deleted.");
        return false;
    }
    mark_backed_up(true);
    return true;
}

// settings.ini into backup_dir, checked; false after a stop.
bool back_up_settings(const UninstallJob& job) {
    fs::path settings = job.data / "settings.ini";
    std::error_code ec;
    fs::file_status status = fs::status(settings, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        stop("Could not inspect your settings. Your data was not deleted.");
        return false;
    }
    if (!fs::is_regular_file(status)) return true;
    fs::path copy = job.backup_dir / "settings.ini";
    std::string error;
    fs::create_directories(job.backup_dir, ec);
    if (ec)
        error = job.backup_dir.string() + ": " + ec.message();
    else
        copy_file_replacing(settings, copy, error);
    if (!error.empty()) {
        stop("Your settings could not be copied (" + error + "). Your data was not deleted.");
        return false;
    }
    if (!files_match(settings, copy)) {
        stop("The settings backup could not be verified. Your data was not deleted.");
        return false;
    }
    mark_backed_up(false);
    return true;
}

// The engine's uninstall, waited for; false after a stop.
bool run_engine_uninstall(const UninstallJob& job) {
    set_step("Uninstalling the game");
    std::vector<std::string> argv = job.payload.empty()
                                        ? std::vector<std::string>{}
                                        : engine_uninstall_command(job.payload, job.install, job.log_file);
    if (argv.empty()) {
        stop(kNoSetupFiles);
        return false;
    }
    std::error_code ec;
    fs::create_directories(job.log_file.parent_path(), ec);
    int pid = 0;
    std::string error;
    if (!spawn_child(argv, nullptr, pid, error)) {
        stop("Setup could not start: " + error);
        return false;
    }
    int status = wait_child(pid);
    if (status != 0) {
        stop("Setup's uninstall stopped (exit " + std::to_string(status) + "); its log is in " + job.log_file.string() +
             ".");
        return false;
    }
    return true;
}

void remove_install_leftovers(const fs::path& install) {
    std::error_code ec;
    for (const char* name : {"setup.lock", "play.lock", "app-location.txt", "setup-owner.json"})
        fs::remove(install / name, ec);
    fs::remove(install, ec);  // only when it is empty now
}

void delete_data_folder(const fs::path& data) {
    set_step("Deleting the data folder");
    std::error_code ec;
    fs::remove_all(resolved(data), ec);
    if (!ec) return;
    Uninstall& u = uninstall_state();
    std::lock_guard<std::mutex> lock(u.mutex);
    u.report.note = "Some of the data folder could not be deleted (" + ec.message() + "): " + data.string();
}

}  // namespace

Uninstall& uninstall_state() {
    static Uninstall state;
    return state;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Rules
//--------------------------------------------------------------------------------------------------

fs::path backup_folder_for(const fs::path& documents, const fs::path& user_base, const std::tm& local) {
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M", &local);
    return (documents.empty() ? user_base : documents) / (std::string("Tarvo Recompiled saves ") + stamp);
}

std::string data_folder_refusal(const fs::path& data, const fs::path& install, const fs::path& user_base,
                                const fs::path& backup_dir) {
    if (data.empty()) return kNotMadeBySetup;
    fs::path folder = resolved(data);
    if (folder == folder.root_path()) return kNotMadeBySetup;
    // The user base (normally the home folder) and everything above it.
    if (!user_base.empty() && is_same_or_ancestor(folder, resolved(user_base))) return kNotMadeBySetup;
    if (!install.empty() && is_same_or_ancestor(folder, resolved(install))) return kNotMadeBySetup;
    // The backup would be deleted with the folder it was meant to outlive.
    if (!backup_dir.empty() && is_same_or_ancestor(folder, resolved(backup_dir))) return kNotMadeBySetup;
    std::error_code ec;
    if (!fs::is_regular_file(fs::symlink_status(folder / "extraction-state.json", ec))) return kNoExtractionState;
    return {};
}

UninstallReport uninstall_report() {
    Uninstall& u = uninstall_state();
    std::lock_guard<std::mutex> lock(u.mutex);
    return u.report;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Running
//--------------------------------------------------------------------------------------------------

void run_uninstall(const UninstallJob& job) {
    set_step("Removing it from Steam");
    std::string message;
    if (!remove_steam_shortcut(message)) {
        // The message is a sentence of its own; its closing period gives way to the one added here.
        if (!message.empty() && message.back() == '.') message.pop_back();
        stop("The Steam shortcut could not be removed" + (message.empty() ? std::string() : ": " + message) +
             ". Nothing else was changed.");
        return;
    }
    if (job.delete_data && (!back_up_saves(job) || !back_up_settings(job))) return;
    if (!run_engine_uninstall(job)) return;
    remove_install_leftovers(job.install);
    if (job.delete_data) delete_data_folder(job.data);
    forget_install_folder();
    set_step("Done");
    uninstall_state().stage.store(kUninstallDone);
}

void open_uninstall_page() {
    Uninstall& u = uninstall_state();
    if (u.stage.load() == kUninstallIdle) {
        const char* documents = SDL_GetUserFolder(SDL_FOLDER_DOCUMENTS);
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        u.backup_dir = backup_folder_for(documents ? fs::path(documents) : fs::path(), app_user_base(), local);
    }
    setup_screens().state = SetupScreenState::Uninstall;
}

bool start_uninstall() {
    Uninstall& u = uninstall_state();
    SetupScreens& screens = setup_screens();
    screens.setup_error.clear();
    if (u.stage.load() != kUninstallIdle) return false;
    UninstallJob job;
    job.install = game_path(GamePath::installation);
    job.data = game_path(GamePath::data);
    job.backup_dir = u.backup_dir;
    job.delete_data = u.delete_data;
    job.payload = entry_state().setup_payload_dir;
    job.log_file = log_dir() / ("uninstall-" + local_time("%Y%m%d-%H%M%S") + ".log");
    if (job.delete_data) {
        std::string refusal = data_folder_refusal(job.data, job.install, app_user_base(), job.backup_dir);
        if (!refusal.empty()) {
            screens.setup_error = refusal;
            return false;
        }
    }
    release_play_lock();
    std::error_code ec;
    change_directory(fs::temp_directory_path(ec));
    u.stage.store(kUninstallRunning);
    std::thread(run_uninstall, job).detach();
    return true;
}

bool uninstall_busy() { return uninstall_state().stage.load() == kUninstallRunning; }

}  // namespace app
