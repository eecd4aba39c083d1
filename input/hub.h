// hub: the computer's pads (and the keyboard and mouse) as up to four original Xbox controllers.
//
// start_input_hub opens SDL's gamepads on a poll thread, decides which device is which player and
// exports RECOMP_USB_PADS; the thread reads every pad each period (2 ms), maps it with the
// [gamepad] settings and shapes rumble. The UI thread reads the players' states, descriptions and
// count, asks for test buzzes and reports the window's focus. One lock (the hub's) guards the
// device and player tables; a second one guards the queue of hot-plug events.
#pragma once

#include <cstddef>
#include <cstdint>

#include "input/mapping.h"

namespace app {

// Starts the hub (unless host input is off) and returns the number of pads found. Waits at most
// 10 s for the device scan. stop_input_hub is registered to run at exit.
int start_input_hub();

// start_input_hub in two steps, so that the caller can work while the poll thread scans for pads
// (which may take 400 ms): begin_input_hub starts the poll thread and returns at once;
// finish_input_hub_start waits for the scan (at most 10 s), exports RECOMP_USB_PADS and returns
// the pads found (0 when the hub was not begun or is already finished). The caller must not change
// the environment in between.
void begin_input_hub();
int finish_input_hub_start();

// Stops the poll thread, waiting at most 5 s. Safe to call when the hub is not running.
void stop_input_hub();

bool input_hub_running();

// The raw state of `player`'s device (0-3). False, and zeros, when the hub is not running, the
// index is out of range or the player has no device.
bool player_state(int player, RawPadState& state);

// 0 nobody, 1 a pad (`buffer` = its name), 2 the keyboard and mouse alone ("Keyboard and mouse"),
// 3 a pad with the keyboard ("%s + keyboard").
int player_description(int player, char* buffer, size_t size);

// The number of players the hub serves, at least 1.
int player_count();

// A 400 ms buzz on `player` (0-3) when the hub runs.
void test_rumble(int player);

// Holds (or releases) physical control `control` (1-31, the [gamepad] value names' numbers) of the
// first virtual test pad, for the automation script: the poll thread applies it at its next poll.
// False when the hub runs no virtual pads.
bool hold_virtual_pad_control(int control, bool down);

// The launcher window gained or lost the focus. Losing it releases every key the hub holds.
void set_focus(bool focused);

// The poll period while no pad is open: a poll then only looks for new pads.
constexpr int kHubIdlePeriodMs = 50;

// How the poll schedule has kept time since the hub started (for the benchmarks).
struct HubStats {
    uint64_t polls = 0;
    uint64_t within_half_ms = 0;  // polls that started at most 0.5 ms after their deadline
    uint64_t restarts = 0;        // the schedule restarted after a whole period late
    uint64_t worst_late_us = 0;
    int period_ms = 0;  // the current period: the configured one, or the idle one with no pad open
};
HubStats hub_stats();

}  // namespace app
