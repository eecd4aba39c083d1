// The ADPCM search compiled for AVX2. Everything below the target pragma is either an intrinsic
// or lives in this file's anonymous namespace (see adpcm_search.h), so no AVX2 code can stand in
// for a function other files call on processors without it.
#include <immintrin.h>
#include <cstdint>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#else
#pragma GCC target("avx2")
#endif

#include "songs/converter/adpcm_search.h"

namespace app::adpcm_detail {

namespace {

struct Avx2Ops {
    using Vec = __m256i;
    static Vec load(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
    static void store(int32_t* p, Vec a) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), a); }
    static Vec set1(int32_t x) { return _mm256_set1_epi32(x); }
    static Vec add(Vec a, Vec b) { return _mm256_add_epi32(a, b); }
    static Vec sub(Vec a, Vec b) { return _mm256_sub_epi32(a, b); }
    static Vec min(Vec a, Vec b) { return _mm256_min_epi32(a, b); }
    static Vec max(Vec a, Vec b) { return _mm256_max_epi32(a, b); }
    static Vec min_u32(Vec a, Vec b) { return _mm256_min_epu32(a, b); }
    static Vec mullo(Vec a, Vec b) { return _mm256_mullo_epi32(a, b); }
    static Vec madd16(Vec a, Vec b) { return _mm256_madd_epi16(a, b); }
    static Vec bit_and(Vec a, Vec b) { return _mm256_and_si256(a, b); }
    static Vec shift_right8(Vec a) { return _mm256_srai_epi32(a, 8); }
    static Vec push_history(Vec h, Vec d) { return _mm256_blend_epi16(_mm256_slli_epi32(h, 16), d, 0x55); }
    static bool all_beaten(Vec error, Vec candidate, int32_t best_error, int32_t best_candidate) {
        const Vec best = _mm256_set1_epi32(best_error);
        const Vec above = _mm256_cmpgt_epi32(error, best);
        const Vec later = _mm256_and_si256(_mm256_cmpeq_epi32(error, best),
                                           _mm256_cmpgt_epi32(candidate, _mm256_set1_epi32(best_candidate)));
        return _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(above, later))) == 0xFF;
    }
};

}  // namespace

void search_frames_avx2(const FrameInput* in, FrameChoice* choice, int count) {
    if (count == 2) {
        search_frames<Avx2Ops, 2>(in, choice);
    } else {
        search_frames<Avx2Ops, 1>(in, choice);
    }
}

}  // namespace app::adpcm_detail

#if defined(__clang__)
#pragma clang attribute pop
#endif
