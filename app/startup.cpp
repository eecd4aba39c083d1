/*
 * Runs one start of the program from the command line to its end: it parses the arguments, fills
 * the entry and install state, starts the play logs, settles where the app lives, takes the play
 * lock, loads the install state and opens SDL video. Then it either starts the game at once or
 * runs the launcher window. Once the window closes, the background checks are ended, and a set
 * restart command replaces the process. Otherwise the process exits, or starts the game when the
 * window asked for it and the game is installed. The setup files' identity is read before and
 * after settling, because settling may change the setup payload folder.
 */
#include "app/startup.h"

#include <SDL3/SDL.h>
#include <cstdio>

#include "app/app_image.h"
#include "app/app_update.h"
#include "app/command_line.h"
#include "app/entry.h"
#include "app/game_launch.h"
#include "app/locations.h"
#include "app/play_logs.h"
#include "app/process.h"
#include "app/records.h"
#include "app/self_check.h"
#include "app/self_install.h"
#include "input/hub.h"
#include "mods/helper.h"
#include "mods/mod_journal.h"
#include "settings/launcher_settings.h"
#include "settings/store.h"
#include "setup/runner.h"
#include "steam/steam.h"
#include "ui/window.h"

namespace app {

//--------------------------------------------------------------------------------------------------
// [SECTION] Launcher or game
//--------------------------------------------------------------------------------------------------

namespace {

bool shift_held() { return (SDL_GetModState() & SDL_KMOD_SHIFT) != 0; }

// True when a connected pad has both shoulder buttons held down right now.
bool pad_shoulders_held() {
    // The gamepad subsystem is brought up only for this check and shut down again below; pumping
    // events and updating gamepads first makes the button states reflect what is held now rather
    // than stale values.
    if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) return false;
    SDL_PumpEvents();
    SDL_UpdateGamepads();
    bool held = false;
    int count = 0;
    SDL_JoystickID* pads = SDL_GetGamepads(&count);
    // A null list leaves the loop unentered. Each pad is opened only long enough to read its two
    // buttons, and the loop stops at the first pad holding both.
    for (int i = 0; pads && i < count && !held; ++i) {
        SDL_Gamepad* pad = SDL_OpenGamepad(pads[i]);
        if (!pad) continue;
        held = SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_LEFT_SHOULDER) &&
               SDL_GetGamepadButton(pad, SDL_GAMEPAD_BUTTON_RIGHT_SHOULDER);
        SDL_CloseGamepad(pad);
    }
    SDL_free(pads);
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    return held;
}

// `hold` means the launcher is kept. Example: skip is set, there is no --launcher, no fresh update
// and no shift, and no pad holds its shoulders, so hold is false and the game starts. A given
// --launcher leaves hold true, so this returns false.
bool start_game_directly(const CommandLine& line) {
    // The skip setting is ignored while mod recovery is busy.
    bool skip = settings_get_int("launcher", "skip", 0) != 0 && !mod_recovery_busy();
    bool hold = true;
    if (!line.launcher && !entry_state().just_updated && !shift_held()) {
        hold = skip || line.play;
        if (hold) hold = pad_shoulders_held();
    }
    if (!install_state().installed) return false;
    if (line.play && !hold) return true;
    return !hold && !shift_held() && skip;
}

void read_payload_identity() {
    EntryState& entry = entry_state();
    entry.setup_files_version = payload_manifest_value("version");
    entry.setup_files_commit = payload_manifest_value("source_commit");
}

std::vector<std::string> arguments_of(int argc, char** argv) {
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return args;
}

// SDL is quit and the play lock released before the process is replaced, so the new process can
// take the lock. RECOMP_LAUNCHER_SCRIPT_AFTER_UPDATE, when present even if empty, becomes
// RECOMP_LAUNCHER_SCRIPT, and is then removed. The restart command must not be empty.
[[noreturn]] void restart_app() {
    EntryState& entry = entry_state();
    SDL_Quit();
    release_play_lock();
    std::string after = env_value("RECOMP_LAUNCHER_SCRIPT_AFTER_UPDATE");
    if (std::getenv("RECOMP_LAUNCHER_SCRIPT_AFTER_UPDATE"))
        set_env("RECOMP_LAUNCHER_SCRIPT", after);
    else
        unset_env("RECOMP_LAUNCHER_SCRIPT");
    unset_env("RECOMP_LAUNCHER_SCRIPT_AFTER_UPDATE");
    std::fprintf(stderr, "[APP] starting the updated app: %s\n", entry.restart_command.front().c_str());
    // replace_process comes back only with a failure reason, which ends start-up.
    std::string reason = replace_process(entry.restart_command, {}, false);
    fatal_error("The updated app could not be started (" + reason + ").");
}

