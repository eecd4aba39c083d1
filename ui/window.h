// window: the launcher window and its frame loop. Opens the window with its fonts and theme,
// turns window events into UI input, runs the automation script, hands each frame to the pages and
// writes screenshots. Everything runs on the main thread.
#pragma once

#include <mutex>

namespace app {

// Runs the launcher window until it closes: -1 no window, 0 quit, 1 Play.
int run_launcher();

// The UI lock: held by the frame loop around every use of the UI library in a frame (events,
// building, rendering). Pages never take it; other threads take it to touch UI state.
std::mutex& ui_mutex();

}  // namespace app
