// The hub on SDL's gamepad layer with its own virtual test pads (no display needed): who plays,
// the log lines, RECOMP_USB_PADS, rumble, hot-plug and the host-input rules.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/frame_wake.h"
#include "input/hub.h"
#include "settings/settings_fixture.h"

namespace {

using namespace app;
using testing_support::ScopedEnv;

// Waits (a generous while, not a timed assertion) until `done` holds.
bool eventually(const std::function<bool()>& done) {
    // Up to 1000 checks 10 ms apart, so a condition gets roughly ten seconds; a test that stalls
    // here waits, it does not fail on its own.
    for (int i = 0; i < 1000; ++i) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // One last check after the loop, so a condition that became true during the final sleep still
    // counts.
    return done();
}

// Lets the poll thread run `n` more polls.
void run_polls(uint64_t n) {
    // Counts from the poll counter as it stands now, so `n` means polls still to come. The result
    // of `eventually` is dropped: if the hub stops polling, the caller waits the full ten seconds
    // and then carries on.
    const uint64_t from = hub_stats().polls;
    eventually([&] { return hub_stats().polls >= from + n; });
}

// Formats a player as "kind:text". The tests expect kind 0 with empty text for nobody, 1 for a
// pad, 2 for the keyboard and 3 for a pad merged with the keyboard; for example "1:Virtual test
// pad" or "0:".
std::string description(int player) {
    char text[80];
    const int kind = player_description(player, text, sizeof text);
    return std::to_string(kind) + ":" + text;
}

// Shared fixture for the hub tests. Settings come from the store fixture, and the hub's standard
// error collects into `log`.
class HubTest : public settings_test::StoreTest {
protected:
    // Stops the hub before the store's own teardown, so every test ends with the hub stopped, even
    // one that returned early.
    void TearDown() override {
        stop_input_hub();
        StoreTest::TearDown();
    }
    // Starts the hub with standard error captured; returns the pads found.
    int start() {
        // The capture brackets only the start call. Text captured later by `stop` or by the tests
        // is appended to `log`, so `logged` searches everything seen so far.
        testing::internal::CaptureStderr();
        const int found = start_input_hub();
        log += testing::internal::GetCapturedStderr();
        return found;
    }
    void stop() {
        testing::internal::CaptureStderr();
        stop_input_hub();
        log += testing::internal::GetCapturedStderr();
    }
    bool logged(const std::string& line) const { return log.find(line) != std::string::npos; }

