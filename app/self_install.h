// self_install: where the app itself lives. At start-up it decides whether the running AppImage is
// the installed copy, must bring that copy up to its own version and hand over to it, or must be
// installed first; it keeps the app record (location.json), copies the app and runs the install
// thread behind the install page. No drawing here: the page is app/pages/install_page.
#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace app {

namespace fs = std::filesystem;

inline constexpr const char* kAppFileName = "TarvoRecompiled.AppImage";

enum class AppPlacement : int { not_app_image = 0, installed_copy = 1, hand_over = 2, install_needed = 3 };

//--------------------------------------------------------------------------------------------------
// [SECTION] The app record
//--------------------------------------------------------------------------------------------------

fs::path app_record_path();        // app_data_dir()/"location.json"; empty without a data folder
fs::path default_installed_app();  // <app user base>/Applications/TarvoRecompiled.AppImage

// The record's one line: {"app": "<path, \ and " escaped>", "version": "...", "commit": "..."}\n
std::string app_record_text(const std::string& app, const std::string& version, const std::string& commit);
// The record read with the flat JSON reader; empty when missing, not a regular file, or too large.
std::map<std::string, std::string> read_app_record();
// Creates the app data folder and writes the record through location.json.pending and a rename.
bool write_app_record(const std::string& app, const std::string& version, const std::string& commit);

//--------------------------------------------------------------------------------------------------
// [SECTION] Settling the app's location (a decision over what start-up reads)
//--------------------------------------------------------------------------------------------------

// The installed app named by a record: its "app" when non-empty and absolute, else the default.
fs::path installed_app_of(const std::map<std::string, std::string>& record, const fs::path& default_app);

struct SettleFacts {
    fs::path app_image;                         // the running AppImage, empty when not one
    std::map<std::string, std::string> record;  // the app record
    fs::path installed;                         // installed_app_of(record, default)
    bool running_is_installed = false;          // the same file-system object
    bool installed_exists = false;              // the installed app is a regular file
    std::string version, commit;                // the setup files' version and commit
    bool installed_unknown = false;             // no recorded version, and the copy named none
};

enum class SettleStep { not_app_image, installed_copy, install_needed, update_then_hand_over, hand_over };

struct SettleDecision {
    SettleStep step = SettleStep::not_app_image;
    bool rewrite_record = false;  // installed_copy: the record's version or commit differs
    std::string log_line;         // update_then_hand_over: the "updating the installed app" line
};

SettleDecision decide_app_location(const SettleFacts& facts);

// Start-up step: reads the facts, carries out the decision (copy, record, install page, restart
// command) and returns the placement.
AppPlacement settle_app_location();
AppPlacement settle_app_location(const fs::path& app_image);  // the same for the AppImage at `app_image`

// The installed app's path followed by the kept arguments.
std::vector<std::string> handover_command(const fs::path& installed, const std::vector<std::string>& kept);

//--------------------------------------------------------------------------------------------------
// [SECTION] Copying the app
//--------------------------------------------------------------------------------------------------

// Copies `source` to target+".new", makes it 0755 and renames it over `target`; empty on success,
// else the message for the page. A failed copy leaves no ".new" and the old target untouched.
std::string copy_file_to(const fs::path& source, const fs::path& target);
std::string copy_app_to(const fs::path& target);  // copy_file_to from the running AppImage

//--------------------------------------------------------------------------------------------------
// [SECTION] The install folder
//--------------------------------------------------------------------------------------------------

struct MountFlags {
    bool read_only = false;
    bool no_exec = false;
};
// The mount flags of the file system holding `path`; nullopt when it cannot be queried.
using MountFlagsOf = std::function<std::optional<MountFlags>(const fs::path&)>;
std::optional<MountFlags> mount_flags_of(const fs::path& path);  // statvfs

struct FolderCheck {
    std::string problem;  // the page message, empty when the folder is accepted
    fs::path folder;      // the normalised folder
};
// Full path; not under "/tmp/.mount_" or "/run/"; the nearest existing ancestor belongs to this
// user or root and no other user can write to it (a shared folder such as /tmp is refused, sticky
// or not: someone else could replace the app there); its file system is neither read-only nor
// noexec. The first failure wins.
FolderCheck check_install_folder(const std::string& text, const MountFlagsOf& flags_of = mount_flags_of);

//--------------------------------------------------------------------------------------------------
// [SECTION] Installing the app (what the install page shows and asks for)
//--------------------------------------------------------------------------------------------------

// The app's own installation, when start-up finds that it must come first (UI thread; the install
// thread hands its result over under `mutex`, the folder dialog its folder under `dialog_mutex`).
struct SelfInstall {
    bool needed = false;  // start-up found that the app must be installed before anything else
    std::string folder;   // the folder to install into (at most 1023 bytes are edited)
    std::string message;  // why the last step failed, empty when nothing did

    std::mutex dialog_mutex;  // the folder dialog's mailbox
    bool dialog_ready = false;
    std::string dialog_folder;

    std::atomic<bool> running{false};
    std::atomic<bool> done{false};
    std::mutex mutex;
    std::string result;      // the install thread's error, empty on success
    bool installed = false;  // installed and recorded: the installed copy is to take over
};

SelfInstall& self_install();

void post_install_folder(const std::string& folder);  // the folder dialog's callback
void take_install_folder(SelfInstall& install);       // the mailbox into the folder text

// What the install thread left: nothing yet, a failure (its message kept), or the installed app to
// hand over to (restart command set; the window is to close).
enum class InstallOutcome { none, failed, installed };
InstallOutcome take_install_result(SelfInstall& install);

// INSTALL: validates the folder text and starts the install thread; false with the message.
bool press_install(SelfInstall& install, const MountFlagsOf& flags_of = mount_flags_of);

// Copies `app` (the running AppImage) into folder/TarvoRecompiled.AppImage and records it (run by
// the install thread). Empty on success, else the message for the page.
std::string install_app_into(const fs::path& folder, const fs::path& app);
void start_install(const fs::path& folder);  // the background install thread
bool self_install_busy();                    // the install thread runs
// Once a frame: takes the install thread's result (`installed` once the installed copy is to take
// over).
void poll_self_install();
bool self_install_pending();  // `needed`: nothing else (update check, start-up setup) starts before it

}  // namespace app
