// helper: running the mod helper (the payload's setup/mods.py) one operation at a time. Starting,
// polling without waiting, cancelling, the status line the Mods pages show, switching a freshly
// installed pack on, and the runs the launcher starts by itself. Everything runs on the UI thread;
// the helper is a child process that answers only through its files in the manager folder and its
// exit status.
//
// Per frame:  the mod rows of the activity table (poll, then the automatic runs).
// Pages:      start_mod_operation(...), mod_operation_request_cancel(), mod_helper_state(), mod_view().
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "mods/helper_files.h"
#include "mods/pack_list.h"

namespace app {

namespace fs = std::filesystem;

// Status-line texts.
inline constexpr const char* helper_texture_root_locked =
    "Managed installs use the data folder's mods directory; unset RECOMP_TEXTURE_ROOT first.";
inline constexpr const char* helper_missing = "This installation has no mod helper; local mods still work.";
inline constexpr const char* helper_python_missing =
    "Bundled Python is missing; repair this installation to use catalogue downloads.";
inline constexpr const char* helper_manager_symlink = "Refusing a symlinked manager directory.";
inline constexpr const char* helper_manager_create_failed = "Could not create mod-manager state directory.";
inline constexpr const char* helper_start_failed_prefix = "Could not start mod helper: ";
inline constexpr const char* helper_starting_install = "Starting the install...";
inline constexpr const char* helper_working = "Working on mods...";
inline constexpr const char* helper_cancelling = "Cancelling; the previous installation will be kept.";
inline constexpr const char* helper_ended_after_cancel =
    "The mod helper did not stop after Cancel and was ended; the previous installation is being restored.";
inline constexpr const char* helper_refreshed = "Mod inventory refreshed.";
inline constexpr const char* helper_failed = "Mod helper failed. Local packs are unchanged; see the launcher log.";
inline constexpr const char* helper_failed_mid_change =
    "Mod helper stopped in the middle of a change; recovery will finish or undo it before Play. See the launcher "
    "log.";
inline constexpr const char* enable_fighter_failed =
    "Installed, but the fighter pack could not be enabled. Open Fighters and retry.";
inline constexpr const char* enable_not_found =
    "Download finished, but the installed pack could not be enabled. Open Installed to inspect its status.";
inline constexpr const char* enable_locked =
    "Installed. A launch environment override prevents enabling this mod; remove it and enable in Installed.";
inline constexpr const char* enable_done =
    "Installed and enabled for the next game launch. Review texture conflicts in Installed if needed.";
inline constexpr const char* enable_save_failed =
    "Installed, but settings could not be saved. Enable the mod again in Installed.";
inline constexpr const char* enable_list_full =
    "Installed but not enabled: the pack list is full. Manage selections in Installed.";

// How long a cancelled helper may take to stop before it gets SIGTERM, and how long after that
// before SIGKILL.
inline constexpr std::chrono::milliseconds cancel_grace_default{10000};
inline constexpr std::chrono::milliseconds cancel_kill_grace{2000};

// How long after the first frame the automatic update check waits.
inline constexpr std::chrono::seconds update_check_delay{3};

//--------------------------------------------------------------------------------------------------
// [SECTION] Rules
//--------------------------------------------------------------------------------------------------

// The operations the helper knows ("install-enable" included; it runs as "install").
bool known_mod_operation(const std::string& operation);

// Whether the argument is acceptable: empty, a valid folder name, or any path for "install-local".
bool mod_argument_ok(const std::string& operation, const std::string& argument);

// Where the helper and its interpreter are, or the message why they cannot be used.
struct HelperLocation {
    fs::path script;
    std::string python;  // a path, or "python3" looked up on the search path
    std::string error;   // empty when usable
};

// base = payload/"source" when a payload is known, else the current folder; the script is
// base/setup/mods.py; Python is base/../python/bin/python3, else `mod_python` (TARVO_MOD_PYTHON),
// else an error for an installed copy (`installed_copy`: TARVO_INSTALL_DIR set), else "python3".
HelperLocation locate_mod_helper(const fs::path& payload, const fs::path& current, const std::string& mod_python,
                                 bool installed_copy);

struct HelperCommand {
    std::string python;
    fs::path script;
    std::string operation;  // as run ("install", not "install-enable")
    fs::path data;
    std::string runtime;  // the installed game's version, or the launcher's own
    fs::path cancel_file;
    fs::path game_dir;
    bool prerelease = false;
    std::string argument;
    fs::path language_pack;
};

// The argument vector, in the helper's fixed order.
std::vector<std::string> mod_helper_arguments(const HelperCommand& command);

// The language pack path for the `pack` setting: mods/<pack> for a valid folder name, else empty.
fs::path language_pack_path(const fs::path& mods, const std::string& pack_setting);

// What the pending enable of an "install-enable" does.
struct EnablePlan {
    enum Kind { start_fighter, not_found, locked, language, texture, list_full } kind = not_found;
    std::string folder;  // the entry switched on
    std::string packs;   // texture: the new value of textures.packs
};

// Decides from the installed mods, a freshly built pack list and the setting locks.
EnablePlan plan_pending_enable(const std::string& id, const std::vector<InstalledMod>& installed,
                               std::vector<PackEntry> entries, const PackLocks& locks);

// The status line after a run ended: success -> view.ini's message or "Mod inventory refreshed.";
// failure -> the last progress message when there was one, else the generic failure text, which
// never says "unchanged" while an interrupted change waits for recovery (`journal_left`).
std::string finished_status(bool success, const std::string& view_message, bool progress_message_seen,
                            const std::string& current_status, bool journal_left);

// Whether an operation changes nothing on disk but view.ini (and never replaces the fighter notice).
bool mod_operation_reads_only(const std::string& operation);

// The number of catalogue entries with both `update` and `compatible` (the home screen's badge).
size_t mod_update_count(const std::vector<CatalogueEntry>& catalogue);

//--------------------------------------------------------------------------------------------------
// [SECTION] State
//--------------------------------------------------------------------------------------------------

struct ModHelperState {
    bool busy = false;
    bool background = false;  // the running operation is "check-updates"
    bool last_failed = false;
    int pid = 0;
    std::string operation;  // as run
    std::chrono::steady_clock::time_point started{};
    double fraction = -1;
    std::string pending_enable;
    bool testing_versions = false;
    fs::path language_pack;
    std::string status;       // the mods status line
    std::string status_base;  // the status line without the size suffix
    bool progress_message_seen = false;
    bool cancelling = false;     // Cancel was asked: its text stays until the run ends
    int origin = -1;             // who started the running (or last) run; -1: no page in particular
    int next_origin = -1;        // set by a page right before it starts a run
    unsigned finished_runs = 0;  // foreground runs ended so far (pages keep each run's result)
    std::string notice;          // the fighter notice: shown until dismissed or a change replaces it