    std::string log;
    // These members pin every environment variable the hub reads. All of them start cleared except
    // RECOMP_INPUT_NO_PADS, which is set to 1, and a test overrides one with a local ScopedEnv.
    ScopedEnv usb{"RECOMP_USB_PADS", std::nullopt}, host{"RECOMP_INPUT_HOST", std::nullopt},
        settings{"RECOMP_SETTINGS", std::nullopt}, script{"RECOMP_PAD_SCRIPT", std::nullopt},
        pad_host{"RECOMP_PAD_HOST", std::nullopt}, no_pads{"RECOMP_INPUT_NO_PADS", "1"},
        pads{"RECOMP_INPUT_VIRTUAL_PADS", std::nullopt}, late{"RECOMP_INPUT_VIRTUAL_LATE_MS", std::nullopt},
        chord{"RECOMP_INPUT_VIRTUAL_CHORD_MS", std::nullopt}, kb{"RECOMP_KEYBOARD_PLAYER", std::nullopt},
        focus{"RECOMP_INPUT_IGNORE_FOCUS", std::nullopt}, poll{"RECOMP_INPUT_POLL_MS", std::nullopt};
};

TEST_F(HubTest, TwoPadsAndTheKeyboardAsPlayerThree) {
    ScopedEnv two("RECOMP_INPUT_VIRTUAL_PADS", "2");
    // Two virtual pads in automatic keyboard mode: the pads take players 1 and 2 and the keyboard
    // becomes player 3.
    EXPECT_EQ(start(), 2);
    for (const char* line :
         {"[INPUT] Virtual test pad is player 1\n", "[INPUT] Virtual test pad is player 2\n",
          "[INPUT] 2 pad(s) found (SDL); keyboard its own player; 3 player(s)\n",
          "[INPUT] poll deadline 2 ms; guest-consumed edges off\n", "[INPUT] keyboard and mouse are player 3\n",
          "[INPUT] 2 pad(s), 3 controller(s) on the hub\n"})
        EXPECT_TRUE(logged(line)) << line << log;
    // The hub writes its player count into RECOMP_USB_PADS when the variable was unset.
    EXPECT_STREQ(std::getenv("RECOMP_USB_PADS"), "3");
    EXPECT_EQ(player_count(), 3);
    EXPECT_EQ(description(0), "1:Virtual test pad");
    EXPECT_EQ(description(1), "1:Virtual test pad");
    EXPECT_EQ(description(2), "2:Keyboard and mouse");
    // Players 4 and 5 are empty; an index past the last player reads as nobody, not as an error.
    EXPECT_EQ(description(3), "0:");
    EXPECT_EQ(description(4), "0:");
    RawPadState raw;
    EXPECT_TRUE(player_state(0, raw));
    EXPECT_EQ(raw.controls[kPadLeftTrigger], 0) << "released virtual triggers read as 0";
    // Raw state is returned only for a player with a pad, here player 1. It is not returned for
    // the keyboard's player 3 or for a negative index.
    EXPECT_FALSE(player_state(2, raw));
    EXPECT_FALSE(player_state(-1, raw));

    // A test buzz reaches the virtual pad through the shaper; no connect buzz was sent to it.
    EXPECT_FALSE(logged("rumble"));
    testing::internal::CaptureStderr();
    // Index 1 is player 2. The poll thread passes the buzz through the shaper, so a few polls must
    // run before both log lines appear.
    test_rumble(1);
    run_polls(5);
    log += testing::internal::GetCapturedStderr();
    EXPECT_TRUE(logged("[INPUT] rumble 65535 49152 on player 2 (Virtual test pad): sent\n")) << log;
    EXPECT_TRUE(logged("[INPUT] virtual pad 2 rumble: 65535 49152\n")) << log;

    // After the stop, descriptions and pad states for the same player read as empty.
    stop();
    EXPECT_FALSE(input_hub_running());
    EXPECT_EQ(description(0), "0:");
    EXPECT_FALSE(player_state(0, raw));
}

TEST_F(HubTest, KeyboardModesAndReservedPlayers) {
    struct Case {
        const char* settings;
        const char* pads;
        int count;
        std::vector<std::string> players;
    };
    // Each case gives settings text, a virtual pad count, the expected player count and
    // descriptions of players 1 to 4. For example, "off" with 1000 pads still yields four pad
    // players, and empty settings with four pads merge the keyboard into player 1.
    const Case cases[] = {
        {"[input]\nkeyboard_player = 2\n", "0", 2, {"0:", "2:Keyboard and mouse", "0:", "0:"}},
        {"[input]\nkeyboard_player = merge\n", "1", 1, {"3:Virtual test pad + keyboard", "0:", "0:", "0:"}},
        {"[input]\nplayers = 4\n", "1", 4, {"1:Virtual test pad", "2:Keyboard and mouse", "0:", "0:"}},
        {"[input]\nkeyboard_player = off\n",
         "1000",
         4,
         {"1:Virtual test pad", "1:Virtual test pad", "1:Virtual test pad", "1:Virtual test pad"}},
        {"",
         "4",
         4,
         {"3:Virtual test pad + keyboard", "1:Virtual test pad", "1:Virtual test pad", "1:Virtual test pad"}},
    };
    for (const Case& c : cases) {
        load(c.settings);
        ScopedEnv n("RECOMP_INPUT_VIRTUAL_PADS", c.pads);
        // Clears the count that the previous round's start wrote; a value left set would raise
        // this round's player count.
        ScopedEnv unset("RECOMP_USB_PADS", std::nullopt);
        start();
        EXPECT_EQ(player_count(), c.count) << c.settings << c.pads;
        for (int p = 0; p < 4; ++p) EXPECT_EQ(description(p), c.players[p]) << c.settings << c.pads << " player " << p;
        stop();
    }
}

TEST_F(HubTest, UsbPadsIsKeptWhenSetAndRaisesTheCount) {
    // A preset value is left untouched and lifts the count to four players even with no pad. The
    // log then names XInput as the source.
    ScopedEnv preset("RECOMP_USB_PADS", "7");
    start();
    EXPECT_STREQ(std::getenv("RECOMP_USB_PADS"), "7");
    EXPECT_EQ(player_count(), 4);
    EXPECT_TRUE(logged("[INPUT] 0 pad(s) found (XInput); keyboard its own player; 4 player(s)\n")) << log;
}

TEST_F(HubTest, LatePadBecomesTheNextPlayer) {
    // One pad at start gives the keyboard player 2, so the pad attached 100 ms later goes to
    // player 3 instead of displacing the keyboard.
    ScopedEnv one("RECOMP_INPUT_VIRTUAL_PADS", "1"), later("RECOMP_INPUT_VIRTUAL_LATE_MS", "100");
    start();
    testing::internal::CaptureStderr();
    const bool joined = eventually([] { return description(2) == "1:Virtual test pad"; });
    log += testing::internal::GetCapturedStderr();
    EXPECT_TRUE(joined) << log;
    EXPECT_TRUE(logged("[INPUT] a virtual pad was plugged in\n")) << log;
    EXPECT_TRUE(logged("[INPUT] Virtual test pad is player 3\n")) << log;  // the keyboard keeps player 2
    EXPECT_EQ(description(1), "2:Keyboard and mouse");
}

// With no pad open the hub only looks for new pads, at the idle period; a pad plugged in later is
// found, read and polled at the full rate, and when it leaves the hub idles again.
TEST_F(HubTest, IdlesWithoutPadsAndWakesForAPlugInPad) {
    // Turning the no-pads flag off lets the hub scan SDL for real pads. None exist yet, so it
    // polls at the idle period.
    ScopedEnv pads_on("RECOMP_INPUT_NO_PADS", "0");
    EXPECT_EQ(start(), 0);
    run_polls(2);
    EXPECT_EQ(hub_stats().period_ms, kHubIdlePeriodMs);

    // The virtual joystick is declared as a gamepad with every gamepad axis and button, so SDL's
    // gamepad layer can open it.
    SDL_VirtualJoystickDesc desc;
    SDL_INIT_INTERFACE(&desc);
    desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
    desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
    desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
    desc.name = "Plugged pad";
    const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
    ASSERT_NE(id, 0u) << SDL_GetError();
    SDL_Joystick* pad = SDL_OpenJoystick(id);
    ASSERT_NE(pad, nullptr) << SDL_GetError();
    SDL_SetJoystickVirtualButton(pad, SDL_GAMEPAD_BUTTON_SOUTH, true);
    RawPadState raw;
    // Control 1 is the south button; waiting for it at full value proves the new pad is both
    // assigned and read.
    EXPECT_TRUE(eventually([&] { return player_state(1, raw) && raw.controls[1] == kAxisMax; }));
    EXPECT_EQ(description(1), "1:Plugged pad");  // the keyboard keeps player 1
    run_polls(2);
    // 2 ms is the active rate, the same as the "poll deadline 2 ms" log line.
    EXPECT_EQ(hub_stats().period_ms, 2);

    SDL_CloseJoystick(pad);
    SDL_DetachVirtualJoystick(id);
    // Closing and detaching removes the pad from player 2; once the slot is empty, polling drops
    // back to the idle period.
    EXPECT_TRUE(eventually([] { return description(1) == "0:"; }));
    run_polls(2);
    EXPECT_EQ(hub_stats().period_ms, kHubIdlePeriodMs);
}

// Counts calls of the frame-wake callback while the hub runs.
std::atomic<int> frame_wakes{0};

// The window waits for events while nothing on it changes: the hub wakes it when a player's pad
// changes, and not while the pads rest.
TEST_F(HubTest, WakesTheWindowWhenAPlayersPadChangesAndOnlyThen) {
    // The chord starts after 1500 ms, leaving the pad at rest for the quiet check below.
    ScopedEnv one("RECOMP_INPUT_VIRTUAL_PADS", "1"), at("RECOMP_INPUT_VIRTUAL_CHORD_MS", "1500");
    set_frame_wake([] { frame_wakes++; });
    start();
    run_polls(2);
    // Resets after the first polls, so any wake from start-up is not counted.
    frame_wakes = 0;
    run_polls(20);
    EXPECT_EQ(frame_wakes, 0) << "the pad rests";
    RawPadState raw;
    EXPECT_TRUE(eventually([&] { return player_state(0, raw) && raw.controls[8] && raw.controls[9]; }));
    EXPECT_TRUE(eventually([] { return frame_wakes > 0; })) << "the stick clicks";
    const int wakes = frame_wakes;
    run_polls(20);
    // Sticks held down unchanged cause no further wakes.
    EXPECT_EQ(frame_wakes, wakes) << "the sticks stay clicked";
    // Removes the callback so later tests do not count into this counter.
    set_frame_wake(nullptr);
}

TEST_F(HubTest, ChordPressesTheFirstPadsButtons) {
    ScopedEnv one("RECOMP_INPUT_VIRTUAL_PADS", "1"), at("RECOMP_INPUT_VIRTUAL_CHORD_MS", "10");
    start();
    RawPadState raw;
    // The chord first clicks both sticks (controls 8 and 9) with east (control 2) released; later
    // east is at full and the left stick click is released.
    EXPECT_TRUE(eventually([&] { return player_state(0, raw) && raw.controls[8] && raw.controls[9]; }));
    EXPECT_EQ(raw.controls[2], 0);
    EXPECT_TRUE(eventually([&] { return player_state(0, raw) && raw.controls[2] == kAxisMax; })) << "east";
    EXPECT_EQ(raw.controls[8], 0);
}

TEST_F(HubTest, HostInputRules) {
    struct Case {
        const char* host;
        const char* settings;
        const char* script;
        const char* pad_host;
        const char* line;
    };
    // The first three cases switch host input off through RECOMP_INPUT_HOST=0,
    // RECOMP_SETTINGS=NONE (the log writes it lower case) and an empty script with
    // RECOMP_PAD_HOST=0. In the last two cases the hub keeps running.
    const Case cases[] = {
        {"0", nullptr, nullptr, nullptr,
         "[INPUT] host input off (RECOMP_INPUT_HOST=0); the toolkit's XInput path answers\n"},
        {nullptr, "NONE", nullptr, nullptr, "[INPUT] host input off for RECOMP_SETTINGS=none runs\n"},
        {nullptr, nullptr, "", "0", "[INPUT] host input off for scripted runs\n"},
        {"1", "none", "x", nullptr, nullptr},
        {nullptr, nullptr, "x", "yes", nullptr},
    };
    for (const Case& c : cases) {
        // A null field in the case clears the variable for that round.
        ScopedEnv a("RECOMP_INPUT_HOST", c.host ? std::optional<std::string>(c.host) : std::nullopt);
        ScopedEnv b("RECOMP_SETTINGS", c.settings ? std::optional<std::string>(c.settings) : std::nullopt);
        ScopedEnv d("RECOMP_PAD_SCRIPT", c.script ? std::optional<std::string>(c.script) : std::nullopt);
        ScopedEnv e("RECOMP_PAD_HOST", c.pad_host ? std::optional<std::string>(c.pad_host) : std::nullopt);
        ScopedEnv unset("RECOMP_USB_PADS", std::nullopt);
        // Each case checks only the log of its own start.
        log.clear();
        start();
        if (c.line) {
            EXPECT_TRUE(logged(c.line)) << log;
            EXPECT_FALSE(input_hub_running());
            // With host input off, RECOMP_USB_PADS is never written.
            EXPECT_EQ(std::getenv("RECOMP_USB_PADS"), nullptr);
        } else {
            EXPECT_TRUE(input_hub_running()) << log;
        }
        stop();
    }
}

// Pads the test plugs in itself, seen through hot-plug (the no-pads flag off).
class HotPlugTest : public HubTest {
protected:
    void SetUp() override {
        HubTest::SetUp();
        // The test opens the gamepad subsystem itself so it can attach virtual joysticks while the
        // hub runs.
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_GAMEPAD)) << SDL_GetError();
    }
    void TearDown() override {
        // The hub stops first; only then are any pads still attached detached and the subsystem
        // closed.
        HubTest::TearDown();
        for (SDL_JoystickID id : attached) SDL_DetachVirtualJoystick(id);
        SDL_QuitSubSystem(SDL_INIT_GAMEPAD);
    }
    SDL_JoystickID attach(const char* name) {
        SDL_VirtualJoystickDesc desc;
        SDL_INIT_INTERFACE(&desc);
        desc.type = SDL_JOYSTICK_TYPE_GAMEPAD;
        desc.naxes = SDL_GAMEPAD_AXIS_COUNT;
        desc.nbuttons = SDL_GAMEPAD_BUTTON_COUNT;
        desc.name = name;
        const SDL_JoystickID id = SDL_AttachVirtualJoystick(&desc);
        // Every id is recorded so that `detach_all` or teardown can detach it.
        attached.push_back(id);
        return id;
    }
    void detach_all() {
        for (SDL_JoystickID id : attached) SDL_DetachVirtualJoystick(id);
        attached.clear();
    }
    std::vector<SDL_JoystickID> attached;
    // Constructed after the base fixture's members, this overrides the no-pads flag set there.
    ScopedEnv pads_allowed{"RECOMP_INPUT_NO_PADS", "0"};
};

