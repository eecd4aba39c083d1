// window: the launcher window and its frame loop.
#pragma once

namespace app {

// Runs the launcher window until it closes: -1 no window, 0 quit, 1 Play.
int run_launcher();

}  // namespace app
