/*
 * Launches the game by replacing this process with the installed executable from the install
 * state. The display is closed first.
 */
#include "app/game_launch.h"

#include <SDL3/SDL.h>
#include <cstdio>

#include "app/entry.h"
#include "app/process.h"
#include "app/records.h"

namespace app {

void start_game() {
    const InstallState& state = install_state();
    SDL_Quit();
    std::fprintf(stderr, "[APP] starting %s --no-launcher\n", state.executable.c_str());
    std::string reason = replace_process({state.executable.string(), "--no-launcher"}, state.source, true);
    // Reached only when the process was not replaced, and the returned text names why.
    fatal_error("The game could not be started (" + reason + "). Select Repair to fix it.");
}

}  // namespace app
