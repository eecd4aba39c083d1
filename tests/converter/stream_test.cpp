// The stream container: header tags, count, data blocks with their channel offsets, end block.
#include "songs/converter/stream.h"
#include "converter/fixtures.h"

#include <gtest/gtest.h>

using namespace converter_fixtures;

namespace {

// Each int is truncated to a char, so values 0 to 255 become the matching raw bytes.
std::string bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += char(v);
    return s;
}

// p[3] is widened to uint32_t before the 24-bit shift, so a top byte of 0x80 or more cannot shift
// into an int's sign bit.
uint32_t le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

// 0x84 carries the sample rate and 0x85 the frame count. Each is followed by a length byte and a
// big-endian value that is patched in place. For example, rate 44100 is AC 44, and frames 0x12345
// written in four bytes is 00 01 23 45. Shorter fields keep only the low bytes: three bytes give
// 01 23 45. In the markers case, tag 0x12 with length 2 swallows the following 0x84 0x85 as its
// value, so they are not read as tags. Five-byte, zero-length, truncated and post-0xFF values stay
// untouched.
TEST(Stream, HeaderTagsGetTheRateAndTheFrameCount) {
    const struct {
        const char* name;
        std::string tags;  // from byte 12 on
        std::string expected;
    } cases[] = {
        {"four bytes each", bytes({0x84, 4, 0, 0, 0, 0, 0x85, 4, 0, 0, 0, 0, 0xFF}),
         bytes({0x84, 4, 0, 0, 0xAC, 0x44, 0x85, 4, 0, 1, 0x23, 0x45, 0xFF})},
        {"short values keep the low bytes", bytes({0x84, 2, 9, 9, 0x85, 3, 9, 9, 9, 0x84, 1, 9, 0xFF}),
         bytes({0x84, 2, 0xAC, 0x44, 0x85, 3, 1, 0x23, 0x45, 0x84, 1, 0x44, 0xFF})},
        {"markers, other tags, five bytes",
         bytes({0xFC, 0xFD, 0xFE, 0x12, 2, 0x84, 0x85, 0x85, 5, 9, 9, 9, 9, 9, 0x84, 0, 0xFF}),
         bytes({0xFC, 0xFD, 0xFE, 0x12, 2, 0x84, 0x85, 0x85, 5, 9, 9, 9, 9, 9, 0x84, 0, 0xFF})},
        {"after the end tag", bytes({0xFF, 0x84, 4, 9, 9, 9, 9}), bytes({0xFF, 0x84, 4, 9, 9, 9, 9})},
        {"value past the header", bytes({0x85, 4, 9, 9}), bytes({0x85, 4, 9, 9})},
        {"tag as the last byte", bytes({0x12, 1, 7, 0x84}), bytes({0x12, 1, 7, 0x84})},
    };
    // The fixed header prefix is "SCHl", four size bytes, "PT" and two zero bytes. The tags under
    // test begin at byte 12.
    const std::string start = bytes({'S', 'C', 'H', 'l', 0, 0, 0, 0, 'P', 'T', 0, 0});
    for (const auto& c : cases) {
        const std::string patched = app::patch_stream_header(start + c.tags, 0x12345);
        EXPECT_EQ(patched, start + c.expected) << c.name;
    }
}

