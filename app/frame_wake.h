// frame_wake: lets work on other threads wake the launcher's frame loop when it waits for events.
// Work whose end changes what the window shows (a finished background check, say) calls
// wake_frame_loop() when it ends, so the result shows at once rather than at the next event.
#pragma once

namespace app {

// The window installs how to wake it (null: nothing to wake). Safe to call from any thread.
void set_frame_wake(void (*wake)());

// Wakes the frame loop if one is waiting; does nothing before the window exists.
void wake_frame_loop();

}  // namespace app
