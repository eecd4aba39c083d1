// startup: the fixed sequence of start-up steps that turns one start of the program into the
// launcher window, the game, or another copy of the app.
#pragma once

namespace app {

// Runs every start-up step; returns the process's exit status when it does not replace itself.
int run_startup(int argc, char** argv);

}  // namespace app
