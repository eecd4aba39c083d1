/*
 * Runs the mod helper as a child process, one run at a time, with all bookkeeping in the single
 * static ModHelperState. A start validates the request, kills a running background check if
 * needed, locates the script and interpreter, prepares the manager folder, spawns the argument
 * vector and resets the per-run fields. The per-frame poll reads progress.ini and watches the
 * child. After a Cancel it escalates to SIGTERM and SIGKILL. When the child ends, the poll reloads
 * view.ini, sets the status line, and then either starts "recover" or applies a pending enable. A
 * background "check-updates" run leaves the status line and last result alone and is killed by any
 * other start.
 */
#include "mods/helper.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "app/activities.h"
#include "app/entry.h"
#include "app/locations.h"
#include "app/process.h"
#include "app/records.h"
#include "app/text.h"
#include "mods/mod_journal.h"
#include "settings/launcher_settings.h"
#include "settings/store.h"

namespace app {

//--------------------------------------------------------------------------------------------------
// [SECTION] Rules
//--------------------------------------------------------------------------------------------------

bool known_mod_operation(const std::string& operation) {
    // Twelve names. "install-enable" is accepted here and rewritten to "install" by
    // start_mod_operation.
    static const char* const known[] = {"status",         "refresh",        "check-updates",   "install",
                                        "install-enable", "remove",         "rollback",        "recover",
                                        "install-local",  "fighter-enable", "fighter-disable", "fighter-prepare"};
    return std::any_of(std::begin(known), std::end(known), [&](const char* k) { return operation == k; });
}

bool mod_argument_ok(const std::string& operation, const std::string& argument) {
    // Empty means no argument. "install-local" takes an archive path, so any text passes; every
    // other operation needs a name that valid_pack_folder_name accepts.
    if (argument.empty() || operation == "install-local") return true;
    return valid_pack_folder_name(argument);
}

HelperLocation locate_mod_helper(const fs::path& payload, const fs::path& current, const std::string& mod_python,
                                 bool installed_copy) {
    HelperLocation where;
    // For payload /p the script is /p/source/setup/mods.py; with no payload it is
    // <current>/setup/mods.py.
    const fs::path base = payload.empty() ? current : payload / "source";
    where.script = base / "setup" / "mods.py";
    std::error_code ec;
    // A missing script ends the lookup before any interpreter is searched, so helper_missing wins
    // over helper_python_missing.
    if (!fs::is_regular_file(where.script, ec)) {
        where.error = helper_missing;
        return where;
    }
    // The bundled interpreter sits beside base, e.g. /p/python/bin/python3 for payload /p. It is
    // preferred over mod_python, and the plain "python3" fallback is used only outside an
    // installed copy.
    const fs::path bundled = base.parent_path() / "python" / "bin" / "python3";
    if (fs::is_regular_file(bundled, ec)) {
        where.python = bundled.string();
    } else if (!mod_python.empty()) {
        where.python = mod_python;
    } else if (installed_copy) {
        where.error = helper_python_missing;
    } else {
        where.python = "python3";
    }
    return where;
}

std::vector<std::string> mod_helper_arguments(const HelperCommand& c) {
    // The first twenty entries are always present in this order; the optional flags are only
    // appended after them.
    std::vector<std::string> argv = {
        c.python,        "-B",           c.script.string(), c.operation,     "--data-dir",
        c.data.string(), "--runtime",    c.runtime,         "--cancel-file", c.cancel_file.string(),
        "--capability",  "wide-v1",      "--capability",    "language-v1",   "--capability",
        "story-caf-v1",  "--capability", "fighters-v1",     "--game-dir",    c.game_dir.string()};
    if (c.prerelease) argv.push_back("--prerelease");
    if (!c.argument.empty()) {
        // The argument's flag depends on the operation: --archive for a local archive, --id for a
        // catalogue or pack id.
        argv.push_back(c.operation == "install-local" ? "--archive" : "--id");
        argv.push_back(c.argument);
    }
    // Only the three listing operations drop --language-pack; "fighter-prepare", although
    // read-only, still receives it.
    const bool listing = c.operation == "status" || c.operation == "refresh" || c.operation == "check-updates";
    if (!listing && !c.language_pack.empty()) {
        argv.push_back("--language-pack");
        argv.push_back(c.language_pack.string());
    }
    return argv;
}

fs::path language_pack_path(const fs::path& mods, const std::string& pack_setting) {
    // Surrounding blanks are trimmed. An empty or invalid name gives an empty path, which
    // mod_helper_arguments then leaves out.
    const std::string pack(trim(pack_setting, kBlankChars));
    return valid_pack_folder_name(pack) ? mods / pack : fs::path();
}

EnablePlan plan_pending_enable(const std::string& id, const std::vector<InstalledMod>& installed,
                               std::vector<PackEntry> entries, const PackLocks& locks) {
    EnablePlan plan;
    plan.folder = id;
    // An installed fighter under this id takes precedence: the pack list is not consulted and no
    // setting is planned.
    for (const InstalledMod& mod : installed) {
        if (mod.folder == id && mod.category == "fighters") {
            plan.kind = EnablePlan::start_fighter;
            return plan;
        }
    }
    // Entries with a problem do not count. `entries` is a by-value copy, so the erase and push
    // below change only the copy used to build the list.
    auto found = std::find_if(entries.begin(), entries.end(),
                              [&](const PackEntry& e) { return e.folder == id && e.problem.empty(); });
    if (found == entries.end()) {
        plan.kind = EnablePlan::not_found;
        return plan;
    }
    // A language pack is blocked only by the language lock; texture packs are blocked by either
    // the packs or the master lock.
    if (found->language) {
        plan.kind = locks.language ? EnablePlan::locked : EnablePlan::language;
        return plan;
    }
    if (locks.packs || locks.master) {
        plan.kind = EnablePlan::locked;
        return plan;
    }
    // The switched-on entry is moved to the end, so it is joined last when pack_active accepts it;
    // with "a;b" active, enabling c gives "a;b;c".
    PackEntry entry = *found;
    entries.erase(found);
    entry.enabled = true;
    entries.push_back(std::move(entry));
    std::string packs;
    for (const PackEntry& e : entries) {
        if (!pack_active(e)) continue;
        if (!packs.empty()) packs += ';';
        packs += e.folder;
    }
    // The joined list must fit a settings text buffer with its terminator, so at most
    // kSettingTextSize - 1 characters.
    if (packs.size() > size_t(kSettingTextSize - 1)) {
        plan.kind = EnablePlan::list_full;
        return plan;
    }
    plan.kind = EnablePlan::texture;
    plan.packs = std::move(packs);
    return plan;
}

std::string finished_status(bool success, const std::string& view_message, bool progress_message_seen,
                            const std::string& current_status, bool journal_left) {
    // On failure a progress message the helper wrote is kept as the result. Otherwise journal_left
    // chooses the text that does not claim local packs are unchanged.
    if (success) return view_message.empty() ? std::string(helper_refreshed) : view_message;
    if (progress_message_seen) return current_status;
    return journal_left ? helper_failed_mid_change : helper_failed;
}

bool mod_operation_reads_only(const std::string& operation) {
    return operation == "status" || operation == "refresh" || operation == "check-updates" ||
           operation == "fighter-prepare";
}

size_t mod_update_count(const std::vector<CatalogueEntry>& catalogue) {
    return size_t(std::count_if(catalogue.begin(), catalogue.end(),
                                [](const CatalogueEntry& e) { return e.update && e.compatible; }));
}

//--------------------------------------------------------------------------------------------------
// [SECTION] State
//--------------------------------------------------------------------------------------------------

ModHelperState& mod_helper_state() {
    // A function-local static: every function here shares this one state, built on first call.
    static ModHelperState state;
    return state;
}

fs::path mod_manager_dir() { return game_path(GamePath::data) / data_entry::mod_manager; }

namespace {

// Both fields are set so the next progress read starts from this text as its base.
void set_status(ModHelperState& s, const std::string& text) {
    s.status = text;
    s.status_base = text;
}

// Kills the background check and reaps it; its results are not read.
void stop_background_check(ModHelperState& s) {
    // pid 0 means no child. The kill is followed by a reap, and the status line, last result and
    // view stay as they were.
    if (s.pid > 0) {
        ::kill(pid_t(s.pid), SIGKILL);
        wait_child(s.pid);
    }
    s.pid = 0;
    s.busy = false;
    s.background = false;
}

void apply_pending_enable(ModHelperState& s, const std::string& id) {
    // The list is rebuilt first so the plan sees the pack the finished install just added.
    force_pack_list_rebuild();
    refresh_pack_list();
    const EnablePlan plan = plan_pending_enable(id, s.view.installed, pack_list().entries, pack_locks());
    switch (plan.kind) {
    // A fighter is switched on by another helper run, not by settings; that run's own result later
    // replaces the status line.
    case EnablePlan::start_fighter:
        s.next_origin = s.origin;  // the switch-on belongs to the page that asked for the install
        if (!start_mod_operation_with_language("fighter-enable", id)) set_status(s, enable_fighter_failed);
        return;
    case EnablePlan::not_found: set_status(s, enable_not_found); return;
    case EnablePlan::locked: set_status(s, enable_locked); return;
    case EnablePlan::list_full: set_status(s, enable_list_full); return;
    // Only the language and texture cases fall through to saving; every other case returns with
    // its own status.
    case EnablePlan::language: settings_set_text("language", "pack", plan.folder.c_str()); break;
    case EnablePlan::texture:
        settings_set_text("textures", "packs", plan.packs.c_str());
        settings_set_int("textures", "enabled", 1);
        break;
    }
    // save_settings returns 0 on success. The second rebuild lets the pack list show the newly
    // saved selection.
    set_status(s, save_settings() == 0 ? enable_done : enable_save_failed);
    force_pack_list_rebuild();
}

}  // namespace

bool start_mod_operation(const std::string& requested, const std::string& argument) {
    ModHelperState& s = mod_helper_state();
    // next_origin is consumed on every call, refusals included, so a page's id never carries over
    // to a later, unrelated run.
    const int origin = s.next_origin;
    s.next_origin = -1;
    // A refused request changes nothing, so every refusal comes before the background check is
    // stopped.
    if (!known_mod_operation(requested) || !mod_argument_ok(requested, argument)) return false;
    if (installation_claimed()) return false;  // the data folder is going away
    const std::string operation = requested == "install-enable" ? "install" : requested;
    if (s.busy) {
        // A foreground run refuses everything. A running background check refuses a second check
        // but is killed for any other operation.
        if (!s.background || operation == "check-updates") return false;
        stop_background_check(s);
    }
    s.pending_enable.clear();

    // While RECOMP_TEXTURE_ROOT is set, only the read-only operations may run.
    if (!mod_operation_reads_only(operation) && !env_value("RECOMP_TEXTURE_ROOT").empty()) {
        set_status(s, helper_texture_root_locked);
        return false;
    }
    std::error_code ec;
    const HelperLocation where =
        locate_mod_helper(entry_state().setup_payload_dir, fs::current_path(ec), env_value("TARVO_MOD_PYTHON"),
                          !env_value("TARVO_INSTALL_DIR").empty());
    if (!where.error.empty()) {
        set_status(s, where.error);
        return false;
    }
    const fs::path manager = mod_manager_dir();
    // The symlink test comes before create_directories, so a linked manager folder is never
    // written through.
    if (fs::is_symlink(manager, ec)) {
        set_status(s, helper_manager_symlink);
        return false;
    }
    fs::create_directories(manager, ec);
    if (ec || !fs::is_directory(manager, ec)) {
        set_status(s, helper_manager_create_failed);
        return false;
    }
    // Cancel and progress files left by an earlier run are removed, so the new run is not
    // cancelled at once and shows no old progress; absent files are fine.
    fs::remove(manager / "cancel", ec);
    fs::remove(manager / "progress.ini", ec);

    HelperCommand command;
    command.python = where.python;
    command.script = where.script;
    command.operation = operation;
    command.data = game_path(GamePath::data);
    const InstallState& install = install_state();
    // The installed game's version is used only when the game is installed and its version known;
    // otherwise the launcher's own version is used.
    command.runtime = install.installed && !install.version.empty() ? install.version : app_version;
    command.cancel_file = manager / "cancel";
    command.game_dir = fs::current_path(ec) / "game";
    command.prerelease = s.testing_versions;
    command.argument = argument;
    command.language_pack = s.language_pack;

    int pid = 0;
    // On failure spawn_searched's non-zero code is appended to the status text as a number.
    const int error = spawn_searched(mod_helper_arguments(command), pid);
    if (error != 0) {
        set_status(s, helper_start_failed_prefix + std::to_string(error));
        return false;
    }
    s.pid = pid;
    s.busy = true;
    s.background = operation == "check-updates";
    s.started = std::chrono::steady_clock::now();
    // For the background check, operation, origin, last_failed and the status line keep the
    // previous foreground run's values.
    if (s.background) return true;  // the check leaves the last result and its colour alone
    s.operation = operation;
    s.origin = origin;
    // -1 means no fraction is known until progress.ini supplies one.
    s.fraction = -1;
    s.last_failed = false;
    s.progress_message_seen = false;
    s.cancelling = false;
    s.local_install_succeeded = false;
    s.cancelled_at = {};
    s.end_signal = 0;
    // The original argument is kept only for "install-enable"; the poll applies it after a
    // successful run.
    if (requested == "install-enable") s.pending_enable = argument;
    set_status(s, operation == "install-local" ? helper_starting_install : helper_working);
    // A change's own result replaces the fighter notice, which the user has seen on this page.
    if (!s.notice.empty() && operation != "recover" && !mod_operation_reads_only(operation)) dismiss_mod_notice();
    return true;
}

bool start_mod_operation_with_language(const std::string& operation, const std::string& argument) {
    ModHelperState& s = mod_helper_state();
    // While a helper runs, the stored path is left as is. The start below is then refused, except
    // over a background check, when the earlier path is used.
    if (!s.busy) {
        char pack[kSettingTextSize] = {};
        settings_get_text("language", "pack", pack, sizeof pack, "");
        s.language_pack = language_pack_path(game_path(GamePath::mods), pack);
    }
    return start_mod_operation(operation, argument);
}

namespace {

// Sends the next signal to a cancelled helper that is still running past its time.
void end_overdue_helper(ModHelperState& s) {
    // A zero time point means Cancel was not asked; without a child there is nothing to signal.
    if (s.cancelled_at == std::chrono::steady_clock::time_point{} || s.pid <= 0) return;
    const auto waited = std::chrono::steady_clock::now() - s.cancelled_at;
    int signal = 0;
    // With the defaults, SIGTERM goes out 10 s after Cancel and SIGKILL at 12 s if the child still
    // runs. end_signal makes each signal go out once.
    if (s.end_signal == 0 && waited >= s.cancel_grace)
        signal = SIGTERM;
    else if (s.end_signal == SIGTERM && waited >= s.cancel_grace + cancel_kill_grace)
        signal = SIGKILL;
    if (signal == 0) return;
    std::fprintf(stderr, "[MODS] the helper did not stop after Cancel; sending %s\n",
                 signal == SIGTERM ? "SIGTERM" : "SIGKILL");
    ::kill(pid_t(s.pid), signal);
    s.end_signal = signal;
}

}  // namespace

bool poll_mod_helper() {
    ModHelperState& s = mod_helper_state();
    if (!s.busy) return false;
    end_overdue_helper(s);
    const fs::path manager = mod_manager_dir();
    if (!s.background) {
        // progress.ini is reread every frame, but only for a foreground run; a background check
        // never touches the status line.
        ProgressView progress = progress_view(read_helper_ini(manager / "progress.ini"), s.status_base);
        if (!s.cancelling) {  // after Cancel its text stays until the run ends
            s.status_base = progress.status_base;
            s.status = progress.status;
        }
        s.fraction = progress.fraction;
        s.progress_message_seen = s.progress_message_seen || progress.message_seen;
        // During a Cancel the shown line stays at the cancelling text, while status_base still
        // follows the helper so its last message becomes the result.
        if (progress.message_seen && s.cancelling) s.status_base = progress.status_base;
    }
    // kChildRunning means still alive; any other value is the child's result, and only 0 counts as
    // success.
    const int result = poll_child(s.pid);
    if (result == kChildRunning) return false;
    const bool success = result == 0;
    s.busy = false;
    s.pid = 0;
    s.cancelled_at = {};  // the next run, a background check too, starts with no Cancel pending
    // An ended background check only refreshes the view; status, last_failed and finished_runs
    // stay as they were.
    if (s.background) {
        s.background = false;
        reload_mod_view();
        return true;
    }
    s.fraction = -1;
    s.last_failed = !success;
    // After Cancel the shown line was held; the helper's own last message is the result.
    const std::string last = s.cancelling ? s.status_base : s.status;
    s.cancelling = false;
    ++s.finished_runs;
    reload_mod_view();
    // Copied and cleared before any new start, so a "recover" started below never sees a pending
    // enable.
    const std::string pending = s.pending_enable;
    s.pending_enable.clear();
    // If "recover" cannot start, this falls through to the ordinary result text. Either way a
    // pending enable is dropped.
    if (s.end_signal != 0) {  // ended by the launcher: whatever it left half done is put back
        s.end_signal = 0;
        if (start_mod_operation("recover", "")) {
            set_status(s, helper_ended_after_cancel);
            return true;
        }
    }
    // mod_recovery_busy supplies journal_left, so a half-done change never gets the "unchanged"
    // failure text.
    set_status(s, finished_status(success, s.view.message, s.progress_message_seen, last, mod_recovery_busy()));
    if (success && s.operation == "install-local") s.local_install_succeeded = true;
    // This runs after the result text is set, so the enable's own status replaces it.
    if (success && !pending.empty()) apply_pending_enable(s, pending);
    return true;
}

void mod_operation_request_cancel() {
    ModHelperState& s = mod_helper_state();
    if (!s.busy || s.background) return;
    const fs::path cancel = mod_manager_dir() / "cancel";
    // O_NOFOLLOW refuses a symlink at the cancel path. The write is retried only on EINTR, and a
    // file that cannot be created still marks the run as cancelling.
    const int fd = ::open(cancel.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd >= 0) {
        const char text[] = "cancel\n";
        ssize_t n;
        do n = ::write(fd, text, sizeof text - 1);
        while (n < 0 && errno == EINTR);
        ::close(fd);
    }
    set_status(s, helper_cancelling);
    s.cancelling = true;
    // Only the first Cancel sets the time, so pressing it again does not restart the grace period.
    if (s.cancelled_at == std::chrono::steady_clock::time_point{}) s.cancelled_at = std::chrono::steady_clock::now();
}

void mod_background_check_request_cancel() {
    ModHelperState& s = mod_helper_state();
    if (s.busy && s.background) stop_background_check(s);
}

void mod_helper_poll() {
    ModHelperState& s = mod_helper_state();
    // The first poll records the frame loop's start, from which the update check's delay is
    // measured.
    if (s.first_frame == std::chrono::steady_clock::time_point{}) s.first_frame = std::chrono::steady_clock::now();
    if (poll_mod_helper()) force_pack_list_rebuild();
    // recover_started is cleared once recovery is no longer needed, so a later need starts a new
    // run.
    if (!mod_recovery_busy()) s.recover_started = false;  // a recovery needed again runs again
}

bool mod_recovery_start_due() {
    const ModHelperState& s = mod_helper_state();
    // A running background check does not block recovery, since the start kills it.
    return mod_recovery_busy() && !(s.busy && !s.background) && !s.recover_started;
}

void start_mod_recovery() {
    mod_helper_state().recover_started = true;
    start_mod_operation("recover", "");
}

bool mod_background_check_busy() {
    const ModHelperState& s = mod_helper_state();
    return s.busy && s.background;
}

// The update check waits a little after the first frame, so it never competes with the window's
// start-up, and runs only once the game is installed (before that there is no data folder of the
// user's choosing to write into) and no recovery waits.
bool mod_background_check_start_due() {
    const ModHelperState& s = mod_helper_state();
    // update_check_started is set even when automatic checks are off, so the check is considered
    // at most once per launcher run.
    if (s.update_check_started || (s.busy && !s.background) || !install_state().installed) return false;
    if (s.first_frame == std::chrono::steady_clock::time_point{} || mod_recovery_busy()) return false;
    return std::chrono::steady_clock::now() - s.first_frame >= update_check_delay;
}

void start_mod_background_check() {
    mod_helper_state().update_check_started = true;
    if (settings_get_int("launcher", "check_updates", 1) != 0) start_mod_operation("check-updates", "");
}

void end_background_mod_check() {
    ModHelperState& s = mod_helper_state();
    if (s.busy && s.background) stop_background_check(s);
}

const HelperView& mod_view() {
    ModHelperState& s = mod_helper_state();
    // Lazy load on first use; later loads happen after each run through reload_mod_view.
    if (!s.view_loaded) reload_mod_view();
    return s.view;
}

void reload_mod_view() {
    ModHelperState& s = mod_helper_state();
    const bool first = !s.view_loaded;
    s.view = read_helper_view(mod_manager_dir() / "view.ini");
    s.view_loaded = true;
    // The fighter notice is read only on the first load, so later reloads do not bring back a
    // dismissed notice.
    if (first) s.notice = read_fighter_notice(game_path(GamePath::data) / data_entry::fighter_state);
}

bool mod_operation_busy() { return mod_helper_state().busy && !mod_helper_state().background; }

bool mod_helper_busy() { return mod_helper_state().busy; }

double mod_progress_fraction() {
    const ModHelperState& s = mod_helper_state();
    return s.busy ? s.fraction : -1;
}

long mod_elapsed_seconds() {
    const ModHelperState& s = mod_helper_state();
    if (!s.busy) return 0;
    // Whole seconds since the start, truncated.
    return long(std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - s.started).count());
}

// A running background check does not hide the last foreground failure.
bool mod_last_failed() { return !mod_operation_busy() && mod_helper_state().last_failed; }

const std::string& mod_notice() { return mod_helper_state().notice; }

void dismiss_mod_notice() {
    ModHelperState& s = mod_helper_state();
    // The shown mark is written to the fighter state file, so the notice is not read back on a
    // later launch.
    if (s.notice.empty()) return;
    s.notice.clear();
    mark_fighter_notice_shown(game_path(GamePath::data) / data_entry::fighter_state);
}

const std::string& mod_status_line() { return mod_helper_state().status; }

size_t mod_updates_available() { return mod_update_count(mod_view().catalogue); }

void set_mod_testing_versions(bool on) {
    ModHelperState& s = mod_helper_state();
    // The flag stays fixed while a helper runs, so it matches the command that run was started
    // with.
    if (!s.busy) s.testing_versions = on;
}

void reset_mod_helper_for_tests() {
    ModHelperState& s = mod_helper_state();
    // Waits, without killing, for a still-running child before the state is replaced.
    if (s.pid > 0) wait_child(s.pid);
    s = ModHelperState{};
}

}  // namespace app
