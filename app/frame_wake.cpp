/*
 * Holds the wake function in one atomic pointer, so it can be set and called from different
 * threads.
 */
#include "app/frame_wake.h"

#include <atomic>

namespace app {

namespace {
std::atomic<void (*)()> g_wake{nullptr};
}  // namespace

void set_frame_wake(void (*wake)()) { g_wake.store(wake, std::memory_order_release); }

void wake_frame_loop() {
    if (void (*wake)() = g_wake.load(std::memory_order_acquire)) wake();
}

}  // namespace app
