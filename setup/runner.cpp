/*
 * Runs the setup engine as a child process and follows it. start_setup_operation makes a private
 * work folder and a log path, builds the engine command, releases the play lock and spawns;
 * session.run is replaced only once the spawn succeeds. poll_setup_operation, called each frame,
 * reads the status file and the new log lines, moving current_step forward by the markers in
 * kSetupSteps. When the child exits, finish_operation takes the play lock back, reloads the
 * installation and bumps finished_runs. A start-up start is stored by resume_setup_operation and
 * made once by start_due_setup when setup_start_due allows it.
 */
#include "setup/runner.h"

#include <SDL3/SDL.h>
#include <unistd.h>
#include <cstdio>
#include <ctime>

#include "app/activities.h"
#include "app/app_update.h"
#include "app/engine.h"
#include "app/entry.h"
#include "app/local_time.h"
#include "app/locations.h"
#include "app/process.h"
#include "app/records.h"
#include "app/self_install.h"
#include "app/versions.h"
#include "settings/presets.h"
#include "setup/repair.h"
#include "setup/wizard.h"

namespace app {

// Markers are tested as line prefixes, and the step's index is its order; unused marker slots stay
// null through aggregate initialisation.
const SetupStep kSetupSteps[kSetupStepCount] = {
    {"Prepare the setup files", {"Preparing verified release source"}},
    {"Check your game files", {"Verifying and preparing your dump", "Verified installed dump", "Verified extraction"}},
    {"Check the build tools",
     {"Checking ", "Installing Microsoft Build Tools", "Preparing the build container", "Building with"}},
    {"Prepare game code", {"Analysis "}},
    {"Prepare the build", {"Lift "}},
    {"Build the game", {"Build ", "Building in the build container"}},
    {"Upscaled Original Textures", {"Upscaling HD textures", "HD textures ready"}},
    {"Finish setup", {"Activating the verified installation", "Setup complete", "Installation is ready"}},
};

namespace {

// Caps on each read: the status file is a single line, while the log is read in pieces of at most
// 1 MiB per call.
constexpr size_t kStatusReadLimit = 64 * 1024;
constexpr size_t kLogReadLimit = 1024 * 1024;
const char* const kNoSetupFiles =
    "This copy of the app has no setup files. Start it with --payload <setup payload folder>.";

// Reads the new part of the log, then the status line; classifies what is new.
void take_status_line(SetupRun& run) {
    // The status line is classified only when it differs from the last one taken, so the same line
    // read again every frame is not classified again.
    follow_log_chunk(run, read_file_part(run.log_file, run.log_offset, kLogReadLimit));
    if (!run.pending_status.empty() && run.pending_status != run.status_text) {
        run.status_text = run.pending_status;
        classify_setup_line(run, run.status_text);
    }
}

void read_status_file(SetupRun& run) {
    // Always read from offset 0: the file holds the current status, not a history.
    run.pending_status = status_line_of(read_file_part(run.status_file, 0, kStatusReadLimit));
}

// After the engine: take the play lock back, reload the installation, apply the wizard's
// experience after a first install, and show the result.
void finish_operation(SetupSession& session) {
    SetupRun& run = session.run;
    // The work folder goes first; it only carried the status and cancel files of this run.
    remove_private_dir(run.work_dir);
    std::fprintf(stderr, "[APP] setup %s ended: exit %d (%s)\n", run.operation.c_str(), run.exit_code,
                 run.status_text.c_str());
    InstallState& state = install_state();
    // Both the play lock and the reload must succeed for the install line to be logged; otherwise
    // the reload's problem, if any, is logged.
    if (take_play_lock() && load_install_state())
        std::fprintf(stderr, "[APP] install %s, version %s\n", state.install.c_str(), state.version.c_str());
    else if (!state.problem.empty())
        std::fprintf(stderr, "[APP] %s\n", state.problem.c_str());
    std::fflush(stderr);

    SetupWizard& wizard = setup_wizard();
    // Only a successful first install applies the chosen experience; a non-zero result of
    // apply_experience is reported by extending the status text. The flag is cleared either way,
    // so the apply is tried once.
    if (run.exit_code == 0 && run.operation == "install" && state.installed) {
        if (wizard.apply_experience_after_install && apply_experience(wizard.experience_modern ? 1 : 0) != 0)
            run.status_text += " Experience could not be saved; choose it in Settings.";
        wizard.apply_experience_after_install = false;
        remember_install_folder(state.install);
    }
    // Counted last, so a page that notices the new count already sees the final status and the
    // reloaded installation.
    ++session.finished_runs;
}

}  // namespace

PrivateDirNames setup_work_dir_names(const std::string& stamp) {
    // The process id and the stamp keep folders of different app processes and runs apart.
    return fresh_names("TarvoRecompiled-setup-" + std::to_string(::getpid()) + "-" + stamp);
}

SetupSession& setup_session() {
    static SetupSession session;
    return session;
}

void classify_setup_line(SetupRun& run, std::string_view line) {
    // Example: "Building with X" begins with the step 2 marker "Building with" but not with "Build
    // " (step 5), so only step 2 is reached; "Build 3/9 reused" raises current_step to 5 and marks
    // step 5 reused.
    for (int i = 0; i < kSetupStepCount; ++i) {
        for (const char* marker : kSetupSteps[i].markers) {
            // Null marker slots are skipped; rfind with position 0 is a prefix test.
            if (!marker || line.rfind(marker, 0) != 0) continue;
            if (i > run.current_step) run.current_step = i;
            if (line.find("reused") != std::string_view::npos) run.reused[size_t(i)] = true;
        }
    }
}

void follow_log_chunk(SetupRun& run, std::string_view chunk) {
    // Only text up to the last line feed is used. Example: chunk "a\nb\npar" classifies "a" and
    // "b", advances log_offset by 4, and "par" is read again with the next chunk.
    size_t end = chunk.rfind('\n');
    if (end == std::string_view::npos) return;
    size_t start = 0;
    // end is itself a line feed, so each find within the loop succeeds and no line runs past it.
    while (start <= end) {
        size_t stop = chunk.find('\n', start);
        std::string_view line = chunk.substr(start, stop - start);
        // A CRLF log line is matched without its carriage return.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        classify_setup_line(run, line);
        start = stop + 1;
    }
    run.log_offset += end + 1;
}

std::string status_line_of(std::string_view file_text) {
    while (!file_text.empty() && (file_text.back() == '\n' || file_text.back() == '\r')) file_text.remove_suffix(1);
    return std::string(file_text);
}

bool start_setup_operation(const std::string& operation, const std::string& title, const std::string& install,
                           const std::string& data, const std::string& dump, bool hd) {
    SetupSession& session = setup_session();
    // Refused before anything is recorded or created while the installation is claimed.
    if (installation_claimed()) {
        session.setup_error = "Setup cannot run while the game is being uninstalled.";
        return false;
    }
    // Recorded before the start can fail, so "Try again" repeats this operation even when it never
    // started.
    session.last = {operation, title, install, data, dump, hd};
    // The new run is prepared apart: when it cannot start, the pages keep showing the last one.
    SetupRun run;
    run.operation = operation;
    run.title = title;
    run.hd = hd;

    std::string stamp = local_stamp();
    std::error_code ec;
    // The engine writes its status and reads the cancel request in a folder of ours alone.
    std::string work_error;
    run.work_dir =
        make_private_dir(session.work_dir_names ? session.work_dir_names : setup_work_dir_names(stamp), work_error);
    run.status_file = run.work_dir / "status.txt";
    run.cancel_file = run.work_dir / "cancel";
    fs::path logs = log_dir();
    // A failure to create the log folder is ignored here; the engine still gets the log path.
    fs::create_directories(logs, ec);
    run.log_file = logs / ("setup-" + stamp + ".log");

    GameOperation op{operation, install, data, run.status_file, run.cancel_file, run.log_file, dump, hd};
    const fs::path& payload = entry_state().setup_payload_dir;
    std::vector<std::string> argv = engine_game_command(payload, op);

    std::fprintf(stderr, "[APP] setup: %s (%s), log %s\n", operation.c_str(), install.c_str(), run.log_file.c_str());
    std::fflush(stderr);
    // The play lock is released before the spawn and taken back on every path where no engine
    // started.
    release_play_lock();

    std::string error;
    bool started = false;
    // Checked in this order: missing setup files first, then the work folder, then the spawn
    // itself.
    if (payload.empty() || argv.empty())
        session.setup_error = kNoSetupFiles;
    else if (run.work_dir.empty())
        session.setup_error = "Setup could not start: " + work_error;
    else if (!spawn_child(argv, nullptr, run.pid, error))
        session.setup_error = "Setup could not start: " + error;
    else
        started = true;

    if (!started) {
        std::fprintf(stderr, "[APP] setup not started: %s\n", session.setup_error.c_str());
        take_play_lock();
        if (!run.work_dir.empty()) remove_private_dir(run.work_dir);
        return false;
    }
    // Only now does the new run replace session.run, so a failed start leaves the last run's page
    // as it was.
    run.started_ms = SDL_GetTicks();
    session.run = std::move(run);
    session.setup_error.clear();
    return true;
}

void poll_setup_operation() {
    SetupSession& session = setup_session();
    SetupRun& run = session.run;
    // A pid of 0 means no engine was ever started.
    if (run.pid == 0) return;
    read_status_file(run);
    take_status_line(run);
    int result = poll_child(run.pid);
    if (result == kChildRunning) return;
    run.exit_code = result;
    run.ended_ms = SDL_GetTicks();
    // Read again after the exit so a status line written just before the engine ended is still
    // taken.
    read_status_file(run);
    take_status_line(run);
    finish_operation(session);
}

void setup_request_cancel() {
    app_update_request_cancel();  // a running app download is asked to stop as well
    SetupRun& run = setup_session().run;
    // A cancel is requested once per run; a new SetupRun starts with cancelling false.
    if (run.pid == 0 || run.cancelling) return;
    std::string why;
    // Even when the write fails the run counts as cancelling, so the request is not retried each
    // call.
    if (!write_private_file(run.work_dir, run.cancel_file.filename().string(), "cancel", why))
        std::fprintf(stderr, "[APP] setup: the cancel request could not be written: %s\n", why.c_str());
    run.cancelling = true;
    std::fprintf(stderr, "[APP] setup: cancel requested\n");
}

bool setup_busy() { return setup_session().run.pid != 0; }

void resume_setup_operation(const std::string& operation, const std::string& title, const std::string& install,
                            const std::string& data, const std::string& dump, bool hd) {
    // Only the four operations the runner knows are stored; anything else leaves the session
    // untouched.
    if (operation != "install" && operation != "repair" && operation != "rebuild" && operation != "update") return;
    SetupSession& session = setup_session();
    session.last = {operation, title, install, data, dump, hd};
    session.resume_pending = true;
}

bool setup_start_due() {
    const SetupSession& session = setup_session();
    // startup_start_done makes this a one-time start; a pending self-install also holds it back.
    if (session.startup_start_done || self_install_pending()) return false;
    if (session.resume_pending) return true;
    return entry_state().just_updated && update_available(install_state());
}

void start_due_setup() {
    SetupSession& session = setup_session();
    // Marked done before starting, so a failed start is not retried on later frames.
    session.startup_start_done = true;
    bool started;
    if (session.resume_pending) {
        session.resume_pending = false;
        // Copied because start_setup_operation overwrites session.last while it still needs these
        // arguments.
        const LastOperation last = session.last;
        started = start_setup_operation(last.operation, last.title, last.install, last.data, last.dump, last.hd);
    } else {
        started = start_game_update();
    }
    session.startup_start_failed = !started;
}

}  // namespace app
