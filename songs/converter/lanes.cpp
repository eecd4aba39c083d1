#include "songs/converter/lanes.h"

#include <emmintrin.h>
#include <algorithm>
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

ShelfTerms shelf_terms(double frequency, double gain_db) {
    const double A = std::pow(10.0, gain_db / 40.0);
    const double w0 = 2.0 * kPi * frequency / kRate;
    const double alpha = std::sin(w0) / 1.414;
    return {A, std::cos(w0), 2.0 * std::sqrt(A) * alpha};
}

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

int16_t soft_limit(double y) {
    double x = std::fabs(y) / 32768.0;
    if (x > 0.8) x = 0.8 + 0.2 * std::tanh((x - 0.8) / 0.2);
    const double out = x * 32767.0;
    return int16_t(y < 0 ? -out : out);
}

namespace {

typedef double Pair __attribute__((vector_size(16)));  // one sample of each channel
typedef int32_t PairInt __attribute__((vector_size(8)));

// The limiter on both channels at once, the same arithmetic as soft_limit; the rare sample past
// the knee takes soft_limit itself.
void limit_pair(Pair y, int16_t& a, int16_t& b) {
    const Pair magnitude = y < 0 ? -y : y;
    const Pair x = magnitude / 32768.0;
    if (x[0] > 0.8 || x[1] > 0.8) {
        a = soft_limit(y[0]);
        b = soft_limit(y[1]);
        return;
    }
    const Pair out = x * 32767.0;
    const PairInt t = __builtin_convertvector(y < 0 ? -out : out, PairInt);
    a = int16_t(t[0]);
    b = int16_t(t[1]);
}

// Interleaved 16-bit frames (left, right, left, ...) to doubles, four samples at a time.
void widen_interleaved(const int16_t* in, Pair* out, uint32_t frames) {
    double* d = reinterpret_cast<double*>(out);
    const uint32_t samples = 2 * frames;
    uint32_t k = 0;
    for (; k + 4 <= samples; k += 4) {
        const __m128i four = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + k));
        const __m128i wide = _mm_srai_epi32(_mm_unpacklo_epi16(four, four), 16);
        _mm_storeu_pd(d + k, _mm_cvtepi32_pd(wide));
        _mm_storeu_pd(d + k + 2, _mm_cvtepi32_pd(_mm_shuffle_epi32(wide, 0xEE)));
    }
    for (; k < samples; k++) d[k] = in[k];
}

// limit_pair over a chunk, two frames at a time: the same arithmetic (|y| / 32768 is |y| times
// 2^-15 exactly, and out with y's sign is -out for negative y), and soft_limit itself for any two
// frames with a sample past the knee.
void limit_chunk(const Pair* y, uint32_t frames, int16_t* out0, int16_t* out1) {
    const __m128d sign = _mm_set1_pd(-0.0), scale = _mm_set1_pd(1.0 / 32768.0), knee = _mm_set1_pd(0.8),
                  full = _mm_set1_pd(32767.0);
    uint32_t j = 0;
    for (; j + 2 <= frames; j += 2) {
        const __m128d a = __m128d(y[j]), b = __m128d(y[j + 1]);
        const __m128d xa = _mm_mul_pd(_mm_andnot_pd(sign, a), scale), xb = _mm_mul_pd(_mm_andnot_pd(sign, b), scale);
        if (_mm_movemask_pd(_mm_or_pd(_mm_cmpgt_pd(xa, knee), _mm_cmpgt_pd(xb, knee)))) {
            limit_pair(y[j], out0[j], out1[j]);
            limit_pair(y[j + 1], out0[j + 1], out1[j + 1]);
            continue;
        }
        const __m128i ia = _mm_cvttpd_epi32(_mm_or_pd(_mm_mul_pd(xa, full), _mm_and_pd(sign, a)));
        const __m128i ib = _mm_cvttpd_epi32(_mm_or_pd(_mm_mul_pd(xb, full), _mm_and_pd(sign, b)));
        const __m128i both = _mm_unpacklo_epi64(ia, ib);  // left j, right j, left j + 1, right j + 1
        int16_t four[8];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(four), _mm_packs_epi32(both, both));
        out0[j] = four[0];
        out1[j] = four[1];
        out0[j + 1] = four[2];
        out1[j + 1] = four[3];
    }
    for (; j < frames; j++) limit_pair(y[j], out0[j], out1[j]);
}

}  // namespace

// Filters in chunks, in three passes: the samples to doubles, the two sections sample after
// sample, then the limiter. Only the middle pass has a chain from one sample to the next; apart,
// the other two run at full speed instead of crowding it.
void filter_lane(LaneFilter& f, const int16_t* in0, const int16_t* in1, ptrdiff_t stride, int16_t* out0, int16_t* out1,
                 uint32_t count) {
    if (!f.filtered) {
        for (uint32_t j = 0; j < count; j++) {
            out0[j] = in0[j * stride];
            if (out1) out1[j] = in1[j * stride];
        }
        return;
    }
    Pair z[2][2];
    for (int i = 0; i < 2; i++) {
        for (int k = 0; k < 2; k++) z[i][k] = Pair{f.state[i][k][0], f.state[i][k][1]};
    }
    const Biquad q0 = f.sections[0], q1 = f.sections[1];
    const double gain = f.gain;
    constexpr uint32_t kChunk = 512;
    Pair y[kChunk];
    int16_t spare[kChunk];
    for (uint32_t done = 0; done < count; done += kChunk) {
        const uint32_t n = std::min(kChunk, count - done);
        const int16_t* a = in0 + ptrdiff_t(done) * stride;
        const int16_t* b = in1 + ptrdiff_t(done) * stride;
        if (stride == 2 && b == a + 1) {
            widen_interleaved(a, y, n);
        } else {
            for (uint32_t j = 0; j < n; j++) y[j] = Pair{double(a[j * stride]), double(b[j * stride])};
        }
        for (uint32_t j = 0; j < n; j++) {
            Pair v = y[j];
            Pair w = q0.b0 * v + z[0][0];
            z[0][0] = q0.b1 * v - q0.a1 * w + z[0][1];
            z[0][1] = q0.b2 * v - q0.a2 * w;
            v = w;
            w = q1.b0 * v + z[1][0];
            z[1][0] = q1.b1 * v - q1.a1 * w + z[1][1];
            z[1][1] = q1.b2 * v - q1.a2 * w;
            y[j] = w * gain;
        }
        int16_t* right = out1 ? out1 + done : spare;
        limit_chunk(y, n, out0 + done, right);
    }
    for (int i = 0; i < 2; i++) {
        for (int k = 0; k < 2; k++) {
            f.state[i][k][0] = z[i][k][0];
            f.state[i][k][1] = z[i][k][1];
        }
    }
}

LaneFilter make_lane_filter(unsigned lane) {
    LaneFilter c;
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
