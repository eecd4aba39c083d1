// The ADPCM search for processors with 512-bit vectors: sixteen candidates to a vector, so the 52
// candidates of a frame fit in four vectors, and the same branch and bound as adpcm_search.h runs
// on half as many vectors.
//
// A vector holds four shifts, all four filters of each (lane = 4 x slot + filter). The vectors
// are laid out around the hint rather than fixed: the first holds the four shifts from hint - 1 to
// hint + 2 (moved inward at the ends of the range), which hold the winner nearly every time. The
// other nine shifts follow in order of their distance from the first four, four to a vector, so
// the nearest are in the second vector and the farthest one, alone with padding, in the fourth.
// The first vectors run to the end and give the bound; the bound then drops the others, usually
// after two samples. A vector's chain from one sample to the next is long, so up to eight frames
// (the channels of the lanes of an interactive song) are searched side by side. With four frames
// or more, the first vector alone gives the bound: the frames' chains keep the processor busy,
// and the first vector holds the winner all but about one time in two hundred. With fewer, the
// first two vectors run to the end, the second in the first one's shadow at little cost.
//
// The history is packed the other way round from the eight-lane search (h2 low, h1 high, and the
// coefficients to match), so that one double shift pushes a decoded sample into it.
//
// Everything below the target pragma is either an intrinsic or lives in this file's anonymous
// namespace, so no AVX-512 code can stand in for a function other files call on other processors.
#include <immintrin.h>
#include <array>
#include <cstdint>
#include <initializer_list>
#include <utility>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx512vnni"))), \
                             apply_to = function)
#else
#pragma GCC target("avx512f,avx512bw,avx512vl,avx512vbmi2,avx512vnni")
// GCC 12 warns about the undefined vectors its own AVX-512 headers start from.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"
#endif

#include "songs/converter/adpcm_search.h"

