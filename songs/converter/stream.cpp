/*
 * Lays out and fills the game's music stream. stream_size gives the bytes a stream of a frame
 * count needs, write_stream_outline writes the patched header and every block header into that
 * space, and encode_streams fills each data block's channel areas. The outline comes first because
 * encoding steps through blocks by the same sizes and leaves the block headers alone.
 */
#include "songs/converter/stream.h"

#include <cstring>

namespace app {

namespace {

constexpr size_t kCountBlockBytes = 12;
constexpr size_t kEndBlockBytes = 8;
constexpr size_t kDataBlockHeader = 20;  // tag, size, frames, two channel offsets
constexpr size_t kHistoryBytes = 4;
constexpr size_t kTagListStart = 12;

void put_le32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; i++) p[i] = uint8_t(v >> (8 * i));
}

// Rounds up: 5000 frames give three blocks, of 2408, 2408 and 184 frames.
uint32_t block_count(uint32_t frames) { return (frames + kBlockFrames - 1) / kBlockFrames; }

uint32_t frames_in_block(uint32_t frames, uint32_t block) {
    const uint32_t left = frames - block * kBlockFrames;
    return left < kBlockFrames ? left : kBlockFrames;
}

size_t adpcm_frames(uint32_t frames) { return (frames + kAdpcmFrameSamples - 1) / kAdpcmFrameSamples; }

// Per channel, 4 bytes of history, then whole ADPCM frames, so a part-filled last frame still
// takes its full bytes.
size_t channel_bytes(uint32_t frames) { return kHistoryBytes + kAdpcmFrameBytes * adpcm_frames(frames); }

// Room for two channels is always kept, even when only one is encoded.
size_t data_block_size(uint32_t frames) { return kDataBlockHeader + 2 * channel_bytes(frames); }

}  // namespace

// Tags from 0xFC up stand alone, 0xFF ends the list, and any other tag has a length byte and that
// many value bytes. Values go in big-endian at their own width, so a 3-byte 0x85 field keeps only
// the low 24 bits of `frames`. A length that runs past the end stops the walk, and the size never
// changes.
std::string patch_stream_header(std::string_view header, uint32_t frames) {
    std::string out(header);
    size_t at = kTagListStart;
    while (at < out.size()) {
        const uint8_t tag = uint8_t(out[at]);
        if (tag == 0xFF) break;
        if (tag >= 0xFC) {
            at++;
            continue;
        }
        if (at + 1 >= out.size()) break;
        const size_t length = uint8_t(out[at + 1]);
        const size_t value = at + 2;
        if (value + length > out.size()) break;
        if ((tag == 0x84 || tag == 0x85) && length >= 1 && length <= 4) {
            const uint32_t v = tag == 0x84 ? kStreamRate : frames;
            for (size_t i = 0; i < length; i++) out[value + i] = char(uint8_t(v >> (8 * (length - 1 - i))));
        }
        at = value + length;
    }
    return out;
}

size_t stream_size(size_t header_size, uint32_t frames) {
    size_t size = header_size + kCountBlockBytes + kEndBlockBytes;
    for (uint32_t b = 0; b < block_count(frames); b++) size += data_block_size(frames_in_block(frames, b));
    return size;
}

// `out` must hold stream_size(header.size(), frames) bytes; channel data is not written here, and
// the second channel's offset is the first channel's length.
void write_stream_outline(uint8_t* out, std::string_view header, uint32_t frames) {
    const std::string patched = patch_stream_header(header, frames);
    std::memcpy(out, patched.data(), patched.size());
    uint8_t* p = out + patched.size();
    std::memcpy(p, "SCCl", 4);
    put_le32(p + 4, kCountBlockBytes);
    put_le32(p + 8, block_count(frames));
    p += kCountBlockBytes;
    for (uint32_t b = 0; b < block_count(frames); b++) {
        const uint32_t n = frames_in_block(frames, b);
        std::memcpy(p, "SCDl", 4);
        put_le32(p + 4, uint32_t(data_block_size(n)));
        put_le32(p + 8, n);
        put_le32(p + 12, 0);
        put_le32(p + 16, uint32_t(channel_bytes(n)));
        p += data_block_size(n);
    }
    std::memcpy(p, "SCEl", 4);
    put_le32(p + 4, kEndBlockBytes);
}

bool encode_streams(uint8_t* const* streams, int count, size_t header_size, uint32_t frames, StreamChannels channels,
                    const SampleFeed& feed) {
    // Encoded channel i goes to stream i / per, channel first + i % per: with two streams and
    // Both, i = 0 to 3 are stream 0 left, stream 0 right, stream 1 left, stream 1 right.
    const int per = channels == StreamChannels::Both ? 2 : 1, first = channels == StreamChannels::Right ? 1 : 0;
    const int total = count * per;
    if (count < 1 || total > kAdpcmMaxChannels) return false;
    AdpcmChannel state[kAdpcmMaxChannels];
    AdpcmChannel* states[kAdpcmMaxChannels];
    int16_t samples[kAdpcmMaxChannels][kBlockFrames];
    int16_t* feed_out[kAdpcmMaxChannels];
    for (int i = 0; i < total; i++) {
        states[i] = &state[i];
        feed_out[i] = samples[i];
    }
    size_t block = header_size + kCountBlockBytes;  // offset of the data block in every stream
    for (uint32_t b = 0; b < block_count(frames); b++) {
        const uint32_t n = frames_in_block(frames, b);
        const size_t adpcm = adpcm_frames(n);
        // A false feed stops at once; blocks already encoded stay written.
        if (!feed(feed_out, n)) return false;
        uint8_t* data[kAdpcmMaxChannels];
        for (int i = 0; i < total; i++) {
            // Zero-pads the block's last ADPCM frame so the encoder reads only set samples.
            std::memset(samples[i] + n, 0, (adpcm * kAdpcmFrameSamples - n) * sizeof(int16_t));
            uint8_t* p = streams[i / per] + block + kDataBlockHeader + size_t(first + i % per) * channel_bytes(n);
            // Each block records the predictor history it starts from, carried over from encoding
            // the block before, as two little-endian 16-bit values.
            p[0] = uint8_t(state[i].h1);
            p[1] = uint8_t(uint16_t(state[i].h1) >> 8);
            p[2] = uint8_t(state[i].h2);
            p[3] = uint8_t(uint16_t(state[i].h2) >> 8);
            data[i] = p + kHistoryBytes;
        }
        for (size_t f = 0; f < adpcm; f++) {
            const size_t at = f * kAdpcmFrameSamples, to = f * kAdpcmFrameBytes;
            const int16_t* x[kAdpcmMaxChannels];
            uint8_t* out[kAdpcmMaxChannels];
            for (int i = 0; i < total; i++) {
                x[i] = samples[i] + at;
                out[i] = data[i] + to;
            }
            adpcm_encode_frames(total, x, states, out);
        }
        block += data_block_size(n);
    }
    return true;
}

bool encode_stream_channels(uint8_t* stream, size_t header_size, uint32_t frames, StreamChannels channels,
                            const SampleFeed& feed) {
    return encode_streams(&stream, 1, header_size, frames, channels, feed);
}

}  // namespace app
