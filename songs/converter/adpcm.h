// adpcm: the game's 4-bit ADPCM. A frame codes 28 samples of one channel in 15 bytes: byte 0 holds
// the predictor filter (high nibble, 0 to 3) and the shift index (low nibble, 0 to 12), then two
// signed 4-bit codes a byte, the earlier sample in the high nibble.
//
// The encoder tries every filter and shift and keeps the first one with the smallest squared
// error, so its output is fully determined by the input; the fast path only finds that same choice
// sooner (see adpcm_search.h).
#pragma once

#include <cstdint>

namespace app {

constexpr int kAdpcmFrameSamples = 28;
constexpr int kAdpcmFrameBytes = 15;

// One channel's encoder state, carried from frame to frame.
struct AdpcmChannel {
    int16_t h1 = 0;    // last decoded sample
    int16_t h2 = 0;    // the one before it
    uint8_t hint = 6;  // shift index of the last choice: where the search starts looking
};

// Which search to run: the fastest this processor has (16 candidates to a vector with AVX-512,
// else 8 with AVX2), the eight-lane one (AVX2 where there is AVX2, else portable), or the one
// without vector instructions (the fallback on processors without AVX2). All choose the same
// frames.
enum class AdpcmSearch { Fastest, Avx2, Portable };

// Encodes 28 samples into 15 bytes and advances the channel's state.
void adpcm_encode_frame(const int16_t* samples, AdpcmChannel& channel, uint8_t* out,
                        AdpcmSearch search = AdpcmSearch::Fastest);

// Encodes a frame of each channel of a stereo pair; the same as one after the other, but faster.
void adpcm_encode_frame_pair(const int16_t* left, const int16_t* right, AdpcmChannel& left_channel,
                             AdpcmChannel& right_channel, uint8_t* left_out, uint8_t* right_out,
                             AdpcmSearch search = AdpcmSearch::Fastest);

constexpr int kAdpcmMaxChannels = 8;

// Encodes a frame of each of `count` independent channels (up to kAdpcmMaxChannels); the same as
// one after the other, but faster the more there are.
void adpcm_encode_frames(int count, const int16_t* const* samples, AdpcmChannel* const* channels, uint8_t* const* out,
                         AdpcmSearch search = AdpcmSearch::Fastest);

// True when AdpcmSearch::Avx2 uses AVX2 on this processor.
bool adpcm_vector_search_available();

// What AdpcmSearch::Fastest runs on this processor: "AVX-512", "AVX2" or "portable".
const char* adpcm_fastest_search();

}  // namespace app