    // Cancel: a helper that does not stop within cancel_grace is ended, then recovery runs.
    std::chrono::steady_clock::time_point cancelled_at{};  // of the running helper; zero when not asked
    std::chrono::milliseconds cancel_grace = cancel_grace_default;
    int end_signal = 0;  // the last signal sent to end it (SIGTERM, SIGKILL), 0 when none

    // view.ini, loaded on first use and after every run
    bool view_loaded = false;
    HelperView view;

    // automatic runs
    bool recover_started = false;                         // since recovery last became needed
    bool update_check_started = false;                    // once per launcher run
    std::chrono::steady_clock::time_point first_frame{};  // of the frame loop, for the update check's delay
    bool local_install_succeeded = false;  // an install-local ended well; the Fighters tab clears its ZIP path
};

ModHelperState& mod_helper_state();

fs::path mod_manager_dir();  // the data folder's "mod-manager"

//--------------------------------------------------------------------------------------------------
// [SECTION] Operations
//--------------------------------------------------------------------------------------------------

// Starts an operation; false when refused or when it could not start (the status line says why,
// except for refusals). Runs at most one helper; a background check is killed for any other
// operation.
bool start_mod_operation(const std::string& operation, const std::string& argument);

// The same after recomputing the language pack path from language.pack (unchanged while a helper
// runs).
bool start_mod_operation_with_language(const std::string& operation, const std::string& argument);

// Once a frame: reads progress.ini and the child's state, and ends a cancelled helper that has
// not stopped in time (SIGTERM after cancel_grace, SIGKILL cancel_kill_grace later; when it is
// gone, "recover" runs and the status line says so). True when a run has just ended (the caller
// forces a pack-list rebuild).
bool poll_mod_helper();

// Asks a foreground run to stop through the cancel file.
void mod_operation_request_cancel();

// Kills a running background update check (its results are not read); nothing else.
void mod_background_check_request_cancel();

// The mod helper's activities (ui/activity_table.cpp), walked once a frame:
// polls the running helper and forces a pack-list rebuild after a run;
void mod_helper_poll();
// runs "recover" once each time an interrupted installation waits and no foreground run goes on;
bool mod_recovery_start_due();
void start_mod_recovery();
// and the background update check: once a launcher run, a little after the first frame, once
// the game is installed and no recovery waits (skipped when automatic checks are off).
bool mod_background_check_busy();
bool mod_background_check_start_due();
void start_mod_background_check();

// Once the launcher window has closed: kills a running background update check, whose answer only
// refreshes view.ini for a window that is gone. A foreground operation is left to finish.
void end_background_mod_check();

// The helper's view, loaded from view.ini on first use (with the fighter notice).
const HelperView& mod_view();
void reload_mod_view();

// Accessors.
bool mod_operation_busy();        // a run other than the background check
double mod_progress_fraction();   // -1 when idle or unknown
bool mod_helper_busy();           // any run, the background update check included
long mod_elapsed_seconds();       // 0 when idle
bool mod_last_failed();           // false while a foreground run goes on
const std::string& mod_notice();  // the fighter notice, empty when none waits
void dismiss_mod_notice();        // the user has seen it: it is not shown again
const std::string& mod_status_line();
size_t mod_updates_available();
void set_mod_testing_versions(bool on);  // ignored while a helper runs

// For tests: waits for the running helper (if any) and forgets every state.
void reset_mod_helper_for_tests();

}  // namespace app