TEST(Stream, BlocksOf2408FramesWithTheirOffsetsAndHistory) {
    const std::string header = build_stream_header(32);
    // 4900 frames make three blocks: two full ones of 2408 frames and a last one of 84.
    const uint32_t frames = 2 * 2408 + 84;
    const size_t size = app::stream_size(header.size(), frames);
    // A block takes 28 bytes plus 30 per 28 frames. 2408 frames are 86 groups, so 28 + 86 × 30 =
    // 2608. The last block has 84 frames, which is 3 groups. The 12 is the count block and the
    // final 8 is the end block.
    ASSERT_EQ(size, 32 + 12 + 2608 * 2 + (28 + 30 * 3) + 8);
    // 0xEE fills the buffer so any byte the outline or encoder fails to write shows up in the
    // decode check.
    std::vector<uint8_t> out(size, 0xEE);
    app::write_stream_outline(out.data(), header, frames);

    const Pcm tone = music(0.2);
    for (int c = 0; c < 2; c++) {
        const std::vector<int16_t> samples = channel_of(tone, c);
        size_t at = 0;
        const app::StreamChannels which = c == 0 ? app::StreamChannels::Left : app::StreamChannels::Right;
        // The callback fills only s[0] and advances `at` across calls, so each block continues the
        // channel's samples where the previous block stopped. Returning true keeps encoding.
        app::encode_stream_channels(out.data(), header.size(), frames, which, [&](int16_t* const* s, uint32_t n) {
            for (uint32_t i = 0; i < n; i++) s[0][i] = samples[at++];
            return true;
        });
    }
    const uint8_t* count = &out[32];
    EXPECT_EQ(std::string(count, count + 4), "SCCl");
    EXPECT_EQ(le32(count + 4), 12u);
    EXPECT_EQ(le32(count + 8), 3u);
    const uint8_t* block = count + 12;
    EXPECT_EQ(std::string(block, block + 4), "SCDl");
    EXPECT_EQ(le32(block + 4), 2608u);
    EXPECT_EQ(le32(block + 8), 2408u);
    EXPECT_EQ(le32(block + 12), 0u);
    // The right channel starts 1294 bytes into the block's channel data, which is 4 + 86 × 15.
    EXPECT_EQ(le32(block + 16), 1294u);

    // Every byte is accounted for (the reader checks each block's size, offsets and history).
    const std::string stream(out.begin(), out.end());
    // decode_stream walks every block, so a wrong size, offset or leftover 0xEE byte fails here
    // with an error message.
    const DecodedStream decoded = decode_stream(stream, 0);
    ASSERT_EQ(decoded.error, "");
    EXPECT_EQ(decoded.size, size);
    EXPECT_EQ(decoded.header_rate, 44100u);
    EXPECT_EQ(decoded.header_frames, frames);

    // Each channel's frames are the reference encoding of its samples, carried across blocks.
    EXPECT_EQ(compare_with_reference(stream, 0, channel_of(tone, 0), channel_of(tone, 1)), "");

    // Both channels encoded together give the same stream.
    std::vector<uint8_t> both(size, 0xEE);
    app::write_stream_outline(both.data(), header, frames);
    size_t at = 0;
    // With Both, one callback fills s[0] with left and s[1] with right from the interleaved
    // samples, instead of two passes.
    app::encode_stream_channels(both.data(), header.size(), frames, app::StreamChannels::Both,
                                [&](int16_t* const* s, uint32_t n) {
                                    for (uint32_t i = 0; i < n; i++, at++) {
                                        s[0][i] = tone.samples[2 * at];
                                        s[1][i] = tone.samples[2 * at + 1];
                                    }
                                    return true;
                                });
    EXPECT_EQ(both, out);
}

TEST(Stream, StreamsEncodedTogetherAsEachAlone) {
    // Four streams of one length from one feed, both channels (eight searched together) and the
    // right channel alone, come out as each stream encoded by itself.
    const std::string header = build_stream_header(32);
    const uint32_t frames = 2408 + 300;
    const size_t size = app::stream_size(header.size(), frames);
    const Pcm song = music(0.5);
    // Stream k reads the song starting 977 × k frames in and wraps at its frame count, so the four
    // streams carry different audio from one source.
    auto sample = [&](int stream, int channel, size_t at) {
        return song.samples[2 * ((at + 977 * size_t(stream)) % (song.samples.size() / 2)) + size_t(channel)];
    };
    for (const app::StreamChannels which : {app::StreamChannels::Both, app::StreamChannels::Right}) {
        // per is the number of channels each stream takes. first is 1 for Right, so sample() reads
        // the odd, right-hand samples.
        const int per = which == app::StreamChannels::Both ? 2 : 1, first = which == app::StreamChannels::Right;
        // alone starts as a copy of together, so both begin filled with 0xEE and the comparison
        // covers every byte.
        std::vector<std::vector<uint8_t>> together(4, std::vector<uint8_t>(size, 0xEE)), alone = together;
        uint8_t* streams[4];
        for (int k = 0; k < 4; k++) {
            app::write_stream_outline(together[size_t(k)].data(), header, frames);
            app::write_stream_outline(alone[size_t(k)].data(), header, frames);
            streams[k] = together[size_t(k)].data();
            size_t at = 0;
            app::encode_stream_channels(alone[size_t(k)].data(), header.size(), frames, which,
                                        [&](int16_t* const* s, uint32_t n) {
                                            for (uint32_t i = 0; i < n; i++, at++) {
                                                for (int c = 0; c < per; c++) s[c][i] = sample(k, first + c, at);
                                            }
                                            return true;
                                        });
        }
        size_t at = 0;
        // encode_streams is fed one buffer per stream channel, ordered stream-major as k * per +
        // c. That is 8 buffers for Both and 4 for Right.
        ASSERT_TRUE(app::encode_streams(streams, 4, header.size(), frames, which, [&](int16_t* const* s, uint32_t n) {
            for (uint32_t i = 0; i < n; i++, at++) {
                for (int k = 0; k < 4; k++) {
                    for (int c = 0; c < per; c++) s[k * per + c][i] = sample(k, first + c, at);
                }
            }
            return true;
        }));
        EXPECT_EQ(together, alone) << per;
    }
}

}  // namespace
