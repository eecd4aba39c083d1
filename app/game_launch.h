// game_launch: Play. The launcher's process becomes the built game, started with --no-launcher in
// the game folder; it inherits the environment, the play logs and the play lock.
#pragma once

namespace app {

// Closes the display subsystem and replaces the process with the game. Never returns: a failure
// ends the process through fatal_error.
[[noreturn]] void start_game();

}  // namespace app
