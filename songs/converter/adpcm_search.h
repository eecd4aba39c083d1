// adpcm_search: the candidate search behind the ADPCM encoder, written once over a vector type of
// eight 32-bit lanes and compiled twice: portably, and for AVX2 in adpcm_avx2.cpp.
//
// The 52 candidates (4 filters x 13 shifts) sit in 7 groups of 8 lanes: group g holds shift
// indices 2g (lanes 0-3) and 2g + 1 (lanes 4-7), one filter per lane; the last group's upper half
// is padding that never wins. A candidate's error only grows from sample to sample, so the search
// is a branch and bound with the canonical tie-break kept intact:
//   1. The group holding the previous frame's shift is run to the end: on music the winner has
//      that shift three times in four and a shift next to it nearly every other time. The
//      smallest (error, candidate number) pair in it is the bound.
//   2. The other groups run together in short stretches (kPruneAt); after each, a group is dropped
//      once every lane in it has an error above the bound, or equal to it with a later candidate
//      number, because no such lane can become the first smallest. On music the search runs
//      about 56 group-samples a frame this way, against 79 when the neighbouring group also runs
//      to the end and groups are dropped every four samples.
// Errors saturate at kErrorCap. Filter 0 with shift index 0 never errs by more than 4095 a
// sample (28 x 4095^2 < kErrorCap), so the winner's error is always exact, and a saturated
// candidate can neither win nor tie.
//
// The search runs for one frame, or for the two frames of a stereo pair at once: their groups
// interleave, which keeps the processor busier than one search after the other.
//
// Only templates and constants live here: adpcm_avx2.cpp includes this file under an AVX2 target
// pragma, so an ordinary inline function here would be compiled twice for different processors.
#pragma once

#include <cstdint>