TEST_F(HotPlugTest, PadsComeAndGo) {
    // With the keyboard off, the first hot-plugged pad takes player 1.
    load("[input]\nkeyboard_player = off\n");
    start();
    testing::internal::CaptureStderr();
    attach("Hot-plug pad");
    const bool joined = eventually([] { return description(0) == "1:Hot-plug pad"; });
    detach_all();
    const bool left = eventually([] { return description(0) == "0:"; });
    log += testing::internal::GetCapturedStderr();
    EXPECT_TRUE(joined) << log;
    EXPECT_TRUE(left) << log;
    EXPECT_TRUE(logged("[INPUT] Hot-plug pad is player 1\n")) << log;
    EXPECT_TRUE(logged("[INPUT] Hot-plug pad removed from player 1\n")) << log;
}

TEST_F(HotPlugTest, FortyPadsAtOnce) {
    // With no pad at start, the keyboard holds player 1, so the crowd can fill only players 2 to
    // 4. Each further pad is logged as ignored.
    start();
    testing::internal::CaptureStderr();
    for (int i = 0; i < 40; ++i) attach("Crowd pad");
    const bool full = eventually([] {
        for (int p = 0; p < 4; ++p)
            if (p != 0 && description(p) != "1:Crowd pad") return false;
        return true;
    });
    run_polls(20);
    detach_all();
    const bool empty = eventually([] { return description(1) == "0:" && description(2) == "0:"; });
    // Calls the hub directly instead of `stop` because a capture is already open here.
    stop_input_hub();
    log += testing::internal::GetCapturedStderr();
    EXPECT_TRUE(full) << log;
    EXPECT_TRUE(empty) << log;
    EXPECT_TRUE(logged("[INPUT] Crowd pad ignored: all four players have a device\n")) << log;
    EXPECT_FALSE(input_hub_running());
}

}  // namespace
