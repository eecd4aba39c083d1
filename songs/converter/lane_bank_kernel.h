// lane_bank_kernel: the lane bank's filter loop, written once over vectors of eight doubles and
// compiled for each instruction set the bank runs on (lanes.cpp portably, lanes_avx2.cpp and
// lanes_avx512.cpp under their target pragmas). Each slot does exactly the arithmetic of one
// channel through one lane: the same operations in the same order, nothing fused, so every
// instance gives the same samples.
//
// The kernel is a template over a tag from the including file's anonymous namespace, so each
// instance is a function of its own file and none can stand in for another; it calls no other
// template, which the linker could take from any one of the files.
#pragma once

#include "songs/converter/lanes.h"

#include <emmintrin.h>
#include <cstddef>
#include <cstdint>

namespace app::lanes_detail {

template <class Tag>
void filter_bank_kernel(LaneBank& bank, const int16_t* in0, const int16_t* in1, ptrdiff_t stride, int16_t* const* out,
                        uint32_t count) {
    typedef double Slots __attribute__((vector_size(64)));
    typedef int32_t SlotInts __attribute__((vector_size(32)));
    typedef int16_t SlotShorts __attribute__((vector_size(16)));
    typedef int64_t SlotBits __attribute__((vector_size(64)));
    // The bank's rows as vectors, copied in and out rather than passed around: a function
    // returning a vector this wide would take another calling convention on each instruction set.
    Slots q[2][5], gain, z[2][2];
    __builtin_memcpy(q, bank.coefficients, sizeof q);
    __builtin_memcpy(&gain, bank.gain, sizeof gain);
    __builtin_memcpy(z, bank.state, sizeof z);
    const Slots b0 = q[0][0], b1 = q[0][1], b2 = q[0][2], a1 = q[0][3], a2 = q[0][4];
    const Slots d0 = q[1][0], d1 = q[1][1], d2 = q[1][2], c1 = q[1][3], c2 = q[1][4];
    Slots z00 = z[0][0], z01 = z[0][1], z10 = z[1][0], z11 = z[1][1];

    // In chunks, in two passes: the sections sample after sample (the only chain from one sample
    // to the next), then the gain's result through the limiter.
    constexpr uint32_t kChunk = 256;
    Slots y[kChunk];
    int16_t tile[kChunk][kBankSlots];
    for (uint32_t done = 0; done < count; done += kChunk) {
        const uint32_t n = count - done < kChunk ? count - done : kChunk;
        const int16_t* a = in0 + ptrdiff_t(done) * stride;
        const int16_t* b = in1 + ptrdiff_t(done) * stride;
        for (uint32_t j = 0; j < n; j++) {
            const double l = a[ptrdiff_t(j) * stride], r = b[ptrdiff_t(j) * stride];
            const Slots v = {l, r, l, r, l, r, l, r};
            const Slots w = b0 * v + z00;
            z00 = b1 * v - a1 * w + z01;
            z01 = b2 * v - a2 * w;
            const Slots u = d0 * w + z10;
            z10 = d1 * w - c1 * u + z11;
            z11 = d2 * w - c2 * u;
            y[j] = u * gain;
        }
        if (!out) continue;
        // The limiter of every slot at once, the same arithmetic as soft_limit (|y| / 32768 is
        // |y| times 2^-15 exactly, and the result with y's sign is -out for negative y). A chunk
        // with a sample past the knee is gone through again, and those samples take soft_limit
        // itself. The results collect frame by frame, eight slots to a row, and leave slot by
        // slot, eight frames at a time turned from rows into columns.
        const SlotBits sign = SlotBits{} | int64_t(1ull << 63);
        Slots peak = {};
        for (uint32_t j = 0; j < n; j++) {
            const SlotBits v = SlotBits(y[j]);
            const Slots x = Slots(v & ~sign) * (1.0 / 32768.0);
            peak = peak > x ? peak : x;
            const Slots o = Slots(SlotBits(x * 32767.0) | (v & sign));
            const SlotShorts t = __builtin_convertvector(__builtin_convertvector(o, SlotInts), SlotShorts);
            __builtin_memcpy(tile[j], &t, sizeof t);
        }
        bool knee = false;
        for (int k = 0; k < kBankSlots; k++) knee |= peak[k] > 0.8;
        for (uint32_t j = 0; knee && j < n; j++) {
            for (int k = 0; k < kBankSlots; k++) {
                if (y[j][k] > 0.8 * 32768.0 || y[j][k] < -0.8 * 32768.0) tile[j][k] = soft_limit(y[j][k]);
            }
        }
        uint32_t j = 0;
        for (; j + 8 <= n; j += 8) {
            __m128i r[8];
            for (int i = 0; i < 8; i++) r[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(tile[j + i]));
            __m128i t[8], u[8];
            for (int i = 0; i < 8; i += 2) {
                t[i / 2] = _mm_unpacklo_epi16(r[i], r[i + 1]);
                t[4 + i / 2] = _mm_unpackhi_epi16(r[i], r[i + 1]);
            }
            for (int i = 0; i < 2; i++) {
                u[4 * i] = _mm_unpacklo_epi32(t[4 * i], t[4 * i + 1]);
                u[4 * i + 1] = _mm_unpackhi_epi32(t[4 * i], t[4 * i + 1]);
                u[4 * i + 2] = _mm_unpacklo_epi32(t[4 * i + 2], t[4 * i + 3]);
                u[4 * i + 3] = _mm_unpackhi_epi32(t[4 * i + 2], t[4 * i + 3]);
            }
            // u[0] and u[1]: slots 0-1 and 2-3 of frames 0-3, four frames a slot; u[2] and u[3]:
            // the same of frames 4-7; u[4..7]: the same for slots 4-7.
            for (int i = 0; i < 4; i++) {
                const int from = i < 2 ? 0 : 4, pair = i % 2;
                const __m128i low = u[from + pair], high = u[from + 2 + pair];
                const int slot = 2 * i;
                if (out[slot]) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[slot] + done + j), _mm_unpacklo_epi64(low, high));
                }
                if (out[slot + 1]) {
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(out[slot + 1] + done + j),
                                     _mm_unpackhi_epi64(low, high));
                }
            }
        }
        for (; j < n; j++) {
            for (int k = 0; k < kBankSlots; k++) {
                if (out[k]) out[k][done + j] = tile[j][k];
            }
        }
    }
    z[0][0] = z00;
    z[0][1] = z01;
    z[1][0] = z10;
    z[1][1] = z11;
    __builtin_memcpy(bank.state, z, sizeof z);
}

}  // namespace app::lanes_detail
