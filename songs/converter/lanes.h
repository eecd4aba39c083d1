// lanes: the four versions of an interactive song the game switches between during a fight.
// Lane 0 is the song itself; lanes 1 to 3 pass it through biquad sections (transposed direct
// form, one state per channel), a gain and a soft limiter.
//   lane 1  two identical low-pass sections, gain 1.1 (muffled)
//   lane 2  low shelf 150 Hz +6 dB, a low-pass section, gain 0.9 (heavy)
//   lane 3  high shelf 3500 Hz +4 dB, low shelf 90 Hz +2 dB, gain 0.95 (bright)
#pragma once

#include <cstddef>
#include <cstdint>

namespace app {

constexpr unsigned kInteractiveLanes = 4;

struct Biquad {
    double b0, b1, b2, a1, a2;  // normalised so that a0 = 1
};

// The standard shelving designs at 44100 Hz with A = 10^(gain/40) and alpha = sin(w0) / 1.414.
Biquad low_shelf(double frequency, double gain_db);
Biquad high_shelf(double frequency, double gain_db);

// Scales |y| / 32768 above 0.8 smoothly towards 1 and returns the sample, truncated.
int16_t soft_limit(double y);

// Filters for up to four lanes and both channels, run together: slot 2 x lane + channel holds one
// channel of one filter, each slot its own sections, gain and state. They share vector
// instructions, so four lanes cost about what one costs alone. A slot with zero coefficients
// stays silent.
constexpr int kBankLanes = 4;
constexpr int kBankSlots = 2 * kBankLanes;

struct LaneBank {
    alignas(64) double coefficients[2][5][kBankSlots] = {};  // [section][b0, b1, b2, a1, a2][slot]
    alignas(64) double gain[kBankSlots] = {};
    alignas(64) double state[2][2][kBankSlots] = {};  // [section][z1, z2][slot]
};

// One lane's filter for two channels, each with its own state.
struct LaneFilter {
    bool filtered = false;  // lane 0 passes through untouched
    Biquad sections[2] = {};
    double gain = 1.0;
    double state[2][2][2] = {};  // [section][z1, z2][channel]
};

// A fresh filter for lane 0 to 3.
LaneFilter make_lane_filter(unsigned lane);

// The filtered lanes 1 to 3 in bank lanes 0 to 2, fresh.
LaneBank make_lane_bank();

// Which code filters the bank: the fastest this processor has (AVX-512, else AVX2), AVX2 where
// there is AVX2, or the one without vector extensions beyond the baseline. All give the same
// samples.
enum class BankCode { Fastest, Avx2, Portable };

// Filters `count` samples of two channels, read every `stride` samples from in0 and in1, through
// every slot of the bank: slot 2k + c reads channel c and writes to out[2k + c] when that is not
// null. With `out` null the bank only advances its state.
void filter_bank(LaneBank& bank, const int16_t* in0, const int16_t* in1, ptrdiff_t stride, int16_t* const* out,
                 uint32_t count, BankCode code = BankCode::Fastest);

// Filters `count` samples of two channels, read every `stride` samples from in0 and in1; out1 may
// be null when only one channel is wanted.
void filter_lane(LaneFilter& filter, const int16_t* in0, const int16_t* in1, ptrdiff_t stride, int16_t* out0,
                 int16_t* out1, uint32_t count);

}  // namespace app
