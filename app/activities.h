// activities: the rules over the table of background activities (setup runs, uninstall, Steam
// runs, app update, self-install, mod helper, save import...). Closing the window and the home
// screen's Play blockers loop over the rows; ui/activity_table.cpp holds the table itself.
#pragma once

#include <span>

namespace app {

struct Activity {
    const char* name;
    bool (*busy)();                 // whether it is running (or, for a blocker, holds) now
    void (*request_cancel)();       // asks it to stop; null when it cannot be asked
    const char* play_blocked_text;  // shown while busy and PLAY is disabled; null or "": Play is not blocked
    bool keeps_window_open;         // closing the window while busy is refused and request_cancel is called
};

// A close request: every busy row that keeps the window open is asked to stop (in table order).
// True when no such row is busy and the window may close.
bool window_may_close(std::span<const Activity> rows);

// True when any row is busy now (something in the background may change what the window shows).
bool any_busy(std::span<const Activity> rows);

// Held by an uninstall from the moment it starts until a stop is retried: no activity may start
// working on the installation or the data folder meanwhile (setup, mod helper, save import, Steam).
void claim_installation(bool claimed);
bool installation_claimed();

// The Play-blocking text of the first busy row that has one (rows in the order the reasons are
// told), or nullptr: the footer disables PLAY and drops Play requests while it is not null.
const char* play_blocked_by(std::span<const Activity> rows);

}  // namespace app
