/*
 * Runs the app's self-update as two child-process stages, both followed from the frame loop. The
 * check spawns the payload's engine, which writes key=value lines to app-update.txt.new;
 * poll_update_check waits for it, tests the result against the setup files' version and keeps a
 * trimmed copy as app-update.txt, which later starts may reuse for 12 hours. The download has the
 * engine stage the new AppImage in a private folder next to the running one; the staged app must
 * then pass its own self-check before it is moved over the running app and a restart command is
 * recorded. All state lives in the two function-local singletons update_check() and app_update(),
 * and the page value tells the update page what to show.
 */
#include "app/app_update.h"

#include <SDL3/SDL.h>
#include <signal.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "app/app_image.h"
#include "app/durable_file.h"
#include "app/engine.h"
#include "app/entry.h"
#include "app/flat_json.h"
#include "app/local_time.h"
#include "app/locations.h"
#include "app/private_dir.h"
#include "app/process.h"
#include "app/self_check.h"
#include "app/self_install.h"
#include "app/trusted_path.h"
#include "app/versions.h"
#include "settings/store.h"

namespace app {

namespace {

// At most this many bytes are read from the start of the result file, and kStatusReadLimit bytes
// from the download's status file, on each read.
constexpr size_t kResultReadLimit = 1024 * 1024;
constexpr size_t kStatusReadLimit = 64 * 1024;

const char* const kNoPayload = "This development copy has no update payload. Open the release page.";
const char* const kCheckFailed = "Could not check for updates. You can still play.";
const char* const kCheckUnreadable = "Could not read the update result. Try checking again.";

int64_t now_seconds() { return int64_t(std::time(nullptr)); }

// The text is parsed as key=value lines; an empty text gives an empty map, which every caller
// treats as no usable result.
std::map<std::string, std::string> read_result(const fs::path& path) {
    return parse_update_result(read_file_part(path, 0, kResultReadLimit));
}

void remove_quietly(const fs::path& path) {
    std::error_code ec;
    fs::remove(path, ec);
}

// latest is always overwritten: a result with nothing newer than the installed setup files resets
// it to empty strings, which hides any earlier offer.
void apply_result(const std::map<std::string, std::string>& result) {
    UpdateCheck& check = update_check();
    check.latest = offer_of(result, entry_state().setup_files_version);
    if (!check.latest.version.empty())
        std::fprintf(stderr, "[APP] update: v%s is available (%s)\n", check.latest.version.c_str(),
                     check.latest.url.c_str());
}

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] The check's files and rules
//--------------------------------------------------------------------------------------------------

fs::path update_cache_dir() {
    // An empty XDG_CACHE_HOME counts as unset; with neither variable set, the path is empty and
    // the result file names below resolve against the current directory.
    std::string cache = env_value("XDG_CACHE_HOME");
    if (!cache.empty()) return fs::path(cache) / "TarvoRecompiled";
    if (const char* home = std::getenv("HOME")) return fs::path(home) / ".cache/TarvoRecompiled";
    return {};
}

fs::path update_result_path() { return update_cache_dir() / "app-update.txt"; }
fs::path update_result_new_path() { return update_cache_dir() / "app-update.txt.new"; }

// Example: "version=v1.3.0\nnoise\nurl=a=b" gives version "v1.3.0" and url "a=b", and drops
// "noise"; a last line without LF is still read.
std::map<std::string, std::string> parse_update_result(std::string_view text) {
    std::map<std::string, std::string> result;
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        size_t eq = line.find('=');
        if (eq != std::string_view::npos) result[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
        // No LF was found, so the line just handled was the last one.
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 1);
    }
    return result;
}

