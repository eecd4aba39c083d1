// uninstall: removes the game from this computer on a worker thread of its own, in a fixed order:
// the Steam shortcut, a verified backup of the saves and settings (when the data folder goes too),
// the engine's uninstall, the launcher's lock and record files, the data folder, install.json.
// Nothing in the data folder is touched before both backups were verified, and nothing at all
// when the Steam shortcut cannot be removed.
#pragma once

#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>

namespace app {

namespace fs = std::filesystem;

enum UninstallStage : int { kUninstallIdle = 0, kUninstallRunning = 1, kUninstallDone = 2, kUninstallStopped = 3 };

// What the worker reports to the page, under `mutex`.
struct UninstallReport {
    std::string step, failure, note;
    bool saves_backed_up = false, settings_backed_up = false;
};

struct Uninstall {
    std::atomic<int> stage{kUninstallIdle};
    bool delete_data = false;  // UI thread only
    fs::path backup_dir;       // set before the worker starts; read-only while it runs
    std::mutex mutex;
    UninstallReport report;
};

Uninstall& uninstall_state();

// What one run works on.
struct UninstallJob {
    fs::path install, data, backup_dir;
    bool delete_data = false;
    fs::path payload;   // the setup payload; empty when this copy has none
    fs::path log_file;  // the engine's uninstall log
    // Called between copying the saves and checking the copy (tests change the copy here).
    std::function<void(const fs::path& saves_copy)> after_saves_copy;
};

//--------------------------------------------------------------------------------------------------
// [SECTION] Rules
//--------------------------------------------------------------------------------------------------

// `documents`/"Tarvo Recompiled saves YYYY-MM-DD HH.MM", or under `user_base` when there is no
// Documents folder.
fs::path backup_folder_for(const fs::path& documents, const fs::path& user_base, const std::tm& local);

// Why the data folder must not be deleted, or "" when it may. Paths are compared made absolute
// with their links resolved.
std::string data_folder_refusal(const fs::path& data, const fs::path& install, const fs::path& user_base,
                                const fs::path& backup_dir);

// A copy of the shared report, taken under the mutex.
UninstallReport uninstall_report();

//--------------------------------------------------------------------------------------------------
// [SECTION] Running
//--------------------------------------------------------------------------------------------------

// The worker: runs the steps in order, moving `stage` to done or stopped.
void run_uninstall(const UninstallJob& job);

// The maintenance page's "Uninstall...": computes the backup folder before the first run, then
// shows the uninstall page.
void open_uninstall_page();

// "UNINSTALL": checks the data folder (a refusal goes to setup_error), releases the play lock and
// starts the worker. False when it did not start.
bool start_uninstall();

bool uninstall_busy();  // the worker runs

}  // namespace app
