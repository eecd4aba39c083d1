// The lane bank's filter compiled for AVX-512: everything below the target pragma is an intrinsic,
// this file's own, or the kernel instantiated with this file's tag (see lane_bank_kernel.h).
#include "songs/converter/lanes.h"

#include <cstddef>
#include <cstdint>

#if defined(__clang__)
#pragma clang attribute push(__attribute__((target("avx512f"))), apply_to = function)
#pragma STDC FP_CONTRACT OFF
#else
#pragma GCC target("avx512f")
#pragma GCC optimize("fp-contract=off")
#endif

#include "songs/converter/lane_bank_kernel.h"

namespace app::lanes_detail {

namespace {
struct Avx512 {};
}  // namespace

void filter_bank_avx512(LaneBank& bank, const int16_t* in0, const int16_t* in1, ptrdiff_t stride, int16_t* const* out,
                        uint32_t count) {
    filter_bank_kernel<Avx512>(bank, in0, in1, stride, out, count);
}

}  // namespace app::lanes_detail

#if defined(__clang__)
#pragma clang attribute pop
#endif
