// steam: the game's shortcut in the user's Steam library. Every change is a run of the setup engine
// with Steam options; the engine answers in a small JSON file in the app's data folder. This module
// holds the one process-wide Steam state, starts and polls those runs, and decides what the Steam
// button and the repair page's Steam section show. It draws nothing.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace app {

namespace fs = std::filesystem;

struct SteamState {
    bool status_wanted = false;     // a Steam control was shown: the first "status" run is due
    bool status_requested = false;  // the first "status" run was started (once per process)
    bool status_known = false;      // an answer was read, or the run could not start
    std::string steam_location, steam_user;
    bool running = false, added = false, outdated = false;
    std::string last_message;       // "message" of the last answer, or the engine's start error
    std::string details;            // "details" of the last non-status answer
    std::string error_text;         // for the dialog "Steam's library was not changed: %s"
    bool confirm_pending = false;   // Steam must be closed first
    std::string pending_operation;  // the operation to repeat with --close-steam
    bool just_added = false;        // the last "add" succeeded: the home button shows "IN STEAM"
    bool auto_update_done = false;  // the silent update of an outdated shortcut was started
    int pid = 0;                    // the running engine; 0 when idle
    std::string current_operation;
    bool current_close_steam = false;
};

SteamState& steam_state();

//--------------------------------------------------------------------------------------------------
// [SECTION] Files and answers
//--------------------------------------------------------------------------------------------------

constexpr size_t kSteamAnswerLimit = 64 * 1024;

fs::path steam_record_path();     // A/"steam.json"
fs::path steam_answer_path();     // A/"steam-answer.json"
fs::path steam_uninstall_path();  // A/"steam-uninstall.json"

// The answer file's keys, read with the flat reader from at most the first 64 KiB of `bytes`.
std::map<std::string, std::string> parse_steam_answer(std::string_view bytes);

// Fills `state` from the answer of `operation` that ended with `exit_code`: flags, texts, and the
// consequence of the exit code (confirmation, error, just added). Forgets the child.
void apply_steam_answer(SteamState& state, const std::string& operation, int exit_code,
                        const std::map<std::string, std::string>& answer);

// After apply_steam_answer: a status run that found an outdated shortcut while Steam is closed asks
// for one silent "add" per process.
bool silent_update_due(const SteamState& state, const std::string& operation, int exit_code);

//--------------------------------------------------------------------------------------------------
// [SECTION] Runs
//--------------------------------------------------------------------------------------------------

// Deletes the old answer and starts the engine; on a start failure the status is known and the
// start error is the message.
void start_steam_operation(const std::string& operation, bool close_steam);

// Collects the answer once the running engine has ended (never blocks); starts the silent update.
void poll_steam();

// The Steam button and section ask for the first "status" run whenever they are shown; the Steam
// row of the activity table starts it once (once per process) and polls the runs.
void want_steam_status();
bool steam_status_start_due();
void start_steam_status();

// A control asked for `operation`: clears the error and details; asks first when Steam runs.
void request_steam_operation(const std::string& operation);
void confirm_steam_operation();  // runs the pending operation with --close-steam
void cancel_steam_operation();   // only forgets the pending operation
void clear_steam_error();

bool steam_busy();         // an engine run exists
bool steam_change_busy();  // a run that changes Steam's library (add, remove): it is left to finish
bool steam_status_busy();  // a "status" run: it only feeds the window, which may close over it

// Once the launcher window has closed: kills a running "status" run, whose answer only feeds a
// window that is gone. A change (add, remove) is left to finish.
void end_steam_status_run();

// The synchronous removal for uninstall: true when no shortcut was ever made, or when the engine's
// "remove" exited with 0. `message` is the engine's "message"; `steam_running` (when given) is set
// when the engine exited with 4, Steam running, which `close_steam` allows it to close.
bool remove_steam_shortcut(std::string& message, bool close_steam = false, bool* steam_running = nullptr);

// The Steam-is-running question for a change ("removed", "updated", "added").
std::string steam_close_text(const char* change);

//--------------------------------------------------------------------------------------------------
// [SECTION] What the controls show
//--------------------------------------------------------------------------------------------------

// "Steam is running. It has to be closed while the game is %s, ..." for the pending operation.
std::string steam_confirm_text(const SteamState& state);

struct SteamButtonView {
    bool shown = false;
    const char* label = "";        // "ADD TO STEAM", "UPDATE STEAM", "ADDING...", "UPDATING...", "IN STEAM"
    const char* width_label = "";  // the text the reserved width is measured on
    bool disabled = false;
    bool starts_add = false;  // pressing it asks for "add"
    std::string tooltip;      // empty when there is none
};
SteamButtonView steam_button_view(const SteamState& state);

struct SteamSectionView {
    std::string only_text;  // "Looking for Steam..." or the no-Steam text: nothing else is shown
    std::string description;
    bool confirm = false;  // the Steam-is-running confirmation
    std::string confirm_text;
    bool update = false, remove = false, add = false;
    bool disabled = false;  // a run is going
    std::string progress;   // while a non-status run is going
    std::string result;     // details
    std::string message;    // last_message for a missing shortcut without a known user
};
SteamSectionView steam_section_view(const SteamState& state);

}  // namespace app
