// runner: runs one setup-engine operation at a time as a child process and follows it through its
// status file, its log (step markers) and its exit status. Owns the setup session (the run, the last
// operation, the notice the pages show); which page shows it is the pages' own business
// (setup/pages/screens.h).
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "app/private_dir.h"

namespace app {

namespace fs = std::filesystem;

constexpr int kSetupStepCount = 8;
constexpr int kHdStep = 6;  // "Upscaled Original Textures": listed only for operations with HD

struct SetupStep {
    const char* title;
    const char* markers[4];  // a line that begins with one of these has reached the step
};
extern const SetupStep kSetupSteps[kSetupStepCount];

// The one operation in flight or last finished.
struct SetupRun {
    int pid = 0;
    std::string operation;
    std::string title;
    fs::path work_dir, status_file, cancel_file, log_file;
    uint64_t started_ms = 0, ended_ms = 0;
    std::string status_text;
    uint64_t log_offset = 0;
    int current_step = -1;
    std::array<bool, kSetupStepCount> reused{};
    bool hd = false;
    bool cancelling = false;
    int exit_code = -1;
    std::string pending_status;  // the status line read this frame, taken after the log
};

// The arguments of the last operation started, for "Try again" and --resume-setup.
struct LastOperation {
    std::string operation, title, install, data, dump;
    bool hd = false;
};

// Process-wide setup state (UI thread only).
struct SetupSession {
    SetupRun run;
    LastOperation last;
    unsigned finished_runs = 0;  // runs ended so far: the pages show each result once
    bool resume_pending = false;
    bool startup_start_done = false;    // the start-up's own start (resume, game update) was made
    bool startup_start_failed = false;  // and it could not start: setup_error says why
    std::string setup_error;            // the notice or error the setup pages show
    PrivateDirNames work_dir_names;     // the work folder's names; empty: setup_work_dir_names()
};

// "TarvoRecompiled-setup-<pid>-<stamp>", then fresh names with that prefix.
PrivateDirNames setup_work_dir_names(const std::string& stamp);

SetupSession& setup_session();

//--------------------------------------------------------------------------------------------------
// [SECTION] Following the engine (pure rules)
//--------------------------------------------------------------------------------------------------

// Moves `current_step` forward for a line that begins with a step marker; marks the step reused
// when the line also says "reused". Never moves the step back.
void classify_setup_line(SetupRun& run, std::string_view line);

// Classifies every complete line of `chunk` (read from the log at `log_offset`) and advances
// `log_offset` past the last line feed. A partial last line waits for the next chunk.
void follow_log_chunk(SetupRun& run, std::string_view chunk);

// The status line: the file's text without trailing CR and LF characters.
std::string status_line_of(std::string_view file_text);

//--------------------------------------------------------------------------------------------------
// [SECTION] Running
//--------------------------------------------------------------------------------------------------

// Starts the engine; false with the reason in setup_error. On success setup_busy() holds.
bool start_setup_operation(const std::string& operation, const std::string& title, const std::string& install,
                           const std::string& data, const std::string& dump, bool hd);

// Polls the running engine once (never blocks); at its end reloads the installation and counts the
// run in finished_runs. The setup row of the activity table calls it once a frame.
void poll_setup_operation();

void setup_request_cancel();  // writes "cancel" into the cancel file (never through a link); the engine is never killed
bool setup_busy();            // an engine process exists

// Stores an operation handed over by --resume-setup; ignored for unknown operations.
// The setup row's start rule at start-up: the stored operation, else (right after the app updated
// itself) the game update, once, when the app needs no installing first. A failed start sets
// startup_start_failed.
void resume_setup_operation(const std::string& operation, const std::string& title, const std::string& install,
                            const std::string& data, const std::string& dump, bool hd);
bool setup_start_due();
void start_due_setup();

}  // namespace app
