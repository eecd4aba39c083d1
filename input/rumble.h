// rumble: the shaping that makes the game's short, faint pulses felt. Per player: the floor raises
// weak requests, the strength scales them, a pulse lasts at least the minimum duration, and what is
// playing is resent at most every 100 ms. A plain function of the player's state, the settings and
// a clock value; the caller does the sending.
#pragma once

#include <cstdint>

namespace app {

inline constexpr uint64_t kRumbleResendMs = 100;
inline constexpr uint64_t kTestBuzzMs = 400;
inline constexpr uint64_t kConnectBuzzMs = 250;
inline constexpr uint16_t kTestBuzzLow = 65535;
inline constexpr uint16_t kTestBuzzHigh = 0xC000;

struct RumbleSettings {
    int strength = 100;  // percent
    int floor = 60;      // percent
    int min_ms = 200;
};

// One player's motors.
struct RumbleState {
    uint16_t request_low = 0, request_high = 0;  // what the game asks for
    uint16_t sent_low = 0, sent_high = 0;        // what was last sent
    uint64_t last_send_ms = 0;
    uint64_t pulse_end_ms = 0;
    uint64_t test_until_ms = 0;  // a test or connect buzz runs until then
};

// What to send now, if anything. Non-zero speeds play for `duration_ms`; 0, 0 stops.
struct RumbleSend {
    bool send = false;
    uint16_t low = 0, high = 0;
    uint32_t duration_ms = 0;
};

// Decides this poll's send and records it in `state` as sent. `input_counts` is false while the
// launcher has no focus (and the focus is not ignored).
RumbleSend shape_rumble(RumbleState& state, const RumbleSettings& settings, bool input_counts, uint64_t now_ms);

}  // namespace app
