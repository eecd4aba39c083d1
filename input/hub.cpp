// hub.cpp: the input hub's poll thread on SDL's gamepad API.
//
// Index
// [SECTION] Tables
// [SECTION] Devices: opening, reading, assigning
// [SECTION] Virtual test pads
// [SECTION] Hot-plug
// [SECTION] Polling the players
// [SECTION] The poll thread
// [SECTION] Starting and stopping
// [SECTION] What the UI thread asks

#include "input/hub.h"

#include <SDL3/SDL.h>
#include <sys/prctl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "app/frame_wake.h"
#include "input/config.h"
#include "input/players.h"
#include "input/rumble.h"

namespace app {

namespace {

using Clock = std::chrono::steady_clock;

//--------------------------------------------------------------------------------------------------
// [SECTION] Tables
//--------------------------------------------------------------------------------------------------

constexpr int kDeviceSlots = 8;
constexpr int kHotPlugQueue = 32;
constexpr int kMaxVirtualPads = 4;
constexpr int kLoggedRumbleSends = 12;
constexpr int kLoggedVirtualRumbles = 80;
constexpr int kSettleStepMs = 25;
constexpr int kSettleMaxMs = 400;
constexpr int kSettleStableMs = 100;
constexpr auto kScanWait = std::chrono::seconds(10);
constexpr auto kStopWait = std::chrono::seconds(5);
constexpr const char* kVirtualPadName = "Virtual test pad";
constexpr int kChordSticksMs = 1800;
constexpr int kChordEastFromMs = 3500;
constexpr int kChordEastToMs = 3800;
constexpr uint64_t kFullReadMs = 50;  // pads are read at least this often, events or not
// With no pad open and no virtual pad still to plug in, a poll only looks for hot-plugged pads:
// doing that every kHubIdlePeriodMs instead of every period keeps an idle launcher from waking 500
// times a second (each look costs a few system calls), and a pad plugged in still shows within a
// few frames.

struct Device {
    bool in_use = false;
    int kind = 0;  // 1: an SDL gamepad
    int player = -1;
    char name[64] = {};
    SDL_Gamepad* pad = nullptr;
    SDL_JoystickID id = 0;
    bool is_virtual = false;
    uint16_t vendor = 0;
};

struct Player {
    int device = -1;
    RumbleState rumble;
    XboxPadState mapped;
    RawPadState raw;
};

struct HotPlugEvent {
    bool added = false;
    SDL_JoystickID id = 0;
};

struct VirtualPads {
    int count = 0;
    SDL_JoystickID ids[kMaxVirtualPads] = {};
    SDL_Joystick* handles[kMaxVirtualPads] = {};
    bool late_plugged = false;
    bool sticks_down = false, east_down = false;
    uint32_t script_applied = 0;  // the controls of the first pad the automation script holds down
};

struct Hub {
    // Guarded by `lock`.
    std::mutex lock;
    Device devices[kDeviceSlots];
    Player players[kMaxPlayers];
    KeyboardPlan plan;
    KeyTable keys;
    bool focused = true;
    uint32_t script_held = 0;  // bit n: the script holds physical control n of the first virtual pad

    // Written before the thread starts, read-only while it runs.
    InputConfig config;
    int period_ms = 2;
    bool use_sdl = false;

    // Guarded by `queue_lock` (SDL's event watch fills it from whichever thread pumps events).
    std::mutex queue_lock;
    HotPlugEvent queue[kHotPlugQueue];
    int queued = 0;

    // Start and stop signals.
    std::mutex signal_lock;
    std::condition_variable signal;
    bool scan_done = false, stop = false, exited = false;
    // The starting thread has finished with the environment (it exports the controller count):
    // until then the poll thread calls nothing that could read it, SDL included, since reading
    // the environment while another thread sets it can crash.
    bool started = false;
    bool joined = false;  // the starter has waited for the scan (finish_input_hub_start)
    std::thread thread;
    std::atomic<bool> running{false};
    std::atomic<int> count{1};
    int pads_found = 0;

    // Counts the pad input events SDL reports (the event watch, from any thread): reading a pad's
    // controls through SDL costs more than the rest of a poll, so pads are read only after an
    // event, after hot-plug, and every kFullReadMs.
    std::atomic<uint64_t> input_events{0};

    // Poll thread only.
    VirtualPads virtual_pads;
    uint64_t input_events_read = 0;
    uint64_t last_read_ms = 0;
    bool force_read = true;
    uint64_t poll_start_ms = 0;
    int rumble_logs = 0;

