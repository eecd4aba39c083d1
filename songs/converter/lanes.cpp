// Nothing here is fused into a multiply-add, even where the compiler targets a processor with
// one: the bank's portable instance must round exactly as its vector instances do.
#if defined(__clang__)
#pragma STDC FP_CONTRACT OFF
#else
#pragma GCC optimize("fp-contract=off")
#endif

#include "songs/converter/lanes.h"

#include "songs/converter/lane_bank_kernel.h"

#include <cmath>

namespace app {

namespace {

constexpr double kRate = 44100.0;
constexpr double kPi = 3.14159265358979323846;

constexpr Biquad kLowPassMuffled = {0.006507031862528245, 0.01301406372505649, 0.006507031862528245,
                                    -1.7591684139365877, 0.7851965413867006};
constexpr Biquad kLowPassHeavy = {0.21319418797049947, 0.42638837594099893, 0.21319418797049947, -0.339130491426661,
                                  0.1919072433086589};

struct ShelfTerms {
    double A, cosw, root_alpha;  // root_alpha = 2 sqrt(A) alpha
};

// A is 10^(gain/40), so +6 dB gives about 1.41. w0 is the corner frequency in radians per sample
// at 44100 Hz, so 150 Hz gives about 0.0214. Alpha is sin(w0) / 1.414.
ShelfTerms shelf_terms(double frequency, double gain_db) {
    const double A = std::pow(10.0, gain_db / 40.0);
    const double w0 = 2.0 * kPi * frequency / kRate;
    const double alpha = std::sin(w0) / 1.414;
    return {A, std::cos(w0), 2.0 * std::sqrt(A) * alpha};
}

// Every term is divided by a0 so that the kernel's recursion can leave a0 out. a0 itself is not
// kept.
Biquad normalised(double b0, double b1, double b2, double a0, double a1, double a2) {
    return {b0 / a0, b1 / a0, b2 / a0, a1 / a0, a2 / a0};
}

}  // namespace

Biquad low_shelf(double frequency, double gain_db) {
    const auto [A, c, ra] = shelf_terms(frequency, gain_db);
    return normalised(A * ((A + 1) - (A - 1) * c + ra), 2 * A * ((A - 1) - (A + 1) * c),
                      A * ((A + 1) - (A - 1) * c - ra), (A + 1) + (A - 1) * c + ra, -2 * ((A - 1) + (A + 1) * c),
                      (A + 1) + (A - 1) * c - ra);
}

Biquad high_shelf(double frequency, double gain_db) {
    const auto [A, c, ra] = shelf_terms(frequency, gain_db);
    return normalised(A * ((A + 1) + (A - 1) * c + ra), -2 * A * ((A - 1) + (A + 1) * c),
                      A * ((A + 1) + (A - 1) * c - ra), (A + 1) - (A - 1) * c + ra, 2 * ((A - 1) - (A + 1) * c),
                      (A + 1) - (A - 1) * c - ra);
}

// Below the knee x passes unchanged: y = -16384 gives x = 0.5 and out = 16383.5, which comes back
// as -16383 after truncation. Above the knee, tanh keeps x under 1, so out stays below 32767 and
// fits int16_t. The kernel repeats the below-knee arithmetic inline, so a change here must be made
// there as well.
int16_t soft_limit(double y) {
    double x = std::fabs(y) / 32768.0;
    if (x > 0.8) x = 0.8 + 0.2 * std::tanh((x - 0.8) / 0.2);
    const double out = x * 32767.0;
    return int16_t(y < 0 ? -out : out);
}

namespace lanes_detail {

void filter_bank_avx2(LaneBank& bank, const int16_t* in0, const int16_t* in1, ptrdiff_t stride, int16_t* const* out,
                      uint32_t count);
void filter_bank_avx512(LaneBank& bank, const int16_t* in0, const int16_t* in1, ptrdiff_t stride, int16_t* const* out,
                        uint32_t count);

namespace {
// This type lives in this file's anonymous namespace, so the portable kernel instance is a
// function of its own, apart from the AVX2 and AVX-512 instances.
struct Portable {};
}  // namespace

}  // namespace lanes_detail

namespace {

bool has_avx512f() {
    // __builtin_cpu_init is called before the query so the answer holds even when this runs during
    // static initialisation.
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f");
}

bool has_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

// Puts a lane's filter, and its state, into bank lane `at`.
void put_filter(LaneBank& bank, int at, const LaneFilter& f) {
    for (int c = 0; c < 2; c++) {
        // Bank lane `at` takes slots 2at and 2at + 1, one per channel. Lane at = 2 fills slots 4
        // and 5 with the same coefficients and gain, but each slot gets its own channel's state.
        const int slot = 2 * at + c;
        for (int i = 0; i < 2; i++) {
            const Biquad& q = f.sections[i];
            const double terms[5] = {q.b0, q.b1, q.b2, q.a1, q.a2};
            for (int k = 0; k < 5; k++) bank.coefficients[i][k][slot] = terms[k];
            for (int k = 0; k < 2; k++) bank.state[i][k][slot] = f.state[i][k][c];
        }
        bank.gain[slot] = f.gain;
    }
}

}  // namespace

LaneBank make_lane_bank() {
    LaneBank bank;
    // Lane 1 goes to bank lane 0 and lane 3 to bank lane 2. Bank lane 3 keeps zero coefficients
    // and gain, so slots 6 and 7 compute silence.
    for (unsigned lane = 1; lane < kInteractiveLanes; lane++) put_filter(bank, int(lane) - 1, make_lane_filter(lane));
    return bank;
}

void filter_bank(LaneBank& bank, const int16_t* in0, const int16_t* in1, ptrdiff_t stride, int16_t* const* out,
                 uint32_t count, BankCode code) {
    // These are statics, so the processor is queried only once, on the first call. Portable always
    // runs the portable instance. Avx2 and Fastest fall back to it only when there is no AVX2.
    static const bool avx512 = has_avx512f(), avx2 = has_avx2();
    if (code == BankCode::Fastest && avx512) {
        lanes_detail::filter_bank_avx512(bank, in0, in1, stride, out, count);
    } else if (code != BankCode::Portable && avx2) {
        lanes_detail::filter_bank_avx2(bank, in0, in1, stride, out, count);
    } else {
        lanes_detail::filter_bank_kernel<lanes_detail::Portable>(bank, in0, in1, stride, out, count);
    }
}

// One lane through bank lane 0; the bank's other slots stay silent.
void filter_lane(LaneFilter& f, const int16_t* in0, const int16_t* in1, ptrdiff_t stride, int16_t* out0, int16_t* out1,
                 uint32_t count) {
    // An unfiltered lane copies the strided input straight to contiguous output and leaves its
    // state as it was.
    if (!f.filtered) {
        for (uint32_t j = 0; j < count; j++) {
            out0[j] = in0[j * stride];
            if (out1) out1[j] = in1[j * stride];
        }
        return;
    }
    LaneBank bank;
    put_filter(bank, 0, f);
    // Entries 2 to 7 are value-initialised to null, so the kernel writes only slots 0 and 1. When
    // out1 is null it writes only slot 0.
    int16_t* const out[kBankSlots] = {out0, out1};
    filter_bank(bank, in0, in1, stride, out, count);
    // Bank lane 0 holds slots 0 and 1, which match the channel index, so the state copies back one
    // to one. The next call continues from that state.
    for (int i = 0; i < 2; i++) {
        for (int k = 0; k < 2; k++) {
            for (int c = 0; c < 2; c++) f.state[i][k][c] = bank.state[i][k][c];
        }
    }
}

LaneFilter make_lane_filter(unsigned lane) {
    LaneFilter c;
    // Any lane other than 1 to 3, lane 0 included, keeps the default: unfiltered, with gain 1.
    switch (lane) {
    case 1:
        c.sections[0] = c.sections[1] = kLowPassMuffled;
        c.filtered = true;
        c.gain = 1.1;
        break;
    case 2:
        c.sections[0] = low_shelf(150.0, 6.0);
        c.sections[1] = kLowPassHeavy;
        c.filtered = true;
        c.gain = 0.9;
        break;
    case 3:
        c.sections[0] = high_shelf(3500.0, 4.0);
        c.sections[1] = low_shelf(90.0, 2.0);
        c.filtered = true;
        c.gain = 0.95;
        break;
    default: break;
    }
    return c;
}

}  // namespace app
