/*
 * Encodes ADPCM frames by handing every channel that is not silent to one of three searches for
 * its best filter and shift, then packing each choice into 15 bytes. encode_frames chooses between
 * the AVX-512 search over all channels at once and the AVX2 or portable searches in pairs; the
 * processor checks run once and are cached in function-local statics. write_frame carries the
 * chosen decoded history and shift into the channel, so each channel's frames must be encoded in
 * order.
 */
#include "songs/converter/adpcm.h"

#include "songs/converter/adpcm_search.h"

#include <emmintrin.h>
#include <initializer_list>

namespace app {

namespace {

using namespace adpcm_detail;

// Eight lanes as a plain array; the compiler vectorises what the baseline instruction set allows.
struct PortableOps {
    // Stands in for a vector register with the same operations Avx2Ops gives, so search_frames
    // runs unchanged on either.
    struct Vec {
        int32_t v[kLanes];
    };

    template <class F>
    static Vec map(F f) {
        Vec r;
        for (int i = 0; i < kLanes; i++) r.v[i] = f(i);
        return r;
    }
    static Vec load(const int32_t* p) {
        return map([&](int i) { return p[i]; });
    }
    static void store(int32_t* p, Vec a) {
        for (int i = 0; i < kLanes; i++) p[i] = a.v[i];
    }
    static Vec set1(int32_t x) {
        return map([&](int) { return x; });
    }
    static Vec add(Vec a, Vec b) {
        // Adding through unsigned wraps like the vector instruction instead of overflowing signed
        // ints.
        return map([&](int i) { return int32_t(uint32_t(a.v[i]) + uint32_t(b.v[i])); });
    }
    static Vec sub(Vec a, Vec b) {
        return map([&](int i) { return int32_t(uint32_t(a.v[i]) - uint32_t(b.v[i])); });
    }
    static Vec min(Vec a, Vec b) {
        return map([&](int i) { return a.v[i] < b.v[i] ? a.v[i] : b.v[i]; });
    }
    static Vec max(Vec a, Vec b) {
        return map([&](int i) { return a.v[i] > b.v[i] ? a.v[i] : b.v[i]; });
    }
    static Vec min_u32(Vec a, Vec b) {
        return map([&](int i) { return uint32_t(a.v[i]) < uint32_t(b.v[i]) ? a.v[i] : b.v[i]; });
    }
    static Vec mullo(Vec a, Vec b) {
        return map([&](int i) { return int32_t(uint32_t(a.v[i]) * uint32_t(b.v[i])); });
    }
    // Per lane, multiplies the low 16-bit halves and the high halves as signed values and sums
    // both products, as _mm256_madd_epi16 does.
    static Vec madd16(Vec a, Vec b) {
        return map([&](int i) {
            return int32_t(int16_t(a.v[i])) * int16_t(b.v[i]) + int32_t(int16_t(a.v[i] >> 16)) * int16_t(b.v[i] >> 16);
        });
    }
    static Vec bit_and(Vec a, Vec b) {
        return map([&](int i) { return a.v[i] & b.v[i]; });
    }
    static Vec shift_right8(Vec a) {
        return map([&](int i) { return a.v[i] >> 8; });
    }
    // Moves the newer sample into the high half and puts the new decoded sample in the low half,
    // dropping the oldest.
    static Vec push_history(Vec h, Vec d) {
        return map([&](int i) { return int32_t(uint32_t(h.v[i]) << 16 | uint16_t(d.v[i])); });
    }
    // True only if every lane errs more than the best, or equally with a later candidate number,
    // so no lane can still win.
    static bool all_beaten(Vec error, Vec candidate, int32_t best_error, int32_t best_candidate) {
        for (int i = 0; i < kLanes; i++) {
            if (error.v[i] < best_error || (error.v[i] == best_error && candidate.v[i] < best_candidate)) return false;
        }
        return true;
    }
};

// Silence after silence always chooses filter 0, shift 0 and zero codes: the first candidate,
// with no error.
bool is_silent(const int16_t* x, const AdpcmChannel& channel) {
    // Nonzero history feeds a nonzero prediction, so zero samples alone are not enough.
    if (channel.h1 != 0 || channel.h2 != 0) return false;
    for (int t = 0; t < kSamples; t++) {
        if (x[t] != 0) return false;
    }
    return true;
}

bool detect_avx2() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}

bool detect_avx512() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vl") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("avx512vnni");
}

bool wide_search_available() {
    // Checked once per process; later calls read the cached answer.
    static const bool available = detect_avx512();
    return available;
}

