/*
 * Walks the activity table for the frame loop, the close request and the Play footer, and keeps
 * the installation claim as one atomic flag that any thread can read or set.
 */
#include "app/activities.h"

#include <atomic>

namespace app {

namespace {
std::atomic<bool> installation_claim{false};
}

void claim_installation(bool claimed) { installation_claim.store(claimed); }

bool installation_claimed() { return installation_claim.load(); }

void poll_activities(std::span<const Activity> rows, bool may_start) {
    for (const Activity& row : rows) {
        if (row.poll) row.poll();
        // A row is started only when both may_start and its own start rule hold; rows without a
        // start rule are only polled.
        if (may_start && row.start_due && row.start_due()) row.start();
    }
}

bool any_busy(std::span<const Activity> rows) {
    for (const Activity& row : rows) {
        if (row.busy() || (row.start_due && row.start_due())) return true;
    }
    return false;
}

bool window_may_close(std::span<const Activity> rows) {
    bool may_close = true;
    for (const Activity& row : rows) {
        if (!row.keeps_window_open || !row.busy || !row.busy()) continue;
        may_close = false;
        // The walk goes on after the first busy row, so every busy row that keeps the window open
        // gets its cancel request.
        if (row.request_cancel) row.request_cancel();
    }
    return may_close;
}

const char* play_blocked_by(std::span<const Activity> rows) {
    for (const Activity& row : rows) {
        if (row.play_blocked_text && row.play_blocked_text[0] != '\0' && row.busy && row.busy())
            return row.play_blocked_text;
    }
    return nullptr;
}

}  // namespace app