    std::atomic<uint64_t> polls{0}, within_half_ms{0}, restarts{0}, worst_late_us{0};
    std::atomic<int> current_period_ms{0};
};

Hub& hub() {
    static Hub h;
    return h;
}

std::atomic<int> virtual_rumble_logs{0};

uint64_t now_ms() { return SDL_GetTicks(); }

//--------------------------------------------------------------------------------------------------
// [SECTION] Devices: opening, reading, assigning
//--------------------------------------------------------------------------------------------------

// SDL gamepad buttons 0-20 as physical controls.
constexpr int kButtonControls[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 18, 19, 20, 21, 17};

bool is_hub_virtual(const Hub& h, SDL_JoystickID id) {
    for (int i = 0; i < h.virtual_pads.count; ++i)
        if (h.virtual_pads.ids[i] == id) return true;
    return false;
}

int device_with_id(const Hub& h, SDL_JoystickID id) {
    for (int d = 0; d < kDeviceSlots; ++d)
        if (h.devices[d].in_use && h.devices[d].id == id) return d;
    return -1;
}

std::string pad_name_for(SDL_JoystickID id) {
    const char* name = SDL_GetGamepadNameForID(id);
    return name && name[0] ? name : "pad";
}

bool steam_virtual_connected() {
    int n = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&n);
    bool found = false;
    for (int i = 0; ids && i < n && !found; ++i) {
        const char* name = SDL_GetGamepadNameForID(ids[i]);
        found = name && is_steam_virtual_pad(name);
    }
    SDL_free(ids);
    return found;
}

bool dropped_by_steam_rule(SDL_JoystickID id, bool steam_virtual) {
    if (!steam_rule_drops(SDL_GetGamepadVendorForID(id), pad_name_for(id), steam_virtual)) return false;
    std::fprintf(stderr, "[INPUT] %s ignored: Steam's virtual gamepad stands for it\n", pad_name_for(id).c_str());
    return true;
}

// Opens gamepad `id` into a free slot. The slot, or -1 (the gamepad is closed again when no slot
// is free).
int open_device(Hub& h, SDL_JoystickID id) {
    SDL_Gamepad* pad = SDL_OpenGamepad(id);
    if (!pad) {
        std::fprintf(stderr, "[INPUT] could not open pad: %s\n", SDL_GetError());
        return -1;
    }
    for (int d = 0; d < kDeviceSlots; ++d) {
        Device& dev = h.devices[d];
        if (dev.in_use) continue;
        dev = Device{};
        dev.in_use = true;
        dev.kind = 1;
        dev.pad = pad;
        dev.id = id;
        dev.is_virtual = is_hub_virtual(h, id);
        dev.vendor = SDL_GetGamepadVendor(pad);
        const char* name = SDL_GetGamepadName(pad);
        std::snprintf(dev.name, sizeof dev.name, "%s", name && name[0] ? name : "pad");
        return d;
    }
    SDL_CloseGamepad(pad);
    return -1;
}

void clear_player_output(Player& p) {
    p.mapped = XboxPadState{};
    p.raw = RawPadState{};
}

void close_device(Hub& h, int d) {
    Device& dev = h.devices[d];
    if (dev.player >= 0) {
        Player& p = h.players[dev.player];
        p.device = -1;
        p.rumble = RumbleState{};
        clear_player_output(p);
    }
    if (dev.pad) SDL_CloseGamepad(dev.pad);
    dev = Device{};
}

int player_devices(const Hub& h, int out[kMaxPlayers]) {
    for (int p = 0; p < kMaxPlayers; ++p) out[p] = h.players[p].device;
    return kMaxPlayers;
}

void assign_player(Hub& h, int d) {
    Device& dev = h.devices[d];
    int devices[kMaxPlayers];
    player_devices(h, devices);
    const int p = free_player(devices, h.plan.keyboard_player);
    if (p < 0) {
        std::fprintf(stderr, "[INPUT] %s ignored: all four players have a device\n", dev.name);
        return;
    }
    dev.player = p;
    h.players[p].device = d;
    std::fprintf(stderr, "[INPUT] %s is player %d\n", dev.name, p + 1);
    if (h.config.rumble_on_connect && !dev.is_virtual) h.players[p].rumble.test_until_ms = now_ms() + kConnectBuzzMs;
}

void read_raw_state(SDL_Gamepad* pad, RawPadState& raw) {
    raw = RawPadState{};
    for (int b = 0; b < int(std::size(kButtonControls)); ++b)
        raw.controls[kButtonControls[b]] = SDL_GetGamepadButton(pad, SDL_GamepadButton(b)) ? kAxisMax : 0;
    raw.controls[kPadLeftTrigger] = std::max<int16_t>(0, SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFT_TRIGGER));
    raw.controls[kPadRightTrigger] = std::max<int16_t>(0, SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER));
    raw.axes[kAxisLeftX] = stick_x_from_device(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTX));
    raw.axes[kAxisLeftY] = stick_y_from_device(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_LEFTY));
    raw.axes[kAxisRightX] = stick_x_from_device(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTX));
    raw.axes[kAxisRightY] = stick_y_from_device(SDL_GetGamepadAxis(pad, SDL_GAMEPAD_AXIS_RIGHTY));
    fill_half_axes(raw);
}