namespace app::adpcm_detail {

constexpr int kFilters = 4;
constexpr int kShifts = 13;
constexpr int kGroups = 7;
constexpr int kLanes = 8;
constexpr int kSamples = 28;
constexpr int32_t kErrorCap = 1 << 30;
constexpr int32_t kPaddingCandidate = 1000;
// The samples after which phase 2 drops beaten groups: early, where most of them are beaten, then
// seldom, since each check costs about as much as a few steps.
constexpr int kPruneAt[] = {2, 4, 8, 16, kSamples};

constexpr int16_t kCoefficients[kFilters][2] = {{0, 0}, {240, 0}, {460, -208}, {392, -220}};

constexpr int lane_filter(int lane) { return lane & 3; }
constexpr int lane_shift_index(int group, int lane) { return 2 * group + (lane >> 2); }
constexpr bool lane_is_padding(int group, int lane) { return lane_shift_index(group, lane) >= kShifts; }

// Per-lane constants of one group.
struct GroupTable {
    int32_t coefficients[kLanes];  // c1 in the low 16 bits, c2 in the high 16 bits
    int32_t half[kLanes];          // 2^(s-1) with s = 20 - shift index: rounds to nearest
    int32_t mask[kLanes];          // clears the low s bits: floor to a multiple of 2^s
    int32_t low[kLanes];           // -8 * 2^s: the smallest code, scaled
    int32_t high[kLanes];          // 7 * 2^s: the largest code, scaled
    int32_t candidate[kLanes];     // filter * 13 + shift index: the tie-break order
    int32_t start_error[kLanes];   // 0, or kErrorCap for padding
};

// The constants of one candidate's lane, for the tables of every vector width.
struct LaneConstants {
    int32_t half, mask, low, high, candidate, start_error;
};

constexpr LaneConstants lane_constants(int filter, int shift_index, bool pad) {
    const int s = 20 - shift_index;
    return {1 << (s - 1),
            int32_t(~((1u << s) - 1)),
            -8 * (1 << s),
            7 * (1 << s),
            pad ? kPaddingCandidate : filter * kShifts + shift_index,
            pad ? kErrorCap : 0};
}

// Puts a lane's constants into a table of any width.
template <class Table>
constexpr void set_lane(Table& t, int lane, const LaneConstants& c) {
    t.half[lane] = c.half;
    t.mask[lane] = c.mask;
    t.low[lane] = c.low;
    t.high[lane] = c.high;
    t.candidate[lane] = c.candidate;
    t.start_error[lane] = c.start_error;
}

// Coefficients `first` in the low 16 bits and `second` in the high 16 bits.
constexpr int32_t coefficient_pair(int16_t first, int16_t second) {
    return int32_t(uint32_t(uint16_t(first)) | uint32_t(uint16_t(second)) << 16);
}

constexpr GroupTable make_group(int group) {
    GroupTable t{};
    for (int lane = 0; lane < kLanes; lane++) {
        const bool pad = lane_is_padding(group, lane);
        const int f = lane_filter(lane), i = pad ? kShifts - 1 : lane_shift_index(group, lane);
        t.coefficients[lane] = coefficient_pair(kCoefficients[f][0], kCoefficients[f][1]);
        set_lane(t, lane, lane_constants(f, i, pad));
    }
    return t;
}

constexpr GroupTable kGroupTables[kGroups] = {make_group(0), make_group(1), make_group(2), make_group(3),
                                              make_group(4), make_group(5), make_group(6)};

// One group's running state: the packed history (h1 low, h2 high, 16 bits each) and the error.
template <class V>
struct GroupState {
    typename V::Vec history, error;
};

// What the search keeps of every group it runs: each sample's code times 2^s, and the history
// after the last sample, per lane. The winner's frame is read from here.
struct SearchTrace {
    int32_t scaled_codes[kGroups][kSamples][kLanes];
    int32_t final_history[kGroups][kLanes];
};

// The chosen candidate, its 28 codes and the history it leaves. The searches set every field; it
// has no initialisers, so that the arrays of them made for every frame cost nothing to set up.
struct FrameChoice {
    int candidate;
    int8_t codes[kSamples];
    int16_t h1, h2;
};

// Advances one group by one sample: predict, quantise, decode, keep the decoded sample as history
// and add its squared error. With a = 256x - p + 2^(s-1), the code is n = clamp(floor(a / 2^s)),
// and n * 2^s is a with its low s bits cleared, clamped to the scaled code range, so the decoded
// sample is (n * 2^s + p) >> 8 straight from it. This keeps the chain from one sample to the next
// short: everything not on it can run alongside.
template <class V>
inline void step_group(GroupState<V>& s, const GroupTable& t, typename V::Vec x, typename V::Vec x256,
                       int32_t* scaled_code) {
    using Vec = typename V::Vec;
    const Vec prediction = V::madd16(s.history, V::load(t.coefficients));
    const Vec rounded = V::add(x256, V::load(t.half));
    const Vec scaled =
        V::min(V::max(V::bit_and(V::sub(rounded, prediction), V::load(t.mask)), V::load(t.low)), V::load(t.high));
    V::store(scaled_code, scaled);
    Vec decoded = V::shift_right8(V::add(scaled, prediction));
    decoded = V::min(V::max(decoded, V::set1(-32768)), V::set1(32767));
    s.history = V::push_history(s.history, decoded);
    const Vec diff = V::sub(decoded, x);
    const Vec cap = V::set1(kErrorCap);
    s.error = V::min_u32(V::add(s.error, V::min_u32(V::mullo(diff, diff), cap)), cap);
}

// A group of one frame's candidates, scheduled in a pass.
struct Slot {
    int group;
    int frame;
};

// Runs `N` slots from sample `from` to `to`. N is fixed at compile time so that the groups' state
// stays in registers and their independent chains interleave.
template <class V, int N, int C>
inline void run_fixed(GroupState<V>* states, const Slot* slots, const int16_t* const* x, int from, int to,
                      SearchTrace* trace) {
    GroupState<V> s[N];
    for (int k = 0; k < N; k++) s[k] = states[k];
    for (int t = from; t < to; t++) {
        typename V::Vec xv[C], x256[C];
        for (int c = 0; c < C; c++) {
            xv[c] = V::set1(x[c][t]);
            x256[c] = V::set1(x[c][t] * 256);
        }
        for (int k = 0; k < N; k++) {
            const Slot slot = slots[k];
            step_group<V>(s[k], kGroupTables[slot.group], xv[slot.frame], x256[slot.frame],
                          trace[slot.frame].scaled_codes[slot.group][t]);
        }
    }
    for (int k = 0; k < N; k++) states[k] = s[k];
}

template <class V, int C, int N = 1>
inline void run_slots(GroupState<V>* states, const Slot* slots, int count, const int16_t* const* x, int from, int to,
                      SearchTrace* trace) {
    if constexpr (N < kGroups * C) {
        if (count > N) return run_slots<V, C, N + 1>(states, slots, count, x, from, to, trace);
    }
    run_fixed<V, N, C>(states, slots, x, from, to, trace);
}

// Lowers (best_error, best_candidate) to the smallest pair among a finished group's lanes.
template <class V>
inline void take_best(const GroupState<V>& s, int group, int32_t& best_error, int32_t& best_candidate,
                      SearchTrace& trace) {
    int32_t errors[kLanes];
    V::store(errors, s.error);
    V::store(trace.final_history[group], s.history);
    for (int lane = 0; lane < kLanes; lane++) {
        const int32_t candidate = kGroupTables[group].candidate[lane];
        if (errors[lane] < best_error || (errors[lane] == best_error && candidate < best_candidate)) {
            best_error = errors[lane];
            best_candidate = candidate;
        }
    }
}

// One frame to encode: 28 samples after history h1, h2; `hint` is the shift index to look near
// first.
struct FrameInput {
    const int16_t* x;
    int h1, h2, hint;
};

// Chooses the candidates for C independent frames (1, or 2 for a stereo pair) searched together:
// their chains interleave, which keeps the processor busier than one search at a time.
template <class V, int C>
void search_frames(const FrameInput* in, FrameChoice* choice) {
    SearchTrace trace[C];
    GroupState<V> states[kGroups * C];
    Slot slots[kGroups * C];
    const int16_t* x[C];
    typename V::Vec start_history[C];
    int32_t best_error[C], best_candidate[C];
    int first[C];
    int count = 0;
    for (int c = 0; c < C; c++) {
        x[c] = in[c].x;
        start_history[c] = V::set1(int32_t(uint32_t(uint16_t(in[c].h1)) | uint32_t(uint16_t(in[c].h2)) << 16));
        best_error[c] = kErrorCap + 1;
        best_candidate[c] = kPaddingCandidate;
        const int hint = in[c].hint < 0 ? 0 : in[c].hint > kShifts - 1 ? kShifts - 1 : in[c].hint;
        first[c] = hint / 2;
        slots[count++] = {first[c], c};
    }
    auto start = [&] {
        for (int k = 0; k < count; k++) {
            states[k] = {start_history[slots[k].frame], V::load(kGroupTables[slots[k].group].start_error)};
        }
    };
    auto finish = [&] {
        for (int k = 0; k < count; k++) {
            const int c = slots[k].frame;
            take_best<V>(states[k], slots[k].group, best_error[c], best_candidate[c], trace[c]);
        }
    };
    start();
    run_slots<V, C>(states, slots, count, x, 0, kSamples, trace);
    finish();

    count = 0;
    for (int c = 0; c < C; c++) {
        for (int g = 0; g < kGroups; g++) {
            if (g != first[c]) slots[count++] = {g, c};
        }
    }
    start();
    for (int i = 0, t = 0; t < kSamples && count > 0; t = kPruneAt[i++]) {
        run_slots<V, C>(states, slots, count, x, t, kPruneAt[i], trace);
        int alive = 0;
        for (int k = 0; k < count; k++) {
            const int c = slots[k].frame;
            if (V::all_beaten(states[k].error, V::load(kGroupTables[slots[k].group].candidate), best_error[c],
                              best_candidate[c]))
                continue;
            states[alive] = states[k];
            slots[alive++] = slots[k];
        }
        count = alive;
    }
    finish();

    for (int c = 0; c < C; c++) {
        const int candidate = best_candidate[c];
        const int filter = candidate / kShifts, shift_index = candidate % kShifts;
        const int group = shift_index / 2, lane = filter + 4 * (shift_index % 2), s = 20 - shift_index;
        choice[c].candidate = candidate;
        for (int t = 0; t < kSamples; t++) choice[c].codes[t] = int8_t(trace[c].scaled_codes[group][t][lane] >> s);
        const uint32_t history = uint32_t(trace[c].final_history[group][lane]);
        choice[c].h1 = int16_t(history & 0xFFFF);
        choice[c].h2 = int16_t(history >> 16);
    }
}

void search_frames_avx2(const FrameInput* in, FrameChoice* choice, int count);
void search_frames_avx512(const FrameInput* in, FrameChoice* choice, int count);

}  // namespace app::adpcm_detail
