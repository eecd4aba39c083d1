// stream: the game's music stream container, little-endian block sizes throughout.
//   header block  the template's header with its rate (tag 0x84) and frame count (tag 0x85) set
//   "SCCl"        12 bytes: tag, 12, number of data blocks
//   "SCDl" ...    one per 2408 frames: tag, size, frames, channel 0's offset (0), channel 1's
//                 offset; then per channel 4 bytes of predictor history and its ADPCM frames
//   "SCEl"        8 bytes: tag, 8
#pragma once

#include "songs/converter/adpcm.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace app {

constexpr uint32_t kStreamRate = 44100;
constexpr uint32_t kBlockFrames = 2408;   // 86 ADPCM frames
constexpr size_t kStreamAlignment = 128;  // streams start at multiples of this in main.mus

// The template's header block with tag 0x84 set to 44100 and tag 0x85 to `frames`.
std::string patch_stream_header(std::string_view header, uint32_t frames);

// Size in bytes of a stream of `frames` frames (a multiple of 28), without the padding.
size_t stream_size(size_t header_size, uint32_t frames);

// Writes all of a stream but its channel data into `out` (stream_size bytes).
void write_stream_outline(uint8_t* out, std::string_view header, uint32_t frames);

// Which channels of a stream an encoder writes: one, or both together (faster, see adpcm.h).
enum class StreamChannels { Left, Right, Both };

// Fills `count` samples of each channel being encoded (out[0], and out[1] for the right channel
// when both are), continuing where the last call ended; false to stop encoding.
using SampleFeed = std::function<bool(int16_t* const* out, uint32_t count)>;

// Encodes channels of an outlined stream from `feed`; false when the feed stopped it.
bool encode_stream_channels(uint8_t* stream, size_t header_size, uint32_t frames, StreamChannels channels,
                            const SampleFeed& feed);

// The same channels of `count` outlined streams of one length, encoded together (faster the more
// channels there are, up to kAdpcmMaxChannels in all): the feed fills stream k's channels at
// out[k * n] ... out[k * n + n - 1], n being 1 or 2.
bool encode_streams(uint8_t* const* streams, int count, size_t header_size, uint32_t frames, StreamChannels channels,
                    const SampleFeed& feed);

}  // namespace app
