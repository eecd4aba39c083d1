// uninstall: removes the game from this computer on a worker thread of its own, in a fixed order:
// a check for file systems mounted inside the data folder (when it goes too), the Steam shortcut,
// a verified backup of the saves, songs and settings (when the data folder goes too), the engine's
// uninstall, the launcher's lock and record files, the app's own entries of the data folder,
// install.json. Nothing in the data folder is touched before every backup was verified, nothing
// at all when the Steam shortcut cannot be removed, and nothing the app did not make is deleted.
#pragma once

#include <atomic>
#include <ctime>
#include <filesystem>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "setup/backup.h"

namespace app {

namespace fs = std::filesystem;

enum UninstallStage : int { kUninstallIdle = 0, kUninstallRunning = 1, kUninstallDone = 2, kUninstallStopped = 3 };

// What the worker reports to the page, under `mutex`.
struct UninstallReport {
    std::string step, failure, note;
    std::string kept;  // "Kept N items that the app did not make: ..." or empty
    bool saves_backed_up = false, settings_backed_up = false, songs_backed_up = false;
    bool steam_running = false;  // stopped because Steam runs: the page offers to close it
};

// What an uninstall would delete, measured in the background while the page asks.
struct DeletionSizes {
    TreeCount install;                   // the installation folder
    TreeCount data;                      // the app's own entries of the data folder
    std::vector<std::string> data_kept;  // the data folder's other entries
};

struct Uninstall {
    std::atomic<int> stage{kUninstallIdle};
    bool delete_data = false;  // UI thread only
    fs::path backup_dir;       // set before the worker starts; read-only while it runs
    std::mutex mutex;
    UninstallReport report;
    // UI thread only:
    std::future<DeletionSizes> measuring;
    std::optional<DeletionSizes> sizes;
    bool steam_question_closed = false;  // "Cancel" answered the Steam-is-running question
    bool settled = false;                // the launcher has let go of the uninstalled game
};

Uninstall& uninstall_state();

// What one run works on.
struct UninstallJob {
    fs::path install, data, backup_dir;
    bool delete_data = false;
    fs::path payload;   // the setup payload; empty when this copy has none
    fs::path log_file;  // the engine's uninstall log
    // Called between copying the saves (the songs) and checking the copy (tests change it here).
    std::function<void(const fs::path& saves_copy)> after_saves_copy;
    bool close_steam = false;                     // the user agreed to close a running Steam
    fs::path mountinfo = "/proc/self/mountinfo";  // the mount table read before deleting anything
    std::function<void(const fs::path& songs_copy)> after_songs_copy{};
};

//--------------------------------------------------------------------------------------------------
// [SECTION] Rules
//--------------------------------------------------------------------------------------------------

// `documents`/"Tarvo Recompiled saves YYYY-MM-DD HH.MM", or under `user_base` when there is no
// Documents folder.
fs::path backup_folder_for(const fs::path& documents, const fs::path& user_base, const std::tm& local);

// `wanted` when nothing has that name yet, else the first free of "`wanted` (2)", "`wanted` (3)"...
fs::path fresh_backup_folder(const fs::path& wanted);

// Why the data folder must not be deleted, or "" when it may. Paths are compared made absolute
// with their links resolved.
std::string data_folder_refusal(const fs::path& data, const fs::path& install, const fs::path& user_base,
                                const fs::path& backup_dir);

// The mount points (field five of a mountinfo line, escapes decoded) that lie inside one of the
// app's own entries of `data` (resolved); an uninstall with the data folder would delete below them.
std::vector<fs::path> mounts_inside_own_entries(const fs::path& data, std::string_view mountinfo);

// "Kept 1 item that the app did not make: a. They stay in <data>." or "Kept N items ...: a, b. ...",
// names sorted, with `lead` in place of "Kept"; empty without names.
std::string kept_items_text(const std::vector<std::string>& names, const fs::path& data, const char* lead = "Kept");

// "812 bytes", "1.5 KiB", "3.0 MiB", "12.4 GiB" followed by " in N files".
std::string size_text(const TreeCount& count);

// Measures the installation folder and the app's own entries of the data folder.
DeletionSizes measure_deletion(const fs::path& install, const fs::path& data);

// A copy of the shared report, taken under the mutex.
UninstallReport uninstall_report();

//--------------------------------------------------------------------------------------------------
// [SECTION] Running
//--------------------------------------------------------------------------------------------------

// The worker: runs the steps in order, moving `stage` to done or stopped.
void run_uninstall(const UninstallJob& job);

// Before the uninstall page asks (while no uninstall has started): computes the backup folder and
// starts measuring what would be deleted.
void prepare_uninstall();

// "UNINSTALL": `busy_elsewhere` is what keeps another activity working on the game or its data
// now ("" when nothing does); it and the data folder's check refuse through setup_error. Then the
// installation is claimed, the play lock released and the worker started. `close_steam`: the
// answer to the Steam-is-running question. False when it did not start.
bool start_uninstall(const std::string& busy_elsewhere, bool close_steam = false);

// "Try again" after a stop: back to the first stage, with a fresh backup folder.
void retry_uninstall();

// The measuring of what would be deleted (its row of the activity table): busy until its result
// is taken, which the poll does once it is ready.
bool uninstall_measuring_busy();
void poll_uninstall_measuring();

// Once a frame on the UI thread (the uninstall row of the activity table): after a finished
// uninstall the launcher treats the installation as gone (its state reloaded, the settings store
// without a file).
void settle_uninstall();

bool uninstall_busy();  // the worker runs

}  // namespace app