void write_frame(const FrameChoice& choice, AdpcmChannel& channel, uint8_t* out) {
    // The candidate number is filter × kShifts + shift; with 13 shifts, candidate 27 is filter 2,
    // shift 1, giving byte 0x21.
    const int filter = choice.candidate / kShifts, shift_index = choice.candidate % kShifts;
    out[0] = uint8_t(filter << 4 | shift_index);
    // Two codes to a byte, the earlier in the high nibble: codes 0-15 give bytes 1-8 and codes
    // 12-27 bytes 7-14, each 16-bit word (earlier code low, later high) becoming one byte.
    const __m128i low = _mm_set1_epi16(0x0F);
    for (int from : {0, kSamples - 16}) {
        const __m128i words = _mm_loadu_si128(reinterpret_cast<const __m128i*>(choice.codes + from));
        // Each result is at most 0xFF, so the unsigned-saturating pack keeps every byte unchanged;
        // the overlapping second pass rewrites bytes 7 and 8 with the same values.
        const __m128i bytes =
            _mm_or_si128(_mm_slli_epi16(_mm_and_si128(words, low), 4), _mm_and_si128(_mm_srli_epi16(words, 8), low));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 1 + from / 2), _mm_packus_epi16(bytes, bytes));
    }
    channel.h1 = choice.h1;
    channel.h2 = choice.h2;
    // The next frame's search starts around this shift.
    channel.hint = uint8_t(shift_index);
}

// Encodes one frame of each of `count` channels (up to kAdpcmMaxChannels), searching the ones that
// are not silent together: their chains interleave. The eight-lane and portable searches take them
// two at a time.
void encode_frames(int count, const int16_t* const* x, AdpcmChannel* const* channels, uint8_t* const* out,
                   AdpcmSearch search) {
    FrameInput inputs[kAdpcmMaxChannels];
    int searched[kAdpcmMaxChannels];
    int n = 0;
    // searched lists channel indices in ascending order, which the writing loop below relies on to
    // match them to `found`.
    for (int c = 0; c < count; c++) {
        if (is_silent(x[c], *channels[c])) continue;
        inputs[n] = {x[c], channels[c]->h1, channels[c]->h2, channels[c]->hint};
        searched[n++] = c;
    }
    FrameChoice found[kAdpcmMaxChannels];
    // The AVX-512 search takes every searched channel in one call; with none, nothing is searched.
    if (search == AdpcmSearch::Fastest && wide_search_available()) {
        if (n > 0) search_frames_avx512(inputs, found, n);
    } else {
        // AdpcmSearch::Avx2 falls back to the portable search on processors without AVX2.
        const bool vector = search != AdpcmSearch::Portable && adpcm_vector_search_available();
        for (int k = 0; k < n; k += 2) {
            // With an odd count the last channel is searched alone: 5 channels go as 2, 2, 1.
            const int pair = n - k >= 2 ? 2 : 1;
            if (vector) {
                search_frames_avx2(inputs + k, found + k, pair);
            } else if (pair == 2) {
                search_frames<PortableOps, 2>(inputs + k, found + k);
            } else {
                search_frames<PortableOps, 1>(inputs + k, found + k);
            }
        }
    }
    static constexpr FrameChoice kSilence{};  // filter 0, shift 0, zero codes
    for (int c = 0, k = 0; c < count; c++) {
        const bool was_searched = k < n && searched[k] == c;
        // A silent channel gets the all-zero choice, which also leaves its history at zero and its
        // hint at 0.
        write_frame(was_searched ? found[k++] : kSilence, *channels[c], out[c]);
    }
}

}  // namespace

bool adpcm_vector_search_available() {
    static const bool available = detect_avx2();
    return available;
}

const char* adpcm_fastest_search() {
    // Follows the same preference order as encode_frames for AdpcmSearch::Fastest.
    return wide_search_available() ? "AVX-512" : adpcm_vector_search_available() ? "AVX2" : "portable";
}

void adpcm_encode_frames(int count, const int16_t* const* samples, AdpcmChannel* const* channels, uint8_t* const* out,
                         AdpcmSearch search) {
    encode_frames(count, samples, channels, out, search);
}

void adpcm_encode_frame(const int16_t* samples, AdpcmChannel& channel, uint8_t* out, AdpcmSearch search) {
    AdpcmChannel* channels[1] = {&channel};
    // A single channel goes through the same path, with arrays of one.
    encode_frames(1, &samples, channels, &out, search);
}

void adpcm_encode_frame_pair(const int16_t* left, const int16_t* right, AdpcmChannel& left_channel,
                             AdpcmChannel& right_channel, uint8_t* left_out, uint8_t* right_out, AdpcmSearch search) {
    const int16_t* x[2] = {left, right};
    AdpcmChannel* channels[2] = {&left_channel, &right_channel};
    uint8_t* out[2] = {left_out, right_out};
    encode_frames(2, x, channels, out, search);
}

}  // namespace app
