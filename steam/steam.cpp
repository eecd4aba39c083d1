/*
 * Keeps the one process-wide Steam state and drives the setup engine's Steam runs through it.
 * start_steam_operation builds the engine's command line from the app's paths and the setup
 * payload, deletes the old answer file and records the child's pid. poll_steam checks that child
 * without blocking and, once it has ended, hands the parsed answer file to apply_steam_answer,
 * which sets the flags and chooses between a close-Steam confirmation, an error and a fresh
 * "added". A nonzero pid is the only mark of a run, so at most one asynchronous run is tracked at
 * a time. remove_steam_shortcut is a blocking variant for uninstall with its own answer file, and
 * the view functions turn the state into what the controls show.
 */
#include "steam/steam.h"

#include <signal.h>
#include <cstdio>

#include "app/activities.h"
#include "app/app_image.h"
#include "app/engine.h"
#include "app/entry.h"
#include "app/flat_json.h"
#include "app/locations.h"
#include "app/process.h"
#include "app/records.h"

namespace app {

namespace {

// Used when steam_command comes back empty, which happens only when the entry state has no setup
// payload folder.
const char* const kNoSetupFiles =
    "This copy of the app has no setup files. Start it with --payload <setup payload folder>.";
// Fallback message for a failed run whose answer gave no message, so the error dialog always has a
// reason to show.
const char* const kNotChanged = "Steam could not be changed";

// Only the exact string "true" counts: a missing key, "True", "1" or "yes" all give false.
bool is_true(const std::map<std::string, std::string>& answer, const char* key) {
    auto it = answer.find(key);
    return it != answer.end() && it->second == "true";
}

// The Steam run's command line for `operation`, answering into `result`; empty without setup files.
std::vector<std::string> steam_command(const std::string& operation, const fs::path& result, bool close_steam) {
    SteamRun run;
    run.operation = operation;
    // Falls back to the running executable when there is no app image path, so the run always
    // names a program.
    run.app_program = app_image_path();
    if (run.app_program.empty()) run.app_program = executable_path();
    run.record = steam_record_path();
    run.result = result;
    const InstallState& install = install_state();
    // The install folder is passed only when install_state knows one; otherwise the run keeps its
    // default for that field.
    if (!install.install.empty()) run.install = install.install;
    run.close_steam = close_steam;
    const fs::path& payload = entry_state().setup_payload_dir;
    // The payload check comes after the run is filled in; the empty vector is the signal that
    // spawn_steam_run turns into kNoSetupFiles.
    if (payload.empty()) return {};
    return engine_steam_command(payload, run);
}

// Starts the engine for `operation`; false with the reason in `error`.
bool spawn_steam_run(const std::string& operation, const fs::path& result, bool close_steam, int& pid,
                     std::string& error) {
    std::error_code ec;
    // The record and result paths live in this folder; the error code is dropped, so this call
    // does not report a failure to create it.
    fs::create_directories(app_data_dir(), ec);
    std::vector<std::string> argv = steam_command(operation, result, close_steam);
    if (argv.empty()) {
        error = kNoSetupFiles;
        return false;
    }
    // spawn_child's own reason is kept and prefixed, giving "Setup could not start: <reason>".
    if (!spawn_child(argv, nullptr, pid, error)) {
        error = "Setup could not start: " + error;
        return false;
    }
    return true;
}

// Returns a pointer into `buffer` when a user is known, so the result is valid only while that
// buffer lives unchanged; user "Ann" gives "Ann's", no user gives "your".
const char* possessive_or_your(const SteamState& state, std::string& buffer) {
    if (state.steam_user.empty()) return "your";
    buffer = state.steam_user + "'s";
    return buffer.c_str();
}

// Replaces only the first "%s" and inserts the value literally; a pattern without "%s" comes back
// unchanged. Example: ("In %s library", "your") gives "In your library".
std::string format_with(const char* pattern, const std::string& value) {
    std::string out = pattern;
    size_t at = out.find("%s");
    if (at != std::string::npos) out.replace(at, 2, value);
    return out;
}

}  // namespace

// Function-local static, built on the first call and shared by every function in this file.
SteamState& steam_state() {
    static SteamState state;
    return state;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Files and answers
//--------------------------------------------------------------------------------------------------

fs::path steam_record_path() { return app_data_dir() / "steam.json"; }
// The asynchronous runs answer here, while the blocking uninstall removal uses the separate file
// below.
fs::path steam_answer_path() { return app_data_dir() / "steam-answer.json"; }
fs::path steam_uninstall_path() { return app_data_dir() / "steam-uninstall.json"; }

// Input longer than kSteamAnswerLimit is cut to its first 64 KiB; shorter input is parsed whole.
std::map<std::string, std::string> parse_steam_answer(std::string_view bytes) {
    return parse_flat_json(bytes.substr(0, kSteamAnswerLimit));
}

void apply_steam_answer(SteamState& state, const std::string& operation, int exit_code,
                        const std::map<std::string, std::string>& answer) {
    // Set even for a failed run, so the section leaves "Looking for Steam..." after every answer.
    state.status_known = true;
    state.steam_location = value_of(answer, "steam");
    state.steam_user = value_of(answer, "user");
    state.running = is_true(answer, "running");
    state.added = is_true(answer, "added");
    // A shortcut that is not added is never outdated, whatever the answer says.
    state.outdated = state.added && is_true(answer, "outdated");
    // An empty message after a failure says as little as a missing one: the dialog needs a reason.
    state.last_message = value_of(answer, "message");
    if (state.last_message.empty() && exit_code != 0) state.last_message = kNotChanged;
    // Only a change keeps the engine's details; every status answer clears them.
    state.details = operation != "status" ? value_of(answer, "details") : "";
    std::fprintf(stderr, "[APP] steam: %s exit %d; %s; %s\n", operation.c_str(), exit_code,
                 state.added ? "in the library" : "not in the library", state.last_message.c_str());
    std::fflush(stderr);

    // Exit 4 is also what a killed engine gives; only an answer that says Steam runs asks to close it.
    if (exit_code == kEngineSteamRunning && state.running) {
        state.confirm_pending = true;
        state.pending_operation = operation;
        // The old result is dropped so it does not stay on screen once the change is rerun with
        // Steam closed.
        state.details.clear();
    } else if (exit_code != 0 && operation != "status") {
        state.error_text = state.last_message;
    } else if (exit_code == 0 && operation == "add" && state.added) {
        state.just_added = true;
    }
    // The child is forgotten in every branch, so steam_busy turns false and a new run may start.
    state.pid = 0;
    state.current_operation.clear();
    state.current_close_steam = false;
}

// Example: status exits 0 with added and outdated true, running false and auto_update_done false,
// giving true; poll_steam then sets auto_update_done, so this fires once per process.
bool silent_update_due(const SteamState& state, const std::string& operation, int exit_code) {
    return operation == "status" && exit_code == 0 && state.outdated && !state.running && !state.auto_update_done;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Runs
//--------------------------------------------------------------------------------------------------

void start_steam_operation(const std::string& operation, bool close_steam) {
    SteamState& state = steam_state();
    if (operation != "status" && installation_claimed()) return;  // the uninstall removes it
    std::error_code ec;
    fs::create_directories(app_data_dir(), ec);
    // Without this delete, a run that ends without writing an answer would be read with the
    // previous run's answer.
    fs::remove(steam_answer_path(), ec);
    std::string error;
    int pid = 0;
    // On a start failure the pid stays 0 and error_text is not set; only the section's message
    // shows the reason.
    if (!spawn_steam_run(operation, steam_answer_path(), close_steam, pid, error)) {
        state.status_known = true;
        state.last_message = error;
        std::fprintf(stderr, "[APP] steam: %s could not start: %s\n", operation.c_str(), error.c_str());
        std::fflush(stderr);
        return;
    }
    state.pid = pid;
    state.current_operation = operation;
    state.current_close_steam = close_steam;
    std::fprintf(stderr, "[APP] steam: %s%s\n", operation.c_str(), close_steam ? " (closing Steam)" : "");
    std::fflush(stderr);
}

void poll_steam() {
    SteamState& state = steam_state();
    // pid 0 means no run, so idle frames return at once.
    if (state.pid == 0) return;
    int exit_code = poll_child(state.pid);
    // Still running: return now and look again on the next call, so this never waits.
    if (exit_code == kChildRunning) return;
    // Copied first, because apply_steam_answer clears current_operation.
    std::string operation = state.current_operation;
    apply_steam_answer(state, operation, exit_code,
                       parse_steam_answer(read_file_part(steam_answer_path(), 0, kSteamAnswerLimit)));
    if (silent_update_due(state, operation, exit_code)) {
        state.auto_update_done = true;
        // Steam was just reported closed, so the silent "add" runs without close_steam.
        start_steam_operation("add", false);
    }
}

// Only a status run is killed; a change is left running. The child is reaped by wait_child, no
// answer is applied, and current_operation keeps "status".
void end_steam_status_run() {
    SteamState& state = steam_state();
    if (state.pid == 0 || state.current_operation != "status") return;
    ::kill(pid_t(state.pid), SIGKILL);
    wait_child(state.pid);
    state.pid = 0;
}

void want_steam_status() { steam_state().status_wanted = true; }

// status_requested is never reset here, so this is true at most until the first start, even if
// that start failed.
bool steam_status_start_due() {
    const SteamState& state = steam_state();
    return state.status_wanted && !state.status_requested;
}

void start_steam_status() {
    steam_state().status_requested = true;
    start_steam_operation("status", false);
}

void request_steam_operation(const std::string& operation) {
    SteamState& state = steam_state();
    // Any run in progress makes the request a no-op.
    if (state.pid != 0) return;
    state.error_text.clear();
    state.details.clear();
    // Uses the last answer's running flag, not a live check: the operation is parked until the
    // user confirms closing Steam.
    if (state.running) {
        state.confirm_pending = true;
        state.pending_operation = operation;
        return;
    }
    start_steam_operation(operation, false);
}

void confirm_steam_operation() {
    SteamState& state = steam_state();
    // Needs a parked operation and no run; the rerun passes close_steam true.
    if (!state.confirm_pending || state.pid != 0) return;
    state.confirm_pending = false;
    start_steam_operation(state.pending_operation, true);
}

// pending_operation is kept, but with the flag cleared confirm_steam_operation does nothing.
void cancel_steam_operation() { steam_state().confirm_pending = false; }

void clear_steam_error() { steam_state().error_text.clear(); }

bool steam_busy() { return steam_state().pid != 0; }

bool steam_change_busy() { return steam_busy() && steam_state().current_operation != "status"; }

bool steam_status_busy() { return steam_busy() && steam_state().current_operation == "status"; }

bool remove_steam_shortcut(std::string& message, bool close_steam, bool* steam_running) {
    message.clear();
    if (steam_running) *steam_running = false;
    std::error_code ec;
    // No record file means no shortcut was made: true with an empty message and no engine run.
    if (!fs::exists(steam_record_path(), ec)) return true;
    fs::path answer_path = steam_uninstall_path();
    fs::remove(answer_path, ec);
    int pid = 0;
    std::string error;
    if (!spawn_steam_run("remove", answer_path, close_steam, pid, error)) {
        message = error;
        std::fprintf(stderr, "[APP] uninstall: steam remove could not start: %s\n", error.c_str());
        std::fflush(stderr);
        return false;
    }
    // Blocks until the engine ends; the answer file is deleted right after it is read.
    int exit_code = wait_child(pid);
    auto answer = parse_steam_answer(read_file_part(answer_path, 0, kSteamAnswerLimit));
    fs::remove(answer_path, ec);
    message = value_of(answer, "message");
    std::fprintf(stderr, "[APP] uninstall: steam remove exit %d; %s\n", exit_code, message.c_str());
    std::fflush(stderr);
    // Only exit kEngineSteamRunning sets the flag, yet any nonzero exit returns false.
    if (steam_running) *steam_running = exit_code == kEngineSteamRunning;
    return exit_code == 0;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] What the controls show
//--------------------------------------------------------------------------------------------------

std::string steam_confirm_text(const SteamState& state) {
    // "remove" gives "removed"; otherwise an outdated shortcut gives "updated", else "added".
    return steam_close_text(state.pending_operation == "remove" ? "removed" : state.outdated ? "updated" : "added");
}

std::string steam_close_text(const char* change) {
    return format_with(
        "Steam is running. It has to be closed while the game is %s, because it rewrites its list of "
        "games when it exits. It is started again afterwards.",
        change);
}

SteamButtonView steam_button_view(const SteamState& state) {
    SteamButtonView view;
    // Hidden until a status answer has named both a Steam folder and a user.
    if (!state.status_known || state.steam_location.empty() || state.steam_user.empty()) return view;
    bool up_to_date = state.added && !state.outdated;
    // Shown when up to date only right after a successful add in this process; it then reads "IN
    // STEAM", disabled, with its width measured on "ADD TO STEAM" so it keeps its size.
    if (up_to_date && !state.just_added) return view;
    view.shown = true;
    if (up_to_date) {
        view.label = "IN STEAM";
        view.width_label = "ADD TO STEAM";
        view.disabled = true;
        return view;
    }
    view.width_label = state.outdated ? "UPDATE STEAM" : "ADD TO STEAM";
    bool changing = state.pid != 0 && state.current_operation != "status";
    if (changing) {
        view.label = state.outdated ? "UPDATING..." : "ADDING...";
        view.disabled = true;
        return view;
    }
    view.label = view.width_label;
    // Reached with a nonzero pid only during a status run, so the button is shown but disabled
    // until that run ends.
    view.disabled = state.pid != 0;
    view.starts_add = true;
    view.tooltip = state.outdated
                       ? format_with(
                             "%s's Steam shortcut always skips this launcher. Updates it to open the launcher, "
                             "unless Skip launcher is on.",
                             state.steam_user)
                       : format_with("Adds the game to %s's Steam library with its artwork.", state.steam_user);
    return view;
}

SteamSectionView steam_section_view(const SteamState& state) {
    SteamSectionView view;
    if (!state.status_known) {
        view.only_text = "Looking for Steam...";
        return view;
    }
    if (state.steam_location.empty()) {
        // Without a Steam folder, last_message is preferred, which also carries a start error from
        // start_steam_operation.
        view.only_text = state.last_message.empty() ? "Steam is not installed on this computer." : state.last_message;
        return view;
    }
    std::string buffer;
    const char* whose = possessive_or_your(state, buffer);
    if (!state.added)
        view.description = format_with(
            "Adds the game to %s Steam library as a non-Steam game, with its library "
            "artwork. Steam opens the launcher (or the game, when Skip launcher is on), "
            "with Steam Input and the Steam overlay.",
            whose);
    else if (state.outdated)
        view.description = format_with(
            "In %s Steam library, but its shortcut always skips this launcher (an earlier "
            "Add to Steam made it so). Update it to open the launcher, unless Skip "
            "launcher is on.",
            whose);
    else
        view.description = format_with(
            "In %s Steam library, with its artwork. Steam opens the launcher (or the game, "
            "when Skip launcher is on), with Steam Input and the Steam overlay.",
            whose);
    view.disabled = state.pid != 0;
    view.confirm = state.confirm_pending;
    if (view.confirm) view.confirm_text = steam_confirm_text(state);
    // With a confirmation up, none of the three buttons shows; added and outdated shows both
    // update and remove.
    view.update = state.added && state.outdated && !view.confirm;
    view.remove = state.added && !view.confirm;
    view.add = !state.added && !view.confirm;
    bool changing = state.pid != 0 && state.current_operation != "status";
    // Only one line shows: progress of a change comes first, then the details of the last change,
    // then a message for a missing shortcut with no known user.
    if (changing)
        view.progress =
            state.current_close_steam ? "Closing Steam and changing its library..." : "Changing Steam's library...";
    else if (!state.details.empty())
        view.result = state.details;
    else if (!state.added && !state.last_message.empty() && state.steam_user.empty())
        view.message = state.last_message;
    return view;
}

}  // namespace app
