// app_update: the app's own update. The payload's engine checks the releases and downloads the new
// AppImage; here are when to check (a 12-hour cache in app-update.txt), what a result means, the
// download's watch, putting the new app in place of the running one and the restart arguments.
// No drawing here: the panel and the page are app/pages/update_page.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace app {

namespace fs = std::filesystem;

constexpr int64_t kUpdateCacheSeconds = 43200;  // 12 hours
// The project's release page, opened when there is no newer release address to show.
inline constexpr const char* kReleasePageUrl = "https://tarvo-recompiled.invalid/releases";

//--------------------------------------------------------------------------------------------------
// [SECTION] The check's files and rules (pure)
//--------------------------------------------------------------------------------------------------

fs::path update_cache_dir();        // XDG_CACHE_HOME/TarvoRecompiled, else HOME/.cache/TarvoRecompiled, else ""
fs::path update_result_path();      // <cache>/app-update.txt
fs::path update_result_new_path();  // <cache>/app-update.txt.new

// Lines of key=value: the key ends at the first "=", the value at the line's end; nothing is
// trimmed, lines without "=" are ignored, the last of a repeated key wins.
std::map<std::string, std::string> parse_update_result(std::string_view text);
// The "checked" time: a decimal number of seconds; 0 when absent, negative or not a number.
int64_t checked_time_of(const std::map<std::string, std::string>& result);
// The cached result may be shown instead of checking: not forced, made for these setup files,
// and less than 12 hours old (a time in the future is not trusted).
bool cached_result_usable(const std::map<std::string, std::string>& result, const std::string& setup_version,
                          int64_t now, bool forced);

struct ReleaseOffer {
    std::string version, tag, url;  // all empty when there is nothing newer; version without a "v"
};
ReleaseOffer offer_of(const std::map<std::string, std::string>& result, const std::string& setup_version);

// The cache file kept after a good check: "checked=<now>" first, then the result's "current",
// "version", "tag" and "url" lines.
std::string update_cache_text(const std::map<std::string, std::string>& fresh, int64_t now);

// The panel's line after the check's engine ended: "" when the result counts (then it is kept).
std::string check_failure_status(int exit_status, const std::map<std::string, std::string>& fresh,
                                 const std::string& setup_version);

//--------------------------------------------------------------------------------------------------
// [SECTION] The download's rules (pure)
//--------------------------------------------------------------------------------------------------

fs::path staging_dir_for(const fs::path& app);  // <folder>/.<file name>.update
// The status file's first line: up to the first LF, a trailing CR removed.
std::string first_status_line(std::string_view text);
// Why a download that ended with `exit_status` (not 0) stopped.
std::string download_stopped_text(int exit_status, const std::string& status_text);

// Why a downloaded app that failed its self-check was not put in place (`exit_status` as
// poll_child gives it; `timed_out` when it was stopped for taking too long).
std::string new_app_check_failed_text(int exit_status, bool timed_out);
// The updated app's command line: the app, the kept arguments without "--updated", then "--updated".
std::vector<std::string> updated_restart_command(const fs::path& app, const std::vector<std::string>& kept);

//--------------------------------------------------------------------------------------------------
// [SECTION] State
//--------------------------------------------------------------------------------------------------

enum UpdatePage : int {
    kUpdateNone = 0,
    kUpdateOffer = 1,
    kUpdateDownloading = 2,
    kUpdateStopped = 3,
    kUpdateNotInstalled = 4
};

struct UpdateCheck {
    int state = 0;  // 0 not checked yet, 1 running, 2 done
    int pid = 0;
    std::string status;
    int64_t last_checked = 0;
    ReleaseOffer latest;
    bool forced_requested = false;  // "Check for updates" was pressed: the next frame checks, cache or not
};

struct AppUpdate {
    int page = kUpdateNone;
    int pid = 0;
    fs::path app;  // the AppImage being replaced
    fs::path work_dir, status_file, cancel_file, log_file, staging_dir;
    uint64_t started_ms = 0;
    std::string status_text, stopped_text;
    bool cancelling = false;
    bool restarting = false;
    // After the download: `pid` is the new app's self-check, which must pass before the rename.
    bool checking_new_app = false;
    bool check_timed_out = false;
    uint64_t check_started_ms = 0;
};

UpdateCheck& update_check();
AppUpdate& app_update();

//--------------------------------------------------------------------------------------------------
// [SECTION] Running
//--------------------------------------------------------------------------------------------------

void check_for_updates(bool forced);
void poll_update_check();     // each frame while a check runs
bool update_check_busy();     // the check's engine runs
void request_update_check();  // "Check for updates": a forced check at the next frame
// A check is due when one was requested and none runs, or, automatically, once nothing has checked
// yet and the app is not waiting to be installed first (that run ends in a restart of the installed
// copy, which checks).
bool update_check_start_due();
void start_update_check();                     // check_for_updates, forced when requested
void end_update_check();                       // window closed: a running check is killed and reaped
void start_app_download();                     // offer -> downloading, stopped or not installed
void start_app_download(const fs::path& app);  // the same for the AppImage at `app` (empty: none)
void poll_app_download();                      // each frame while downloading
bool app_self_check_busy();                    // the downloaded app's self-check runs (after the download)
void poll_app_self_check();                    // each frame while it runs: puts the app in place when it passed
void app_update_request_cancel();              // writes the cancel file once
bool app_update_busy();                        // a download process exists
void remove_update_leftovers();                // start-up: the staging folder an earlier update left

// Page changes: the panel's update button, "Later" and "Back".
void open_update_offer();
void close_update_page();

}  // namespace app
