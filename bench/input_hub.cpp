// The input hub's costs with four pads at the default 2 ms period: the poll thread's CPU share, heap
// allocations per poll, how well polls keep their deadlines, and the time from a pad's button
// changing to player_state showing it. Prints one report; no peer, the figures are the hub's own.
//
//   build/bench/bench_input_hub [seconds]     (default 10)
#include <SDL3/SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <dirent.h>
#include <pthread.h>
#include <time.h>
#include <unistd.h>

#include "input/hub.h"
#include "settings/catalogue.h"
#include "settings/store.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace {

std::atomic<long> g_other_thread_allocations{0};
pthread_t g_main_thread;

void count_allocation() {
    if (!pthread_equal(pthread_self(), g_main_thread))
        g_other_thread_allocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// Every allocation of the process goes through these; those made off the main thread are counted.
extern "C" void* malloc(size_t size) {
    count_allocation();
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t n, size_t size) {
    count_allocation();
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t size) {
    count_allocation();
    return __libc_realloc(p, size);
}

namespace {

using Clock = std::chrono::steady_clock;

app::SettingEntry g_table[app::kSettingsCatalogueSize];

// CPU seconds of every thread but the main one, read from each thread's CPU clock.
double other_threads_cpu_seconds() {
    const pid_t main_tid = getpid();
    double total = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return 0;
    while (dirent* e = readdir(dir)) {
        const int tid = std::atoi(e->d_name);
        if (tid <= 0 || tid == main_tid) continue;
        // The kernel's clock id of one thread's CPU time: its id inverted, shifted, and "per
        // thread, scheduler time" in the low bits.
        const clockid_t clock = clockid_t((~unsigned(tid)) << 3) | 6;
        timespec t{};
        if (clock_gettime(clock, &t) == 0) total += double(t.tv_sec) + double(t.tv_nsec) / 1e9;
    }
    closedir(dir);
    return total;
}

SDL_Joystick* attach_measured_pad() {
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = "Measured pad";
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    return id ? SDL_OpenJoystick(id) : nullptr;
}

int player_of_measured_pad() {
    for (int p = 0; p < 4; ++p) {
        char name[64];
        if (app::player_description(p, name, sizeof name) != 0 && std::string(name).starts_with("Measured pad"))
            return p;
    }
    return -1;
}

// Sets the south button and waits until player_state shows `down`; the time taken.
double button_latency_ms(SDL_Joystick* pad, int player, bool down) {
    const Clock::time_point start = Clock::now();
    SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_SOUTH, down);
    app::RawPadState raw;
    for (;;) {
        app::player_state(player, raw);
        if ((raw.controls[1] != 0) == down) break;
        std::this_thread::sleep_for(std::chrono::microseconds(20));
        if (Clock::now() - start > std::chrono::seconds(1)) return 1000;
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void flush_events() { SDL_FlushEvents(SDL_EVENT_FIRST, SDL_EVENT_LAST); }

}  // namespace

int main(int argc, char** argv) {
    g_main_thread = pthread_self();
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    app::settings_install(g_table, app::build_settings_catalogue(g_table));
    setenv("RECOMP_INPUT_VIRTUAL_PADS", "3", 1);
    setenv("RECOMP_INPUT_NO_PADS", "0", 1);
    setenv("RECOMP_INPUT_IGNORE_FOCUS", "1", 1);
    unsetenv("RECOMP_INPUT_POLL_MS");
    std::fprintf(stderr, "bench_input_hub: %d s per measurement\n", seconds);

    if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) {
        std::fprintf(stderr, "no gamepad subsystem: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Joystick* pad = attach_measured_pad();
    if (!pad) {
        std::fprintf(stderr, "no virtual pad: %s\n", SDL_GetError());
        return 1;
    }
    const int found = app::start_input_hub();
    const int player = player_of_measured_pad();
    if (found != 4 || player < 0) {
        std::fprintf(stderr, "expected four pads with the measured one on a player (found %d)\n", found);
        return 1;
    }

    // Idle: the hub alone, the main thread asleep apart from draining SDL's event queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    flush_events();
    const app::HubStats before = app::hub_stats();
    const long allocations_before = g_other_thread_allocations.load();
    const double cpu_before = other_threads_cpu_seconds();
    const Clock::time_point idle_start = Clock::now();
    while (Clock::now() - idle_start < std::chrono::seconds(seconds)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        flush_events();
    }
    const double wall = std::chrono::duration<double>(Clock::now() - idle_start).count();
    const double cpu = other_threads_cpu_seconds() - cpu_before;
    const long allocations = g_other_thread_allocations.load() - allocations_before;
    const app::HubStats after = app::hub_stats();
    const uint64_t polls = after.polls - before.polls;
    const uint64_t on_time = after.within_half_ms - before.within_half_ms;

    // Latency: button changes at random moments against the poll schedule.
    std::mt19937 random(7);
    std::vector<double> latencies;
    const Clock::time_point latency_start = Clock::now();
    for (bool down = true; Clock::now() - latency_start < std::chrono::seconds(seconds); down = !down) {
        latencies.push_back(button_latency_ms(pad, player, down));
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(0, 2000)(random)));
        if (latencies.size() % 64 == 0) flush_events();
    }
    std::sort(latencies.begin(), latencies.end());
    const auto percentile = [&](double q) { return latencies[size_t(q * double(latencies.size() - 1))]; };

    app::stop_input_hub();
    SDL_CloseJoystick(pad);
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);

    std::printf("input hub, 4 pads, 2 ms period, %.1f s idle:\n", wall);
    std::printf("  CPU of every thread but the main one: %.3f s = %.2f %% of a core (target at most 2 %%)\n", cpu,
                100.0 * cpu / wall);
    std::printf("  polls: %llu (%.1f a second); allocations off the main thread: %ld = %.4f per poll (target 0)\n",
                (unsigned long long)polls, double(polls) / wall, allocations,
                polls ? double(allocations) / double(polls) : 0.0);
    std::printf(
        "  polls started within 0.5 ms of their deadline: %.2f %% (target at least 99 %%); worst %.2f ms late; "
        "schedule restarts: %llu\n",
        polls ? 100.0 * double(on_time) / double(polls) : 0.0, after.worst_late_us / 1000.0,
        (unsigned long long)(after.restarts - before.restarts));
    std::printf(
        "  button change to player_state, %zu changes: p50 %.2f ms, p99 %.2f ms = %.2f poll periods (target at "
        "most 2), max %.2f ms\n",
        latencies.size(), percentile(0.5), percentile(0.99), percentile(0.99) / 2.0, latencies.back());
    return 0;
}
