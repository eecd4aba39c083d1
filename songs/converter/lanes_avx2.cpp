// The lane bank's filter compiled for AVX2: everything below the target pragma is an intrinsic,
// this file's own, or the kernel instantiated with this file's tag (see lane_bank_kernel.h).
#include "songs/converter/lanes.h"

#include <cstddef>
#include <cstdint>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx2"))), apply_to = function)
#pragma STDC FP_CONTRACT OFF
#else
#pragma GCC target("avx2")
#pragma GCC optimize("fp-contract=off")
#endif

#include "songs/converter/lane_bank_kernel.h"

namespace app::lanes_detail {

namespace {
struct Avx2 {};
}  // namespace

void filter_bank_avx2(LaneBank& bank, const int16_t* in0, const int16_t* in1, ptrdiff_t stride, int16_t* const* out,
                      uint32_t count) {
    filter_bank_kernel<Avx2>(bank, in0, in1, stride, out, count);
}

}  // namespace app::lanes_detail

#if defined(__clang__)
#pragma clang attribute pop
#endif