namespace app::adpcm_detail {

namespace {

constexpr int kWide = 16;
constexpr int kSlots = kWide / kFilters;                   // shifts to a vector
constexpr int kVectors = (kShifts + kSlots - 1) / kSlots;  // 4
constexpr int kWindowStarts = kShifts - kSlots + 1;        // where the first vector's shifts start
constexpr int kMaxFrames = 8;                              // searched together

// How many vectors of each frame run to the end before any is dropped. One frame's vector
// depends on its previous sample, so one vector a frame leaves the processor waiting unless
// four frames run side by side; fewer frames run two vectors each, the second in the
// first one's shadow.
constexpr int bound_vectors(int frames) { return frames >= 4 ? 1 : 2; }
constexpr int kMaxSlots = kMaxFrames * (kVectors - 1);
static_assert(kMaxSlots <= 32, "the running vectors are a 32-bit mask");

struct alignas(64) WideTable {
    int32_t coefficients[kWide];  // c2 in the low 16 bits, c1 in the high 16 bits
    int32_t half[kWide];
    int32_t mask[kWide];
    int32_t low[kWide];
    int32_t high[kWide];
    int32_t candidate[kWide];
    int32_t start_error[kWide];
    int32_t shift_index[kWide];
};

// `shifts[slot]` is a shift index, or -1 for padding.
constexpr WideTable make_wide(const int (&shifts)[kSlots]) {
    WideTable t{};
    for (int lane = 0; lane < kWide; lane++) {
        const int f = lane % kFilters, given = shifts[lane / kFilters];
        const bool pad = given < 0;
        const int i = pad ? kShifts - 1 : given;
        t.coefficients[lane] = coefficient_pair(kCoefficients[f][1], kCoefficients[f][0]);
        set_lane(t, lane, lane_constants(f, i, pad));
        t.shift_index[lane] = i;
    }
    return t;
}

// The four vectors for a first vector starting at shift `start`.
struct WidePlan {
    WideTable vectors[kVectors];
};

constexpr WidePlan make_plan(int start) {
    int rest[kShifts] = {};
    int n = 0;
    for (int d = 1; d < kShifts; d++) {
        if (start - d >= 0) rest[n++] = start - d;
        if (start + kSlots - 1 + d < kShifts) rest[n++] = start + kSlots - 1 + d;
    }
    WidePlan plan{};
    const int first[kSlots] = {start, start + 1, start + 2, start + 3};
    plan.vectors[0] = make_wide(first);
    for (int v = 1; v < kVectors; v++) {
        int shifts[kSlots] = {};
        for (int slot = 0; slot < kSlots; slot++) {
            const int k = (v - 1) * kSlots + slot;
            shifts[slot] = k < n ? rest[k] : -1;
        }
        plan.vectors[v] = make_wide(shifts);
    }
    return plan;
}

template <int... I>
constexpr auto make_plans(std::integer_sequence<int, I...>) {
    return std::array<WidePlan, sizeof...(I)>{make_plan(I)...};
}

constexpr auto kPlans = make_plans(std::make_integer_sequence<int, kWindowStarts>());

inline __m512i load(const int32_t* p) { return _mm512_load_si512(p); }

struct WideState {
    __m512i history, error;
};

// One frame's working memory: its samples, each vector's scaled codes, and the best so far.
struct FrameWork {
    alignas(64) int32_t scaled[kVectors][kSamples][kWide];
    alignas(64) int32_t final_history[kVectors][kWide];
    int32_t x[kSamples], x256[kSamples];
    const WidePlan* plan;
    __m512i start_history;
    int32_t best_error = kErrorCap + 1, best_candidate = kPaddingCandidate;
    int best_vector = 0, best_lane = 0;
};

// Advances one vector by one sample; see step_group in adpcm_search.h. Two things differ:
//  - Since n * 2^s is a multiple of 256, (n * 2^s + p) >> 8 is computed as it stands.
//  - The squared error is added by a saturating 16-bit dot product, of the difference saturated
//    to 16 bits (zero in the high half of each lane). That keeps every error exact up to
//    2^31 - 1, where it stays. A difference beyond 16 bits squares to at least 32767^2, more than
//    the winner can ever err in a whole frame (28 x 4095^2), so such a candidate can neither win
//    nor tie, as with the capped errors of the eight-lane search.
inline void step(WideState& s, const WideTable& t, __m512i x, __m512i x256, int32_t* scaled_code) {
    const __m512i prediction = _mm512_madd_epi16(s.history, load(t.coefficients));
    __m512i scaled = _mm512_and_si512(_mm512_sub_epi32(_mm512_add_epi32(x256, load(t.half)), prediction), load(t.mask));
    scaled = _mm512_min_epi32(_mm512_max_epi32(scaled, load(t.low)), load(t.high));
    _mm512_store_si512(scaled_code, scaled);
    __m512i decoded = _mm512_srai_epi32(_mm512_add_epi32(scaled, prediction), 8);
    decoded = _mm512_min_epi32(_mm512_max_epi32(decoded, _mm512_set1_epi32(-32768)), _mm512_set1_epi32(32767));
    s.history = _mm512_shldi_epi32(decoded, s.history, 16);
    const __m512i diff = _mm512_maskz_subs_epi16(0x55555555, decoded, x);
    s.error = _mm512_dpwssds_epi32(s.error, diff, diff);
}

// A vector of one frame, scheduled in a pass.
struct Slot {
    FrameWork* frame;
    int vector;
};

template <int N>
inline void run_fixed(WideState* states, const Slot* slots, int from, int to) {
    WideState s[N];
    const WideTable* table[N];
    for (int k = 0; k < N; k++) {
        s[k] = states[k];
        table[k] = &slots[k].frame->plan->vectors[slots[k].vector];
    }
    for (int t = from; t < to; t++) {
#pragma GCC unroll 8
        for (int k = 0; k < N; k++) {
            FrameWork& f = *slots[k].frame;
            step(s[k], *table[k], _mm512_set1_epi32(f.x[t]), _mm512_set1_epi32(f.x256[t]),
                 f.scaled[slots[k].vector][t]);
        }
    }
    for (int k = 0; k < N; k++) states[k] = s[k];
}

template <int N = 1>
inline void run_slots(WideState* states, const Slot* slots, int count, int from, int to) {
    if constexpr (N < kMaxSlots) {
        if (count > N) return run_slots<N + 1>(states, slots, count, from, to);
    }
    if (count == N) run_fixed<N>(states, slots, from, to);
}

inline WideState start_state(const Slot& slot) {
    return {slot.frame->start_history, load(slot.frame->plan->vectors[slot.vector].start_error)};
}

// Lowers the frame's best (error, candidate) to the smallest pair in a finished vector.
inline void take_best(const WideState& s, const Slot& slot) {
    FrameWork& f = *slot.frame;
    const WideTable& t = f.plan->vectors[slot.vector];
    _mm512_store_si512(f.final_history[slot.vector], s.history);
    const int32_t error = int32_t(_mm512_reduce_min_epu32(s.error));
    if (error > f.best_error) return;
    const __mmask16 smallest = _mm512_cmpeq_epi32_mask(s.error, _mm512_set1_epi32(error));
    const __m512i candidates = load(t.candidate);
    const int32_t candidate = _mm512_mask_reduce_min_epi32(smallest, candidates);
    if (error == f.best_error && candidate >= f.best_candidate) return;
    f.best_error = error;
    f.best_candidate = candidate;
    f.best_vector = slot.vector;
    f.best_lane = __builtin_ctz(_mm512_mask_cmpeq_epi32_mask(smallest, candidates, _mm512_set1_epi32(candidate)));
}

// The largest error at which each lane of the vector could still become the frame's first
// smallest: the best error, or one less for a lane with a later candidate number than the best's
// (never below -1: errors are not negative). The best does not change while the last vectors run,
// so a vector is beaten once every lane's error is above its limit.
inline __m512i error_limits(const Slot& slot) {
    const FrameWork& f = *slot.frame;
    const __m512i best = _mm512_set1_epi32(f.best_error);
    const __mmask16 later =
        _mm512_cmpgt_epi32_mask(load(f.plan->vectors[slot.vector].candidate), _mm512_set1_epi32(f.best_candidate));
    return _mm512_mask_sub_epi32(best, later, best, _mm512_set1_epi32(1));
}

template <int C>
void search_wide(const FrameInput* in, FrameChoice* choice) {
    FrameWork work[C];
    WideState states[C * kVectors];
    Slot slots[C * kVectors];
    for (int c = 0; c < C; c++) {
        FrameWork& f = work[c];
        // Samples 0-15 and 12-27, widened.
        for (int from : {0, kSamples - 16}) {
            const __m512i x =
                _mm512_cvtepi16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in[c].x + from)));
            _mm512_storeu_si512(f.x + from, x);
            _mm512_storeu_si512(f.x256 + from, _mm512_slli_epi32(x, 8));
        }
        const int hint = in[c].hint < 0 ? 0 : in[c].hint > kShifts - 1 ? kShifts - 1 : in[c].hint;
        const int start = hint - 1 < 0 ? 0 : hint - 1 > kWindowStarts - 1 ? kWindowStarts - 1 : hint - 1;
        f.plan = &kPlans[start];
        f.start_history = _mm512_set1_epi32(int32_t(uint32_t(uint16_t(in[c].h2)) | uint32_t(uint16_t(in[c].h1)) << 16));
    }
    int count = 0;
    for (int c = 0; c < C; c++) {
        for (int v = 0; v < bound_vectors(C); v++) slots[count++] = {&work[c], v};
    }
    for (int k = 0; k < count; k++) states[k] = start_state(slots[k]);
    run_slots(states, slots, count, 0, kSamples);
    for (int k = 0; k < count; k++) take_best(states[k], slots[k]);

    count = 0;
    for (int c = 0; c < C; c++) {
        for (int v = bound_vectors(C); v < kVectors; v++) slots[count++] = {&work[c], v};
    }
    __m512i limits[C * kVectors];
    for (int k = 0; k < count; k++) {
        states[k] = start_state(slots[k]);
        limits[k] = error_limits(slots[k]);
    }
    int t = 0;
    for (int i = 0; t < kSamples && count > 0; t = kPruneAt[i++]) {
        run_slots(states, slots, count, t, kPruneAt[i]);
        // Which vectors still run, found without a branch for each: whether one is beaten is as
        // good as random.
        uint32_t running = 0;
        for (int k = 0; k < count; k++) {
            running |= uint32_t(_mm512_cmple_epi32_mask(states[k].error, limits[k]) != 0) << k;
        }
        int alive = 0;
        for (; running != 0; running &= running - 1) {
            const int k = __builtin_ctz(running);
            states[alive] = states[k];
            slots[alive] = slots[k];
            limits[alive++] = limits[k];
        }
        count = alive;
    }
    for (int k = 0; k < count; k++) take_best(states[k], slots[k]);

    for (int c = 0; c < C; c++) {
        const FrameWork& f = work[c];
        const int s = 20 - f.plan->vectors[f.best_vector].shift_index[f.best_lane];
        choice[c].candidate = f.best_candidate;
        // The winner's column of scaled codes, samples 0-15 and 12-27, shifted down to codes.
        const __m128i shift = _mm_cvtsi32_si128(s);
        const int32_t* column = &f.scaled[f.best_vector][0][f.best_lane];
        const __m512i rows =
            _mm512_setr_epi32(0, kWide, 2 * kWide, 3 * kWide, 4 * kWide, 5 * kWide, 6 * kWide, 7 * kWide, 8 * kWide,
                              9 * kWide, 10 * kWide, 11 * kWide, 12 * kWide, 13 * kWide, 14 * kWide, 15 * kWide);
        const __m512i first = _mm512_i32gather_epi32(rows, column, 4);
        const __m512i last = _mm512_i32gather_epi32(rows, column + (kSamples - 16) * kWide, 4);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(choice[c].codes),
                         _mm512_cvtepi32_epi8(_mm512_sra_epi32(first, shift)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(choice[c].codes + (kSamples - 16)),
                         _mm512_cvtepi32_epi8(_mm512_sra_epi32(last, shift)));
        const uint32_t history = uint32_t(f.final_history[f.best_vector][f.best_lane]);
        choice[c].h1 = int16_t(history >> 16);
        choice[c].h2 = int16_t(history & 0xFFFF);
    }
}

}  // namespace

void search_frames_avx512(const FrameInput* in, FrameChoice* choice, int count) {
    if (count > kMaxFrames) {
        const int half = (count + 1) / 2;
        search_frames_avx512(in, choice, half);
        search_frames_avx512(in + half, choice + half, count - half);
        return;
    }
    switch (count) {
    case 1: return search_wide<1>(in, choice);
    case 2: return search_wide<2>(in, choice);
    case 3: return search_wide<3>(in, choice);
    case 4: return search_wide<4>(in, choice);
    case 5: return search_wide<5>(in, choice);
    case 6: return search_wide<6>(in, choice);
    case 7: return search_wide<7>(in, choice);
    case 8: return search_wide<8>(in, choice);
    default: return;
    }
}

}  // namespace app::adpcm_detail

#if defined(__clang__)
#pragma clang attribute pop
#endif