// Where the app itself lives: the installed copy goes on, another copy hands over to it at once.
void settle_location() {
    EntryState& entry = entry_state();
    switch (settle_app_location()) {
    // The installed copy goes on with its payload location worked out again without a command-line
    // folder.
    case AppPlacement::installed_copy: entry.setup_payload_dir = setup_payload_location({}); break;
    case AppPlacement::hand_over:
        // When the installed copy cannot take over, its reason ends start-up.
        fatal_error("The installed app could not be started (" + replace_process(entry.restart_command, {}, false) +
                    ").");
    case AppPlacement::install_needed:
    case AppPlacement::not_app_image: break;
    }
}

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] Start-up
//--------------------------------------------------------------------------------------------------

int run_startup(int argc, char** argv) {
    EntryState& entry = entry_state();
    InstallState& state = install_state();

    CommandLine line = parse_command_line(arguments_of(argc, argv));
    // A setup handoff is refused before unknown options are, and the kept arguments are stored
    // before either check.
    if (line.setup_handoff) fatal_error("A Windows setup handoff cannot be used on this platform.");
    entry.kept_arguments = line.kept_arguments;
    if (!line.unknown.empty()) fatal_error("Unknown option: " + line.unknown);
    if (line.self_check) return run_self_check();
    entry.setup_choices.dump = absolute_folder(line.dump).string();
    entry.setup_choices.data = absolute_folder(line.data).string();
    entry.just_updated = line.updated;
    if (const auto& resume = line.resume_setup)
        resume_setup_operation(resume->operation, resume->title, resume->install, resume->data, resume->dump,
                               resume->hd_textures);

    state.install = find_install_folder(line.install);
    entry.setup_choices.install = state.install.string();
    entry.setup_payload_dir = setup_payload_location(line.payload);
    // The data folder comes from the command line, else TARVO_DATA made absolute, else the default
    // location.
    if (entry.setup_choices.data.empty()) {
        std::string data = env_value("TARVO_DATA");
        entry.setup_choices.data = data.empty() ? default_locations().data.string() : absolute_folder(data).string();
    }

    fs::path logs = log_dir();
    std::error_code ec;
    // The comma expression creates the folder first; TARVO_LOG_DIR is set and play logs started
    // only when that succeeded.
    if (!logs.empty() && (fs::create_directories(logs, ec), !ec)) {
        set_env("TARVO_LOG_DIR", logs.string());
        start_play_logs(logs);
    }

    read_payload_identity();
    // Settling is skipped when --payload or TARVO_SETUP_PAYLOAD already picks the setup files.
    if (line.payload.empty() && !std::getenv("TARVO_SETUP_PAYLOAD")) settle_location();
    // The AppImage path is asked for while APPIMAGE and the related variables are still set; they
    // are removed on the next line.
    app_image_path();
    for (const char* name : {"APPIMAGE", "APPDIR", "OWD", "ARGV0"}) unset_env(name);
    read_payload_identity();

    // What an earlier update left is only cleared under the play lock: while another launcher
    // holds it, its update may be downloading into that very folder.
    if (!take_play_lock()) fatal_error("The game or an update is already running.");
    remove_update_leftovers();

    // A failed load logs its problem and opens the settings page.
    if (!load_install_state()) {
        if (!state.problem.empty()) std::fprintf(stderr, "[APP] %s\n", state.problem.c_str());
        open_settings("");
    }

    std::fprintf(stderr, "[APP] Tarvo Recompiled %s: install %s (%s), setup files %s (v%s)%s\n", app_version,
                 state.install.c_str(), state.installed ? ("v" + state.version).c_str() : "not installed",
                 entry.setup_payload_dir.empty() ? "none" : entry.setup_payload_dir.c_str(),
                 entry.setup_files_version.c_str(), entry.just_updated ? ", just updated" : "");

    // start_game_directly reads the keyboard modifiers through SDL, so video is brought up before
    // it.
    if (!SDL_Init(SDL_INIT_VIDEO)) fatal_error(std::string("No display to show the launcher on: ") + SDL_GetError());

    if (start_game_directly(line)) start_game();

    // The hub looks for pads while the window opens; the window waits for it before its first frame.
    begin_input_hub();
    int result = run_launcher();
    stop_input_hub();
    end_background_mod_check();  // not left running behind a restart, the game or the exit
    end_update_check();
    end_steam_status_run();
    if (result < 0) fatal_error("The launcher window could not be opened.");

    // A pending restart comes before the exit or the game.
    if (!entry.restart_command.empty()) restart_app();
    if (result == 0 || !state.installed) {
        SDL_Quit();
        return 0;
    }
    start_game();
}

}  // namespace app