int64_t checked_time_of(const std::map<std::string, std::string>& result) {
    std::string text = value_of(result, "checked");
    // At most 18 digits keeps value * 10 inside int64_t; a sign or any other character gives 0,
    // which cached_result_usable treats as no time.
    if (text.empty() || text.size() > 18) return 0;
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

bool cached_result_usable(const std::map<std::string, std::string>& result, const std::string& setup_version,
                          int64_t now, bool forced) {
    // A result made for other setup files is never reused, because whether a release is newer is
    // judged against those files' version.
    if (forced || value_of(result, "current") != setup_version) return false;
    int64_t last = checked_time_of(result);
    // Example: last 1000 and now 40000 gives an age of 39000 s, under 43200, so the result is
    // usable; a last time after now fails, and so does 0.
    return last > 0 && last <= now && now - last < kUpdateCacheSeconds;
}

ReleaseOffer offer_of(const std::map<std::string, std::string>& result, const std::string& setup_version) {
    ReleaseOffer offer;
    auto version = result.find("version");
    // A missing version or one that is not newer gives an offer of empty strings, which the check
    // reads as up to date.
    if (version == result.end() || !version_newer(version->second, setup_version)) return offer;
    // Shown after a "v" of its own ("Update to v1.3.0"), so a leading "v" is not kept.
    offer.version = version->second.substr(version->second.rfind('v', 0) == 0 ? 1 : 0);
    offer.tag = value_of(result, "tag");
    offer.url = value_of(result, "url");
    return offer;
}

std::string update_cache_text(const std::map<std::string, std::string>& fresh, int64_t now) {
    // "checked" leads and only the keys the launcher reads follow, so whatever else the engine
    // wrote, however long, cannot push the check time past what a later start reads back.
    std::string text = "checked=" + std::to_string(now) + "\n";
    for (const char* key : {"current", "version", "tag", "url"}) {
        auto it = fresh.find(key);
        // A key missing from the fresh result is left out of the cache text, not written as an
        // empty value.
        if (it != fresh.end()) text += std::string(key) + "=" + it->second + "\n";
    }
    return text;
}

std::string check_failure_status(int exit_status, const std::map<std::string, std::string>& fresh,
                                 const std::string& setup_version) {
    // Any nonzero exit fails the check; a clean exit whose "current" key is missing or differs
    // from these setup files counts as an unreadable result.
    if (exit_status != 0) return kCheckFailed;
    auto current = fresh.find("current");
    if (current == fresh.end() || current->second != setup_version) return kCheckUnreadable;
    return {};
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The download's rules
//--------------------------------------------------------------------------------------------------

fs::path staging_dir_for(const fs::path& app) {
    // Example: /opt/App.AppImage stages into /opt/.App.AppImage.update, a hidden folder in the
    // same folder as the app.
    return app.parent_path() / ("." + app.filename().string() + ".update");
}

std::string first_status_line(std::string_view text) {
    // With no LF, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\n'));
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    return std::string(text);
}

std::string download_stopped_text(int exit_status, const std::string& status_text) {
    // A cancel wins over whatever the status file last said; any other failure shows the last
    // status line, or a generic text when there is none.
    if (exit_status == kEngineCancelled) return "The update was cancelled. Nothing was changed.";
    return status_text.empty() ? "The update stopped." : status_text;
}

std::string new_app_check_failed_text(int exit_status, bool timed_out) {
    const std::string why = timed_out
                                ? "it did not finish starting within " + std::to_string(kSelfCheckSeconds) + " seconds"
                                : "its self-check ended with exit " + std::to_string(exit_status);
    return "The downloaded app does not start (" + why +
           "), so it was not put in place. This version is still installed.";
}

std::vector<std::string> updated_restart_command(const fs::path& app, const std::vector<std::string>& kept) {
    // Example: kept {"--play", "--updated"} gives {app, "--play", "--updated"}, so there is
    // exactly one --updated and it is always last.
    std::vector<std::string> command{app.string()};
    for (const std::string& argument : kept)
        if (argument != "--updated") command.push_back(argument);
    command.push_back("--updated");
    return command;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] State
//--------------------------------------------------------------------------------------------------

UpdateCheck& update_check() {
    // Function-local statics: each is made on the first call and shared by every caller for the
    // life of the process.
    static UpdateCheck check;
    return check;
}

AppUpdate& app_update() {
    static AppUpdate update;
    return update;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The check
//--------------------------------------------------------------------------------------------------

void check_for_updates(bool forced) {
    UpdateCheck& check = update_check();
    const EntryState& entry = entry_state();
    // State 2 is set before any early return, so a check that cannot run still counts as done and
    // is not started again automatically.
    check.state = 2;
    if (entry.setup_payload_dir.empty()) {
        check.status = kNoPayload;
        return;
    }
    if (!forced && settings_get_int("launcher", "check_updates", 1) == 0) {
        check.status = "Automatic checks are off";
        return;
    }
    check.status = "Checking for updates...";
    std::error_code ec;
    // The folder is made before the cache is read and before the engine writes its .new file
    // there; a failure is not reported here.
    fs::create_directories(update_cache_dir(), ec);
    auto cached = read_result(update_result_path());
    // last_checked takes the cached time rather than now, so the panel shows when that cached
    // result was made.
    if (cached_result_usable(cached, entry.setup_files_version, now_seconds(), forced)) {
        apply_result(cached);
        check.last_checked = checked_time_of(cached);
        check.status = "Showing last successful check";
        return;
    }
    // Any .new file left from before is removed first, so the result read after this engine exits
    // is the one it wrote.
    remove_quietly(update_result_new_path());
    fs::path logs = log_dir();
    fs::create_directories(logs, ec);
    std::vector<std::string> argv =
        engine_update_check_command(entry.setup_payload_dir, update_result_new_path(), logs / "update-check.log");
    // This text is reported when argv is empty, that is, when the engine command could not be
    // built.
    std::string error = "the payload has no interpreter";
    if (!argv.empty() && spawn_child(argv, nullptr, check.pid, error)) {
        // Only a started child moves the state to 1; poll_update_check then follows it each frame.
        check.state = 1;
        return;
    }
    std::fprintf(stderr, "[APP] update check: %s\n", error.c_str());
    check.status = kCheckFailed;
}

void poll_update_check() {
    UpdateCheck& check = update_check();
    if (check.state != 1) return;
    int exit_status = poll_child(check.pid);
    // kChildRunning means the engine has not exited yet; any other value is its final status.
    if (exit_status == kChildRunning) return;
    check.state = 2;
    const std::string& version = entry_state().setup_files_version;
    fs::path fresh_path = update_result_new_path();
    auto fresh = read_result(fresh_path);
    std::string failure = check_failure_status(exit_status, fresh, version);
    if (!failure.empty()) {
        if (exit_status != 0) std::fprintf(stderr, "[APP] update check failed (see update-check.log)\n");
        check.status = failure;
        remove_quietly(fresh_path);
        return;
    }
    int64_t now = now_seconds();
    std::string why;
    // The kept cache goes through write_file_durably with a ".new" suffix; a failure here only
    // costs a later start its cached result, since the fresh result is still applied below.
    if (!write_file_durably(update_result_path(), update_cache_text(fresh, now), ".new", why))
        std::fprintf(stderr, "[APP] update check: the result could not be kept (%s)\n", why.c_str());
    apply_result(fresh);
    check.last_checked = now;
    check.status = check.latest.version.empty() ? "Up to date" : "Update available";
}

bool update_check_busy() { return update_check().state == 1; }

void request_update_check() { update_check().forced_requested = true; }

bool update_check_start_due() {
    const UpdateCheck& check = update_check();
    if (check.state == 1) return false;
    // A forced request starts a check even after one has finished; the automatic check runs only
    // from state 0 and waits while a self-install is pending.
    return check.forced_requested || (check.state == 0 && !self_install_pending());
}

void start_update_check() {
    UpdateCheck& check = update_check();
    // The request is cleared before the check starts, so each press starts at most one forced
    // check.
    const bool forced = check.forced_requested;
    check.forced_requested = false;
    check_for_updates(forced);
}

// A check still running when the window closes would only refresh the cache for a window that is
// gone; it is not left behind a restart, the game or the exit.
void end_update_check() {
    UpdateCheck& check = update_check();
    if (check.state != 1) return;
    // SIGKILL gives the engine no chance to finish writing, so its partial .new file is removed
    // right after the child is waited for.
    if (check.pid > 0) {
        ::kill(pid_t(check.pid), SIGKILL);
        wait_child(check.pid);
    }
    remove_quietly(update_result_new_path());
    check.pid = 0;
    check.state = 0;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The download
//--------------------------------------------------------------------------------------------------

void start_app_download() { start_app_download(app_image_path()); }

namespace {

// Why the app cannot be replaced in its folder, as the stopped page says it; empty when it can. A
// folder other users can change is refused too: they could swap the new app before it starts.
std::string app_folder_problem(const fs::path& app, const std::string& version) {
    const fs::path folder = app.parent_path();
    std::string why;
    // A folder that cannot be written is reported before the test for other users' write access.
    if (!is_writable(folder))
        why = folder.string() + " is not writable";
    else if (!others_can_change(folder).empty())
        why = folder.string() + " can be written by other users";
    if (why.empty()) return {};
    return "This app cannot be replaced where it is (" + why + "). Download v" + version +
           " from the release page instead.";
}

}  // namespace

void start_app_download(const fs::path& app) {
    AppUpdate& update = app_update();
    const UpdateCheck& check = update_check();
    update.app = app;
    if (app.empty()) {
        update.page = kUpdateNotInstalled;
        return;
    }
    update.staging_dir = staging_dir_for(app);
    // A staging folder left by an earlier attempt is removed first, so make_private_dir_at below
    // starts with no folder at that name.
    remove_private_dir(update.staging_dir);
    // The message uses the version from the last check; a refusal leaves pid at 0, so
    // app_update_busy stays false.
    update.stopped_text = app_folder_problem(app, check.latest.version);
    if (!update.stopped_text.empty()) {
        update.page = kUpdateStopped;
        return;
    }
    // The engine writes the new app into a folder made new and private here: a name someone else
    // took first stops the update instead of being written into.
    std::string staging_why;
    if (!make_private_dir_at(update.staging_dir, staging_why)) {
        update.stopped_text = "The update could not start: " + staging_why;
        update.page = kUpdateStopped;
        return;
    }
    std::error_code ec;
    // One stamp names both the work folder and the log file, so the two can be matched.
    std::string stamp = local_stamp();
    std::string why;
    update.work_dir =
        make_private_dir(fresh_names("TarvoRecompiled-update-" + std::to_string(::getpid()) + "-" + stamp), why);
    update.status_file = update.work_dir / "status.txt";
    update.cancel_file = update.work_dir / "cancel";
    fs::path logs = log_dir();
    fs::create_directories(logs, ec);
    update.log_file = logs / ("update-" + stamp + ".log");
    // Texts and the cancel flag are reset so nothing from an earlier attempt shows on the
    // downloading page.
    update.status_text.clear();
    update.stopped_text.clear();
    update.cancelling = false;
    std::fprintf(stderr, "[APP] update: downloading %s into %s, log %s\n", check.latest.tag.c_str(),
                 update.staging_dir.c_str(), update.log_file.c_str());
    std::fflush(stderr);

    std::vector<std::string> argv =
        engine_stage_app_command(entry_state().setup_payload_dir, check.latest.tag, update.staging_dir,
                                 update.status_file, update.cancel_file, update.log_file);
    std::string error;
    // The first failure found is reported: no work folder, then no engine command, then a spawn
    // that failed.
    if (update.work_dir.empty())
        error = "The update could not start: " + why;
    else if (argv.empty())
        error = "This copy of the app has no setup files.";
    else if (!spawn_child(argv, nullptr, update.pid, error))
        error = "The update could not start: " + error;
    if (!error.empty()) {
        // On any failure both folders are removed again, so the stopped page leaves no staging
        // folder behind.
        if (!update.work_dir.empty()) remove_private_dir(update.work_dir);
        remove_private_dir(update.staging_dir);
        update.stopped_text = error;
        update.page = kUpdateStopped;
        return;
    }
    // started_ms is taken only once the engine is running.
    update.started_ms = SDL_GetTicks();
    update.page = kUpdateDownloading;
}

namespace {

// The download ended well: the staged app goes over the running one, the record follows, and the
// launcher closes to start it.
void put_new_app_in_place(AppUpdate& update) {
    const fs::path& app = update.app;
    std::string error;
    // The staged file is moved from the private staging folder onto the app's own path; the
    // staging folder is removed whether or not the move worked.
    const bool moved = move_private_file_out(update.staging_dir, kAppFileName, app, error);
    remove_private_dir(update.staging_dir);
    if (!moved) {
        update.stopped_text = "The new app could not be put in place (" + error + "). This version is still installed.";
        update.page = kUpdateStopped;
        return;
    }
    const std::string& version = update_check().latest.version;
    // The record is written only after the move succeeded, so it names the version now in place.
    write_app_record(app.string(), version, "");
    std::fprintf(stderr, "[APP] update: v%s is in place at %s; starting it\n", version.c_str(), app.c_str());
    std::fflush(stderr);
    entry_state().restart_command = updated_restart_command(app, entry_state().kept_arguments);
    update.restarting = true;
}

void stop_update(AppUpdate& update, const std::string& text) {
    std::fprintf(stderr, "[APP] update stopped: %s\n", text.c_str());
    std::error_code ec;
    // With an error code, a staging folder that is already gone is not an error.
    fs::remove_all(update.staging_dir, ec);
    update.stopped_text = text;
    update.page = kUpdateStopped;
}

// The downloaded app must show that it starts (its self-check) before it may replace this one: a
// release that passed its checksum can still be cut short or built wrong.
void start_new_app_check(AppUpdate& update) {
    const fs::path staged = update.staging_dir / kAppFileName;
    const std::vector<std::string> env = self_check_environment();
    std::string error;
    // pid now belongs to the self-check child, so cancel and the busy tests follow it from here
    // on.
    if (!spawn_child(self_check_command(staged), &env, update.pid, error)) {
        stop_update(update, "The downloaded app could not be started (" + error +
                                "), so it was not put in place. This version is still installed.");
        return;
    }
    update.checking_new_app = true;
    update.check_timed_out = false;
    update.check_started_ms = SDL_GetTicks();
    update.status_text = "Checking that the new app starts...";
    std::fprintf(stderr, "[APP] update: checking that %s starts\n", staged.c_str());
}

void poll_new_app_check(AppUpdate& update) {
    const int exit_status = poll_child(update.pid);
    if (exit_status == kChildRunning) {
        // Past the time limit it is asked to stop (an AppImage's runtime passes that on and takes
        // its image down), and a few seconds later made to.
        const uint64_t elapsed = SDL_GetTicks() - update.check_started_ms;
        // Example: with a limit of N seconds, SIGTERM is sent once just past N s, then SIGKILL on
        // every frame past N + 5 s until the child exits.
        if (!update.check_timed_out && elapsed > kSelfCheckSeconds * 1000ull) {
            ::kill(update.pid, SIGTERM);
            update.check_timed_out = true;
        } else if (update.check_timed_out && elapsed > (kSelfCheckSeconds + 5) * 1000ull) {
            ::kill(update.pid, SIGKILL);
        }
        return;
    }
    update.checking_new_app = false;
    std::fprintf(stderr, "[APP] update: the new app's self-check ended, exit %d\n", exit_status);
    // A cancel during the self-check wins over its exit, since the cancel itself sends SIGTERM; a
    // timed-out check fails even if the child then exited 0.
    if (update.cancelling)
        stop_update(update, download_stopped_text(kEngineCancelled, ""));
    else if (exit_status != 0 || update.check_timed_out)
        stop_update(update, new_app_check_failed_text(exit_status, update.check_timed_out));
    else
        put_new_app_in_place(update);
}

}  // namespace

bool app_self_check_busy() {
    const AppUpdate& update = app_update();
    // checking_new_app is set only after the self-check child was spawned.
    return update.checking_new_app && update.pid != 0;
}

void poll_app_self_check() {
    if (app_self_check_busy()) poll_new_app_check(app_update());
}

void poll_app_download() {
    AppUpdate& update = app_update();
    // This runs only while the engine downloads; once the self-check starts, poll_app_self_check
    // takes over.
    if (update.page != kUpdateDownloading || update.pid == 0 || update.checking_new_app) return;
    // The status line is read before and again after polling, so the last line written before the
    // exit is not missed.
    std::string line = first_status_line(read_file_part(update.status_file, 0, kStatusReadLimit));
    if (!line.empty()) update.status_text = line;
    int exit_status = poll_child(update.pid);
    if (exit_status == kChildRunning) return;
    line = first_status_line(read_file_part(update.status_file, 0, kStatusReadLimit));
    if (!line.empty()) update.status_text = line;
    // The work folder is not needed once the engine has exited; the staging folder is kept only
    // when the exit is 0.
    remove_private_dir(update.work_dir);
    std::fprintf(stderr, "[APP] update: download ended, exit %d (%s)\n", exit_status, update.status_text.c_str());
    if (exit_status != 0) {
        remove_private_dir(update.staging_dir);
        update.stopped_text = download_stopped_text(exit_status, update.status_text);
        update.page = kUpdateStopped;
        return;
    }
    start_new_app_check(update);
}

void app_update_request_cancel() {
    AppUpdate& update = app_update();
    // Runs once: a second request, or one with no child, does nothing.
    if (update.pid == 0 || update.cancelling) return;
    // The self-check child is stopped with SIGTERM; the engine is asked to stop through the cancel
    // file in the work folder.
    if (update.checking_new_app) {
        ::kill(update.pid, SIGTERM);
        update.cancelling = true;
        std::fprintf(stderr, "[APP] update: cancel requested\n");
        return;
    }
    std::string why;
    if (!write_private_file(update.work_dir, "cancel", "cancel", why))
        std::fprintf(stderr, "[APP] update: the cancel file could not be written: %s\n", why.c_str());
    // cancelling is set even when the file could not be written, so the request is not tried
    // again.
    update.cancelling = true;
    std::fprintf(stderr, "[APP] update: cancel requested\n");
}

bool app_update_busy() { return app_update().pid != 0; }

void remove_update_leftovers() {
    // Uses the cached AppImage path; with no AppImage there is no staging folder to remove.
    fs::path app = app_image_path();
    if (app.empty()) return;
    std::error_code ec;
    fs::remove_all(staging_dir_for(app), ec);
}

void open_update_offer() { app_update().page = kUpdateOffer; }

void close_update_page() {
    AppUpdate& update = app_update();
    // The page cannot be left while the download runs; any other page goes back to none.
    if (update.page != kUpdateDownloading) update.page = kUpdateNone;
}

}  // namespace app
