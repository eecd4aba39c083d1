// activities: the rules over the table of background activities (setup runs, uninstall, Steam
// runs, app update, self-install, mod helper, save import, song rescan...). The frame loop walks
// the rows once a frame before anything is drawn (following what runs, starting what is due);
// closing the window and the home screen's Play blockers loop over them too. Pages only read the
// activities' state and record requests. ui/activity_table.cpp holds the table itself.
#pragma once

#include <span>

namespace app {

struct Activity {
    const char* name;
    bool (*busy)();                 // whether it is running (or, for a blocker, holds) now
    void (*request_cancel)();       // asks it to stop; null when it cannot be asked
    const char* play_blocked_text;  // shown while busy and PLAY is disabled; null or "": Play is not blocked
    bool keeps_window_open;         // closing the window while busy is refused and request_cancel is called
    void (*poll)() = nullptr;       // once a frame: follows a running child or thread, takes its result
    bool (*start_due)() = nullptr;  // whether its start rule holds now (a request, a first frame...)
    void (*start)() = nullptr;      // starts it; called by the walk when start_due holds
};

// Once a frame, before anything is drawn: each row's poll, then its start when its rule holds (and
// `may_start`), in table order. Whatever screen is shown, a finished child is reaped and its result
// taken.
void poll_activities(std::span<const Activity> rows, bool may_start = true);

// A close request: every busy row that keeps the window open is asked to stop (in table order).
// True when no such row is busy and the window may close.
bool window_may_close(std::span<const Activity> rows);

// True when any row is busy or due to start now (something in the background may change what the
// window shows).
bool any_busy(std::span<const Activity> rows);

// Held by an uninstall from the moment it starts until a stop is retried: no activity may start
// working on the installation or the data folder meanwhile (setup, mod helper, save import, Steam).
void claim_installation(bool claimed);
bool installation_claimed();

// The Play-blocking text of the first busy row that has one (rows in the order the reasons are
// told), or nullptr: the footer disables PLAY and drops Play requests while it is not null.
const char* play_blocked_by(std::span<const Activity> rows);

}  // namespace app