// Opens every listed gamepad that is not open yet (only the hub's virtual pads with the no-pads
// flag), unless the Steam rule drops it. Returns the number opened; with `assign`, each gets a
// player.
int open_listed_pads(Hub& h, bool assign) {
    int n = 0, opened = 0;
    SDL_JoystickID* ids = SDL_GetGamepads(&n);
    const bool steam_virtual = steam_virtual_connected();
    for (int i = 0; ids && i < n; ++i) {
        if (device_with_id(h, ids[i]) >= 0) continue;
        if (h.config.no_pads && !is_hub_virtual(h, ids[i])) continue;
        if (dropped_by_steam_rule(ids[i], steam_virtual)) continue;
        const int d = open_device(h, ids[i]);
        if (d < 0) continue;
        ++opened;
        if (assign) assign_player(h, d);
    }
    SDL_free(ids);
    return opened;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Virtual test pads
//--------------------------------------------------------------------------------------------------

bool SDLCALL virtual_rumble(void* userdata, Uint16 low, Uint16 high) {
    if (virtual_rumble_logs.fetch_add(1) < kLoggedVirtualRumbles)
        std::fprintf(stderr, "[INPUT] virtual pad %d rumble: %u %u\n", int(reinterpret_cast<intptr_t>(userdata)),
                     unsigned(low), unsigned(high));
    return true;
}

bool add_virtual_pad(Hub& h) {
    VirtualPads& v = h.virtual_pads;
    if (v.count >= kMaxVirtualPads) return false;
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = kVirtualPadName;
    desc.userdata = reinterpret_cast<void*>(intptr_t(v.count + 1));
    desc.Rumble = virtual_rumble;
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    if (!id) {
        std::fprintf(stderr, "[INPUT] could not open pad: %s\n", SDL_GetError());
        return false;
    }
    SDL_Joystick* handle = SDL_OpenJoystick(id);
    if (handle) {
        SDL_SetJoystickVirtualAxis(handle, SDL_GAMEPAD_AXIS_LEFT_TRIGGER, -32768);
        SDL_SetJoystickVirtualAxis(handle, SDL_GAMEPAD_AXIS_RIGHT_TRIGGER, -32768);
    }
    v.ids[v.count] = id;
    v.handles[v.count] = handle;
    ++v.count;
    return true;
}

// Sets physical control `control` of virtual pad `handle` held or released: a button, a trigger
// pulled fully, or a stick pushed fully one way.
void set_virtual_control(SDL_Joystick* handle, int control, bool down) {
    for (int b = 0; b < int(std::size(kButtonControls)); ++b)
        if (kButtonControls[b] == control) {
            SDL_SetJoystickVirtualButton(handle, b, down);
            return;
        }
    if (control == kPadLeftTrigger || control == kPadRightTrigger) {
        const auto axis = control == kPadLeftTrigger ? SDL_GAMEPAD_AXIS_LEFT_TRIGGER : SDL_GAMEPAD_AXIS_RIGHT_TRIGGER;
        SDL_SetJoystickVirtualAxis(handle, axis, down ? 32767 : -32768);
        return;
    }
    // The eight stick directions follow the triggers: up, down, left, right of the left stick, then
    // of the right one. SDL's y axis grows downwards.
    const int direction = control - kPadRightTrigger - 1;
    if (direction < 0 || direction >= 8) return;
    const bool right_stick = direction >= 4;
    const int way = direction % 4;
    const bool vertical = way < 2;
    const auto axis = right_stick ? (vertical ? SDL_GAMEPAD_AXIS_RIGHTY : SDL_GAMEPAD_AXIS_RIGHTX)
                                  : (vertical ? SDL_GAMEPAD_AXIS_LEFTY : SDL_GAMEPAD_AXIS_LEFTX);
    const bool negative = way == 0 || way == 2;  // up, left
    SDL_SetJoystickVirtualAxis(handle, axis, !down ? 0 : negative ? -32768 : 32767);
}

// Carries the script's held controls over to the first virtual pad.
void apply_script_presses(Hub& h) {
    VirtualPads& v = h.virtual_pads;
    uint32_t held;
    {
        std::lock_guard<std::mutex> guard(h.lock);
        held = h.script_held;
    }
    const uint32_t changed = held ^ v.script_applied;
    for (int c = 0; c < 32; ++c)
        if (changed & (1u << c)) set_virtual_control(v.handles[0], c, (held >> c) & 1u);
    v.script_applied = held;
}

// The late pad, the script's presses and the chord, by the time since polling began.
void apply_virtual_timers(Hub& h, uint64_t now) {
    VirtualPads& v = h.virtual_pads;
    const uint64_t t = now - h.poll_start_ms;
    if (h.config.virtual_late_ms > 0 && !v.late_plugged && t >= uint64_t(h.config.virtual_late_ms)) {
        v.late_plugged = true;
        if (add_virtual_pad(h)) std::fprintf(stderr, "[INPUT] a virtual pad was plugged in\n");
    }
    if (v.count == 0 || !v.handles[0]) return;
    apply_script_presses(h);
    if (h.config.virtual_chord_ms <= 0) return;
    const uint64_t k = uint64_t(h.config.virtual_chord_ms);
    const bool sticks = t >= k && t < k + kChordSticksMs;
    const bool east = t >= k + kChordEastFromMs && t < k + kChordEastToMs;
    if (sticks != v.sticks_down) {
        SDL_SetJoystickVirtualButton(v.handles[0], SDL_GAMEPAD_BUTTON_LEFT_STICK, sticks);
        SDL_SetJoystickVirtualButton(v.handles[0], SDL_GAMEPAD_BUTTON_RIGHT_STICK, sticks);
        v.sticks_down = sticks;
    }
    if (east != v.east_down) {
        SDL_SetJoystickVirtualButton(v.handles[0], SDL_GAMEPAD_BUTTON_EAST, east);
        v.east_down = east;
    }
}

void destroy_virtual_pads(Hub& h) {
    VirtualPads& v = h.virtual_pads;
    for (int i = 0; i < v.count; ++i) {
        if (v.handles[i]) SDL_CloseJoystick(v.handles[i]);
        SDL_DetachVirtualJoystick(v.ids[i]);
    }
    v = VirtualPads{};
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Hot-plug
//--------------------------------------------------------------------------------------------------

bool is_pad_input_event(Uint32 type) {
    return type == SDL_EVENT_GAMEPAD_AXIS_MOTION || type == SDL_EVENT_GAMEPAD_BUTTON_DOWN ||
           type == SDL_EVENT_GAMEPAD_BUTTON_UP || type == SDL_EVENT_JOYSTICK_AXIS_MOTION ||
           type == SDL_EVENT_JOYSTICK_BUTTON_DOWN || type == SDL_EVENT_JOYSTICK_BUTTON_UP ||
           type == SDL_EVENT_JOYSTICK_HAT_MOTION || type == SDL_EVENT_JOYSTICK_BALL_MOTION;
}

bool SDLCALL watch_hot_plug(void* userdata, SDL_Event* event) {
    Hub& h = *static_cast<Hub*>(userdata);
    if (is_pad_input_event(event->type)) {
        h.input_events.fetch_add(1, std::memory_order_relaxed);
        return true;
    }
    if (event->type != SDL_EVENT_GAMEPAD_ADDED && event->type != SDL_EVENT_GAMEPAD_REMOVED) return true;
    std::lock_guard<std::mutex> guard(h.queue_lock);
    if (h.queued < kHotPlugQueue)
        h.queue[h.queued++] = HotPlugEvent{event->type == SDL_EVENT_GAMEPAD_ADDED, event->gdevice.which};
    return true;
}

void remove_device(Hub& h, int d) {
    const Device& dev = h.devices[d];
    if (dev.player >= 0) std::fprintf(stderr, "[INPUT] %s removed from player %d\n", dev.name, dev.player + 1);
    close_device(h, d);
}

// Moves every Valve device to the lowest free player below its own.
void reorder_valve_devices(Hub& h) {
    for (int d = 0; d < kDeviceSlots; ++d) {
        Device& dev = h.devices[d];
        if (!dev.in_use || dev.vendor != kValveVendor || dev.player < 0) continue;
        int devices[kMaxPlayers];
        player_devices(h, devices);
        const int target = valve_player(devices, h.plan.keyboard_player, dev.player);
        if (target == dev.player) continue;
        h.players[target] = h.players[dev.player];
        h.players[dev.player] = Player{};
        dev.player = target;
        std::fprintf(stderr, "[INPUT] %s is player %d\n", dev.name, target + 1);
    }
}

// Handles the queued hot-plug events; true when there were any.
bool handle_hot_plug(Hub& h) {
    HotPlugEvent events[kHotPlugQueue];
    int n = 0;
    {
        std::lock_guard<std::mutex> guard(h.queue_lock);
        n = h.queued;
        std::copy(h.queue, h.queue + n, events);
        h.queued = 0;
    }
    if (n == 0) return false;
    h.force_read = true;
    std::lock_guard<std::mutex> guard(h.lock);
    const bool steam_virtual = steam_virtual_connected();
    for (int i = 0; i < n; ++i) {
        const SDL_JoystickID id = events[i].id;
        if (!events[i].added) {
            for (int d = device_with_id(h, id); d >= 0; d = device_with_id(h, id)) remove_device(h, d);
            continue;
        }
        if (device_with_id(h, id) >= 0 || (h.config.no_pads && !is_hub_virtual(h, id))) continue;
        if (dropped_by_steam_rule(id, steam_virtual)) continue;
        const int d = open_device(h, id);
        if (d >= 0) assign_player(h, d);
    }
    for (int d = 0; d < kDeviceSlots; ++d) {
        const Device& dev = h.devices[d];
        if (!dev.in_use) continue;
        if (steam_rule_drops(dev.vendor, dev.name, steam_virtual)) {
            std::fprintf(stderr, "[INPUT] %s ignored: Steam's virtual gamepad stands for it\n", dev.name);
            close_device(h, d);
        } else if (!SDL_GamepadConnected(dev.pad)) {
            remove_device(h, d);  // its removal did not fit in the queue
        }
    }
    open_listed_pads(h, true);
    reorder_valve_devices(h);
    return true;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Polling the players
//--------------------------------------------------------------------------------------------------

void send_rumble(Hub& h, int player, const Device& dev, const RumbleSend& s) {
    const bool sent = SDL_RumbleGamepad(dev.pad, s.low, s.high, s.duration_ms);
    if ((s.low != 0 || s.high != 0) && h.rumble_logs < kLoggedRumbleSends) {
        ++h.rumble_logs;
        std::fprintf(stderr, "[INPUT] rumble %u %u on player %d (%s): %s%s\n", unsigned(s.low), unsigned(s.high),
                     player + 1, dev.name, sent ? "sent" : "FAILED ", sent ? "" : SDL_GetError());
    }
}

// Polls every player; true when a player's raw state changed (what the pages show of it).
bool poll_players(Hub& h) {
    std::lock_guard<std::mutex> guard(h.lock);
    const uint64_t now = now_ms();
    const bool counts = h.focused || h.config.ignore_focus;
    const RumbleSettings rumble{h.config.rumble_strength, h.config.rumble_floor, h.config.rumble_min_ms};
    const XboxPadState keyboard = counts ? map_keyboard(h.config.keyboard, h.keys, now) : XboxPadState{};
    const uint64_t events = h.input_events.load(std::memory_order_relaxed);
    const bool read = h.force_read || events != h.input_events_read || now >= h.last_read_ms + kFullReadMs;
    if (read) {
        h.force_read = false;
        h.input_events_read = events;
        h.last_read_ms = now;
    }
    bool changed = false;
    for (int p = 0; p < kMaxPlayers; ++p) {
        Player& player = h.players[p];
        const Device* dev = player.device >= 0 ? &h.devices[player.device] : nullptr;
        if (!dev || !dev->pad || read) {
            RawPadState raw;
            if (dev && dev->pad) read_raw_state(dev->pad, raw);
            changed = changed || std::memcmp(&raw, &player.raw, sizeof raw) != 0;
            player.raw = raw;
        }
        player.mapped = counts && dev ? map_pad(player.raw, h.config.pad) : XboxPadState{};
        if (p == h.plan.keyboard_player)
            player.mapped = keyboard;
        else if (p == 0 && h.plan.merged)
            merge_keyboard(player.mapped, keyboard);
        if (!dev || !dev->pad) continue;
        const RumbleSend s = shape_rumble(player.rumble, rumble, counts, now);
        if (s.send) send_rumble(h, p, *dev, s);
    }
    return changed;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The poll thread
//--------------------------------------------------------------------------------------------------

// Reads the list of gamepads every 25 ms until it has held still for 100 ms (with at least one
// pad), at most 400 ms in all: the last pause is cut short so that the final read falls on the
// 400 ms mark, not after it.
void settle() {
    const uint64_t start = now_ms();
    int last = -1;
    uint64_t stable_since = start;
    for (;;) {
        SDL_UpdateGamepads();
        int n = 0;
        SDL_free(SDL_GetGamepads(&n));
        const uint64_t now = now_ms();
        if (n != last) stable_since = now;
        last = n;
        if (n > 0 && now - stable_since >= uint64_t(kSettleStableMs)) return;
        const uint64_t waited = now - start;
        if (waited >= uint64_t(kSettleMaxMs)) return;
        SDL_Delay(Uint32(std::min<uint64_t>(kSettleStepMs, kSettleMaxMs - waited)));
    }
}

// SDL's gamepads are used unless the backend is off, or real pads are off and no virtual pad is
// asked for.
bool sdl_pads_wanted(const InputConfig& c) {
    const bool virtual_asked = c.virtual_pads > 0 || c.virtual_late_ms > 0;
    return c.use_sdl && (!c.no_pads || virtual_asked);
}

const char* keyboard_words(const KeyboardPlan& plan) {
    if (plan.keyboard_player >= 0) return "its own player";
    return plan.merged ? "merged into player 1" : "off";
}

void scan_devices(Hub& h) {
    const InputConfig& c = h.config;
    if (h.use_sdl) {
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (!SDL_InitSubSystem(SDL_INIT_GAMEPAD)) {
            std::fprintf(stderr, "[INPUT] SDL gamepads unavailable (%s); using XInput\n", SDL_GetError());
            h.use_sdl = false;
        }
    }
    std::lock_guard<std::mutex> guard(h.lock);
    if (h.use_sdl) {
        SDL_AddEventWatch(watch_hot_plug, &h);
        for (int i = 0; i < std::min(c.virtual_pads, kMaxVirtualPads); ++i) add_virtual_pad(h);
        settle();
        h.pads_found = open_listed_pads(h, false);
    }
    h.plan = plan_players(c.keyboard_mode, h.pads_found, c.players);
    h.count = h.plan.player_count;
    for (int d = 0; d < kDeviceSlots; ++d)
        if (h.devices[d].in_use) assign_player(h, d);
    std::fprintf(stderr, "[INPUT] %d pad(s) found (%s); keyboard %s; %d player(s)\n", h.pads_found,
                 h.use_sdl ? "SDL" : "XInput", keyboard_words(h.plan), h.plan.player_count);
    std::fprintf(stderr, "[INPUT] poll deadline %d ms; guest-consumed edges %s\n", h.period_ms, "off");
    if (h.plan.keyboard_player >= 0)
        std::fprintf(stderr, "[INPUT] keyboard and mouse are player %d\n", h.plan.keyboard_player + 1);
}

void close_devices(Hub& h) {
    std::lock_guard<std::mutex> guard(h.lock);
    for (int p = 0; p < kMaxPlayers; ++p) h.players[p].rumble.request_low = h.players[p].rumble.request_high = 0;
    for (int d = 0; d < kDeviceSlots; ++d) {
        if (!h.devices[d].in_use) continue;
        if (h.devices[d].pad) SDL_RumbleGamepad(h.devices[d].pad, 0, 0, 0);
        close_device(h, d);
    }
    if (!h.use_sdl) return;
    destroy_virtual_pads(h);
    SDL_RemoveEventWatch(watch_hot_plug, &h);
    SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
}

void record_lateness(Hub& h, Clock::duration late) {
    const uint64_t us =
        uint64_t(std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::microseconds>(late).count()));
    h.polls.fetch_add(1, std::memory_order_relaxed);
    if (us <= 500) h.within_half_ms.fetch_add(1, std::memory_order_relaxed);
    if (us > h.worst_late_us.load(std::memory_order_relaxed)) h.worst_late_us.store(us, std::memory_order_relaxed);
}

// Whether the next poll can wait kHubIdlePeriodMs: no open pad to read or rumble, no late virtual pad
// to plug in.
bool hub_idle(Hub& h) {
    if (h.config.virtual_late_ms > 0 && !h.virtual_pads.late_plugged) return false;
    std::lock_guard<std::mutex> guard(h.lock);
    for (const Device& d : h.devices)
        if (d.in_use) return false;
    return true;
}

void poll_loop(Hub& h) {
    const Clock::duration busy_period = std::chrono::milliseconds(h.period_ms);
    const Clock::duration idle_period = std::chrono::milliseconds(kHubIdlePeriodMs);
    Clock::duration period = busy_period;
    h.poll_start_ms = now_ms();
    Clock::time_point deadline = Clock::now() + period;
    for (;;) {
        {
            std::unique_lock<std::mutex> wait(h.signal_lock);
            if (h.signal.wait_until(wait, deadline, [&] { return h.stop; })) return;
        }
        const Clock::time_point start = Clock::now();
        record_lateness(h, start - deadline);
        if (start - deadline >= period) {
            deadline = start;  // a whole period late: the schedule restarts from now
            h.restarts.fetch_add(1, std::memory_order_relaxed);
        }
        bool changed = false;
        if (h.use_sdl) {
            apply_virtual_timers(h, now_ms());
            SDL_UpdateGamepads();
            changed = handle_hot_plug(h);
        }
        changed = poll_players(h) || changed;
        // The window waits for events while nothing on it changes: a page showing the players
        // (their pads, the live controls) is drawn again when, and only when, they changed.
        if (changed) wake_frame_loop();
        const Clock::duration next = hub_idle(h) ? idle_period : busy_period;
        if (next < period) deadline = Clock::now();  // a pad arrived: poll it from now on
        period = next;
        h.current_period_ms.store(int(std::chrono::duration_cast<std::chrono::milliseconds>(period).count()),
                                  std::memory_order_relaxed);
        deadline += period;
    }
}

void poll_thread(Hub& h) {
    // Wake-ups at the deadline, not up to the default 50 us of timer slack after it.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    scan_devices(h);
    {
        std::unique_lock<std::mutex> wait(h.signal_lock);
        h.scan_done = true;
        h.signal.notify_all();
        h.signal.wait(wait, [&] { return h.started || h.stop; });
    }
    poll_loop(h);
    close_devices(h);
    // SDL keeps per-thread data (its error text) that only this thread can release.
    SDL_CleanupTLS();
    {
        std::lock_guard<std::mutex> guard(h.signal_lock);
        h.exited = true;
    }
    h.signal.notify_all();
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Starting and stopping
//--------------------------------------------------------------------------------------------------

// Whether host input runs at all; logs why not.
bool host_input_wanted() {
    const char* host = std::getenv("RECOMP_INPUT_HOST");
    if (host && host[0] == '0') {
        std::fprintf(stderr, "[INPUT] host input off (RECOMP_INPUT_HOST=0); the toolkit's XInput path answers\n");
        return false;
    }
    if (env_flag_on(host)) return true;
    const char* settings = std::getenv("RECOMP_SETTINGS");
    if (settings && SDL_strcasecmp(settings, "none") == 0) {
        std::fprintf(stderr, "[INPUT] host input off for %s runs\n", "RECOMP_SETTINGS=none");
        return false;
    }
    if (std::getenv("RECOMP_PAD_SCRIPT") && !env_flag_on(std::getenv("RECOMP_PAD_HOST"))) {
        std::fprintf(stderr, "[INPUT] host input off for %s runs\n", "scripted");
        return false;
    }
    return true;
}

void reset_tables(Hub& h) {
    std::lock_guard<std::mutex> guard(h.lock);
    for (Device& d : h.devices) d = Device{};
    for (Player& p : h.players) p = Player{};
    h.plan = KeyboardPlan{};
    h.keys = KeyTable{};
    h.focused = true;
    h.pads_found = 0;
    h.rumble_logs = 0;
    h.queued = 0;
    h.scan_done = h.stop = h.exited = h.started = false;
    h.force_read = true;
    h.input_events_read = h.last_read_ms = 0;
    h.polls = h.within_half_ms = h.restarts = h.worst_late_us = 0;
    h.current_period_ms = 0;
}

void stop_at_exit() { stop_input_hub(); }

}  // namespace

void begin_input_hub() {
    Hub& h = hub();
    if (h.running || !host_input_wanted()) return;
    const InputConfig config = read_input_config();
    const char* poll_ms = std::getenv("RECOMP_INPUT_POLL_MS");
    reset_tables(h);
    h.config = config;
    h.period_ms = poll_ms && std::strcmp(poll_ms, "1") == 0 ? 1 : 2;
    h.use_sdl = sdl_pads_wanted(config);
    if (h.use_sdl) {
        // The poll thread reads the pads and reports their events. Left on, SDL would also update
        // every open pad from each event pump on the window's thread, and its event wait would
        // wake every millisecond or so while a pad is open, just to look at the pads again.
        SDL_SetHint(SDL_HINT_AUTO_UPDATE_JOYSTICKS, "0");
        SDL_SetHint(SDL_HINT_AUTO_UPDATE_SENSORS, "0");
    }
    try {
        h.thread = std::thread(poll_thread, std::ref(h));
    } catch (const std::system_error& e) {
        std::fprintf(stderr, "[INPUT] the poll thread could not start (%s)\n", e.what());
        return;
    }
    h.running = true;
    h.joined = false;
    static bool registered = false;
    if (!registered) registered = std::atexit(stop_at_exit) == 0;
}

int finish_input_hub_start() {
    Hub& h = hub();
    if (!h.running || h.joined) return 0;
    h.joined = true;
    {
        std::unique_lock<std::mutex> wait(h.signal_lock);
        h.signal.wait_for(wait, kScanWait, [&] { return h.scan_done; });
    }
    int found = 0;
    {
        std::lock_guard<std::mutex> guard(h.lock);
        found = h.pads_found;
    }
    const std::string count = std::to_string(player_count());
    const char* exported = std::getenv("RECOMP_USB_PADS");
    if (!exported || !exported[0]) setenv("RECOMP_USB_PADS", count.c_str(), 1);
    {
        std::lock_guard<std::mutex> guard(h.signal_lock);
        h.started = true;
    }
    h.signal.notify_all();
    std::fprintf(stderr, "[INPUT] %d pad(s), %s controller(s) on the hub\n", found, count.c_str());
    return found;
}

int start_input_hub() {
    begin_input_hub();
    return finish_input_hub_start();
}

void stop_input_hub() {
    Hub& h = hub();
    if (!h.running.exchange(false)) return;
    bool exited = false;
    {
        std::unique_lock<std::mutex> wait(h.signal_lock);
        h.stop = true;
        h.signal.notify_all();
        exited = h.signal.wait_for(wait, kStopWait, [&] { return h.exited; });
    }
    if (exited) {
        h.thread.join();
    } else {
        std::fprintf(stderr, "[INPUT] the poll thread did not stop within 5 s\n");
        h.thread.detach();
    }
}

//--------------------------------------------------------------------------------------------------
// [SECTION] What the UI thread asks
//--------------------------------------------------------------------------------------------------

bool input_hub_running() { return hub().running; }

bool player_state(int player, RawPadState& state) {
    state = RawPadState{};
    Hub& h = hub();
    if (!h.running || player < 0 || player >= kMaxPlayers) return false;
    std::lock_guard<std::mutex> guard(h.lock);
    if (h.players[player].device < 0) return false;
    state = h.players[player].raw;
    return true;
}

int player_description(int player, char* buffer, size_t size) {
    if (buffer && size > 0) buffer[0] = '\0';
    Hub& h = hub();
    if (!h.running || player < 0 || player >= kMaxPlayers) return kPlayerNobody;
    std::lock_guard<std::mutex> guard(h.lock);
    const int d = h.players[player].device;
    return describe_player(player, d >= 0 ? h.devices[d].name : nullptr, h.plan, buffer, size);
}

int player_count() { return std::max(1, hub().count.load()); }

void test_rumble(int player) {
    Hub& h = hub();
    if (!h.running || player < 0 || player >= kMaxPlayers) return;
    std::lock_guard<std::mutex> guard(h.lock);
    h.players[player].rumble.test_until_ms = now_ms() + kTestBuzzMs;
}

bool hold_virtual_pad_control(int control, bool down) {
    Hub& h = hub();
    if (!h.running || h.config.virtual_pads <= 0 || control <= 0 || control >= 32) return false;
    std::lock_guard<std::mutex> guard(h.lock);
    if (down)
        h.script_held |= 1u << control;
    else
        h.script_held &= ~(1u << control);
    return true;
}

void set_focus(bool focused) {
    Hub& h = hub();
    std::lock_guard<std::mutex> guard(h.lock);
    h.focused = focused;
    if (focused) return;
    std::fill(std::begin(h.keys.down), std::end(h.keys.down), false);
    h.keys.wheel_until_ms[0] = h.keys.wheel_until_ms[1] = 0;
}

HubStats hub_stats() {
    const Hub& h = hub();
    return HubStats{h.polls.load(), h.within_half_ms.load(), h.restarts.load(), h.worst_late_us.load(),
                    h.current_period_ms.load()};
}

}  // namespace app
