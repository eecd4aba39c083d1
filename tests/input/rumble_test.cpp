// Rumble shaping over time: the floor, the minimum pulse, the resend period, the test buzz, the
// strength and the stop without focus. Each case is a timeline of requests and the sends it makes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "input/rumble.h"

namespace {

using namespace app;

struct Step {
    uint64_t at_ms;
    uint16_t low, high;  // the game's request from this time on
    bool focused = true;
};

// Runs the shaper every 2 ms up to `end_ms` and lists the sends as "t:low,high".
std::vector<std::string> sends(const std::vector<Step>& steps, const RumbleSettings& settings, uint64_t end_ms,
                               RumbleState state = {}) {
    std::vector<std::string> out;
    size_t next = 0;
    bool focused = true;
    for (uint64_t t = 0; t <= end_ms; t += 2) {
        while (next < steps.size() && steps[next].at_ms <= t) {
            state.request_low = steps[next].low;
            state.request_high = steps[next].high;
            focused = steps[next].focused;
            ++next;
        }
        const RumbleSend s = shape_rumble(state, settings, focused, t);
        if (s.send) out.push_back(std::to_string(t) + ":" + std::to_string(s.low) + "," + std::to_string(s.high));
    }
    return out;
}

using Sends = std::vector<std::string>;

TEST(RumbleShaping, FaintShortPulseIsRaisedAndHeld) {
    // 10 % for 50 ms with a 60 % floor: sent at 60 %, kept (resent every 100 ms) until 200 ms.
    EXPECT_EQ(sends({{0, 6553, 0}, {50, 0, 0}}, {100, 60, 200}, 400), (Sends{"0:39321,0", "100:39321,0", "200:0,0"}));
}

TEST(RumbleShaping, Timelines) {
    struct Case {
        const char* what;
        std::vector<Step> steps;
        RumbleSettings settings;
        uint64_t end;
        Sends want;
    };
    const Case cases[] = {
        {"no floor, no minimum: passed through",
         {{0, 6553, 100}, {50, 0, 0}},
         {100, 0, 0},
         100,
         {"0:6553,100", "50:0,0"}},
        {"strength scales after the floor", {{0, 6553, 0}, {10, 0, 0}}, {50, 60, 0}, 20, {"0:19660,0", "10:0,0"}},
        {"a changed request starts a new pulse",
         {{0, 40000, 0}, {150, 50000, 0}, {160, 0, 0}},
         {100, 0, 200},
         400,
         {"0:40000,0", "100:40000,0", "150:50000,0", "250:50000,0", "350:0,0"}},
        {"strength 0: nothing", {{0, 65535, 65535}}, {0, 60, 200}, 100, {}},
        {"losing focus stops once",
         {{0, 65535, 0}, {40, 65535, 0, false}},
         {100, 60, 200},
         300,
         {"0:65535,0", "40:0,0"}},
        {"a long request resends every 100 ms",
         {{0, 65535, 65535}},
         {100, 60, 0},
         250,
         {"0:65535,65535", "100:65535,65535", "200:65535,65535"}},
    };
    for (const Case& c : cases) EXPECT_EQ(sends(c.steps, c.settings, c.end), c.want) << c.what;
}

TEST(RumbleShaping, TestBuzzOverridesTheRequest) {
    RumbleState state;
    state.test_until_ms = kTestBuzzMs;
    EXPECT_EQ(sends({{0, 0, 0}}, {100, 60, 200}, 700, state),
              (Sends{"0:65535,49152", "100:65535,49152", "200:65535,49152", "300:65535,49152", "400:0,0"}));
    // Half strength halves the buzz as well.
    EXPECT_EQ(sends({{0, 0, 0}}, {50, 60, 0}, 0, state), (Sends{"0:32767,24576"}));
}

TEST(RumbleShaping, SendDurations) {
    RumbleState state;
    state.request_low = 1000;
    EXPECT_EQ(shape_rumble(state, {100, 0, 50}, true, 0).duration_ms, 300u);
    state.request_low = 2000;
    EXPECT_EQ(shape_rumble(state, {100, 0, 900}, true, 10).duration_ms, 1000u);
    state.request_low = 0;
    EXPECT_EQ(shape_rumble(state, {100, 0, 0}, true, 20).duration_ms, 0u);
}

}  // namespace
