/*
 * Turns one player's requested motor speeds into at most one send per poll. Weak non-zero requests
 * are raised to the floor, a running test buzz replaces them, and the strength scales the result.
 * A change of speeds is sent at once and starts a pulse of min_ms. While speeds stay the same, or
 * drop to zero before the pulse ends, they are resent every kRumbleResendMs; a single stop follows
 * once the pulse is over.
 */
#include "input/rumble.h"

#include <algorithm>

namespace app {

namespace {

constexpr uint32_t kShortestPlayMs = 300;

bool playing(const RumbleState& s) { return s.sent_low != 0 || s.sent_high != 0; }

uint16_t raise_to_floor(uint16_t request, uint32_t floor) {
    return request != 0 && request < floor ? uint16_t(floor) : request;
}

uint16_t scale(uint16_t speed, int strength) {
    return uint16_t(std::min<uint32_t>(65535, uint32_t(strength) * speed / 100));
}

RumbleSend send(RumbleState& s, uint16_t low, uint16_t high, const RumbleSettings& settings, uint64_t now_ms) {
    s.sent_low = low;
    s.sent_high = high;
    s.last_send_ms = now_ms;
    const bool stop = low == 0 && high == 0;
    // Each play lasts min_ms plus 100 ms, but never under 300 ms: the default 200 gives 300, and
    // 500 gives 600. A stop carries 0.
    const uint32_t duration =
        stop ? 0 : std::max<uint32_t>(kShortestPlayMs, uint32_t(std::max(settings.min_ms, 0)) + 100);
    return RumbleSend{true, low, high, duration};
}

bool resend_due(const RumbleState& s, uint64_t now_ms) { return now_ms >= s.last_send_ms + kRumbleResendMs; }

}  // namespace

RumbleSend shape_rumble(RumbleState& s, const RumbleSettings& settings, bool input_counts, uint64_t now_ms) {
    const int strength = std::clamp(settings.strength, 0, 100);
    if (strength == 0 || !input_counts) return playing(s) ? send(s, 0, 0, settings, now_ms) : RumbleSend{};

    // Floor as a speed: 60 percent gives 60*65535/100 = 39321, so a request of 1000 becomes 39321;
    // strength 50 then scales it to 19660.
    const uint32_t floor = uint32_t(std::clamp(settings.floor, 0, 100)) * 65535 / 100;
    uint16_t low = raise_to_floor(s.request_low, floor);
    uint16_t high = raise_to_floor(s.request_high, floor);
    if (now_ms < s.test_until_ms) {
        low = kTestBuzzLow;
        high = kTestBuzzHigh;
    }
    low = scale(low, strength);
    high = scale(high, strength);

    if (low == 0 && high == 0) {
        if (!playing(s)) return {};
        // A zero request keeps the last speeds playing until the pulse that started them has run
        // its min_ms.
        if (now_ms >= s.pulse_end_ms) return send(s, 0, 0, settings, now_ms);
        return resend_due(s, now_ms) ? send(s, s.sent_low, s.sent_high, settings, now_ms) : RumbleSend{};
    }
    if (low != s.sent_low || high != s.sent_high) {
        s.pulse_end_ms = now_ms + uint64_t(std::max(settings.min_ms, 0));
        return send(s, low, high, settings, now_ms);
    }
    return resend_due(s, now_ms) ? send(s, low, high, settings, now_ms) : RumbleSend{};
}

}  // namespace app
