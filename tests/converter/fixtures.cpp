/*
 * Builds inputs and checks outputs for the converter tests: synthetic PCM (sine, sweep, a seeded
 * music mix), WAV files in four sample types, and byte images of the game's map, archive and
 * stream-header formats, which make_game_dir assembles into one archive. A reference ADPCM coder
 * works on 28-sample frames of 15 bytes. Its encoder and decoder share one reconstruction formula,
 * so the history each keeps in a RefChannel stays in step. decode_stream walks a converted
 * stream's SCHl, SCCl, SCDl and SCEl blocks, checking each size, count and stored history against
 * the reference decoder, while compare_with_reference re-encodes the source and compares it frame
 * by frame. The last helpers look up programs on PATH and run them with PATH passed in their
 * options.
 */
#include "converter/fixtures.h"

#include <unistd.h>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>

namespace converter_fixtures {

namespace {

// Writes the low 16 bits of v little-endian over two existing bytes. The string must already reach
// at + 2, because operator[] does not grow it.
void put16(std::string& s, size_t at, uint32_t v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char((v >> 8) & 0xFF);
}
// Little-endian 32-bit write as two 16-bit halves, low half first.
void put32(std::string& s, size_t at, uint32_t v) {
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}
// Big-endian 32-bit write: byte i takes bits 31-8i down to 24-8i, so 0x01020304 becomes bytes 01
// 02 03 04.
void put_be32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = char((v >> (24 - 8 * i)) & 0xFF);
}
// Grows the string by four bytes and fills them little-endian, for building headers front to back.
void append32(std::string& s, uint32_t v) {
    s.resize(s.size() + 4);
    put32(s, s.size() - 4, v);
}
// Little-endian 32-bit read, working from byte at+3 down. Each char goes through uint8_t so that a
// byte above 0x7F does not sign-extend into the higher bits.
uint32_t get32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | uint8_t(s[at + i]);
    return v;
}
// Rounds up to a multiple of four: 5 becomes 8, and 8 stays 8.
size_t align4(size_t v) { return (v + 3) / 4 * 4; }
// Saturates to the int16_t range, e.g. 40000 becomes 32767.
int clamp16(long v) { return v < -32768 ? -32768 : v > 32767 ? 32767 : int(v); }

// Pairs of weights on the previous two reconstructed samples (h1, h2), one pair per filter index
// taken from the high nibble of a frame's first byte. The prediction is scaled by 256, hence the
// >> 8 after each use.
constexpr int kCoef[4][2] = {{0, 0}, {240, 0}, {460, -208}, {392, -220}};

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] Maps
//--------------------------------------------------------------------------------------------------

BuiltMap build_map(const std::vector<MapNode>& nodes, uint32_t entries) {
    // The node table at node_table holds two bytes per node, and the 20-byte nodes start at the
    // next multiple of four. The remaining fields sit at offsets derived from the last node. nodes
    // must not be empty, because nodes.back() and count - 1 need at least one.
    BuiltMap map;
    const size_t count = nodes.size();
    // E.g. a table ending at byte 26 puts the first node at 28. With nodes 20 bytes apart, every
    // node place stays a multiple of four.
    const size_t first_node = align4(map.node_table + 2 * count);
    map.last_node = first_node + 20 * (count - 1);
    const uint32_t last_nibble = nodes.back().has_next ? 1 : 0;
    // When the last node has has_next, m moves from 16 to 20 bytes past that node's start.
    map.m = map.last_node + 16 + 4 * last_nibble;  // c = 1: u / 4 is the 16-bit value at m
    map.u = map.last_node + 80;
    map.w = map.u + 16 + 4;  // d = 1, and the value at u + 12 is 0
    map.d = align4(map.w + 4);
    map.table = map.d + 4 * 2 + 4;  // b = 2
    map.entries = entries;
    std::string& s = map.bytes;
    // The buffer is zero-filled and at least 64 bytes long, so every byte the builder does not set
    // reads as zero, and the fixed header up to offset 19 fits even with few entries.
    s.assign(std::max<size_t>(map.table + 8 * size_t(entries), 64), '\0');
    // Fixed header: five magic bytes, single bytes at offsets 13, 15 and 16, and the node count as
    // 16 bits at offset 18.
    std::memcpy(&s[0], "xDFP\x04", 5);
    s[13] = 2;
    s[15] = 1;
    s[16] = 1;
    put16(s, 18, uint32_t(count));
    for (size_t k = 0; k < count; k++) {
        const size_t place = first_node + 20 * k;
        map.node_places.push_back(place);
        // Each table slot holds the node's offset divided by four, which is exact because node
        // places are multiples of four. has_next is bit 0x10 of the node's sixth byte, and next is
        // stored in its last two bytes.
        put16(s, map.node_table + 2 * k, uint32_t(place / 4));
        put16(s, place, nodes[k].value);
        s[place + 5] = char(nodes[k].has_next ? 0x10 : 0x00);
        put16(s, place + 18, nodes[k].next);
    }
    // These offsets are also stored divided by four. u is last_node + 80 and d is aligned, so the
    // table start d + 12 and its end, in steps of eight, are multiples of four as well.
    put16(s, map.m, uint32_t(map.u / 4));
    put32(s, map.w, uint32_t(map.d / 4));
    put32(s, map.d + 4, uint32_t((map.table + 8 * size_t(entries)) / 4));
    // Entry i holds two 32-bit words that differ from fixed bases by i, so each entry stays
    // distinguishable.
    for (uint32_t i = 0; i < entries; i++) {
        put32(s, map.table + 8 * i, 0xA0000000u + i);  // the template's own stream places
        put32(s, map.table + 8 * i + 4, 0xB0000000u + i);
    }
    return map;
}

// Flattens chains into one node list: each chain gets a head with value 0, then one node per
// value. next is always the index of the following node, and has_next is false on a chain's last
// value and on the head of an empty chain. {{5, 6}} gives {0, true, 1}, {5, true, 2}, {6, false,
// 3}.
std::vector<MapNode> chain_nodes(const std::vector<std::vector<uint16_t>>& chains) {
    std::vector<MapNode> nodes;
    for (const auto& values : chains) {
        nodes.push_back({0, !values.empty(), uint16_t(nodes.size() + 1)});
        for (size_t j = 0; j < values.size(); j++) {
            nodes.push_back({values[j], j + 1 < values.size(), uint16_t(nodes.size() + 1)});
        }
    }
    return nodes;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Templates and archives
//--------------------------------------------------------------------------------------------------

std::string build_archive(const std::vector<ArchiveFile>& files, const std::string& magic) {
    // Each directory entry is eight zero bytes, for the offset and size filled in below, followed
    // by the name and a NUL.
    std::string directory;
    for (const ArchiveFile& f : files) directory += std::string(8, '\0') + f.name + '\0';
    const size_t header = 16 + directory.size();
    // The fixed fields at offsets 4, 8 and 12 assume a four-byte magic, which makes the header 16
    // bytes plus the directory. The file count and header size are big-endian.
    std::string out = magic + std::string(12, '\0') + directory;
    put_be32(out, 8, uint32_t(files.size()));
    put_be32(out, 12, uint32_t(header));
    size_t entry = 16;
    for (const ArchiveFile& f : files) {
        // Each file's offset is the string's length before its bytes are appended, so the data
        // follows the directory back to back in file order.
        put_be32(out, entry, uint32_t(out.size()));
        put_be32(out, entry + 4, uint32_t(f.bytes.size()));
        entry += 8 + f.name.size() + 1;
        out += f.bytes;
    }
    // The total length goes at offset 4 little-endian, unlike the big-endian fields.
    put32(out, 4, uint32_t(out.size()));
    return out;
}

std::string build_stream_header(size_t size, int rate_bytes, int frames_bytes) {
    // After the four bytes at offset 8, each tagged field is a tag byte, a length byte and that
    // many value bytes, which decode_stream reads big-endian. rate_bytes 2 thus gives 0x5555.
    std::string h = "SCHl";
    append32(h, uint32_t(size));
    h += std::string("PT\0\0", 4);
    h += '\xFD';                          // a one-byte marker
    h += std::string("\x82\x01\x02", 3);  // channels: 2
    h += char(0x84);
    h += char(rate_bytes);
    for (int i = 0; i < rate_bytes; i++) h += char(0x55);
    h += char(0x85);
    h += char(frames_bytes);
    for (int i = 0; i < frames_bytes; i++) h += char(0x66);
    h += std::string("\x8A\x01\x00", 3);
    // 0xFF ends the fields, and resize pads with zeros up to size. size must be at least 24 +
    // rate_bytes + frames_bytes, or the end marker is cut off.
    h += '\xFF';
    h.resize(size, '\0');
    return h;
}

std::vector<ArchiveFile> template_files(const std::string& song, const std::string& map, const std::string& header) {
    std::string main = header + std::string(200, '\x11');  // the template's own music after the header
    return {{"music\\" + song + "\\tune.mpf", map},
            {"music\\" + song + "\\loading0.mus", "loading stream of " + song},
            {"music\\" + song + "\\overlay0.mus", "overlay stream of " + song},
            {"music\\" + song + "\\main.mus", main}};
}

void make_game_dir(const fs::path& game, unsigned straight_pieces, unsigned interactive_pieces,
                   unsigned extra_entries) {
    // One straight chain of values 1 to straight_pieces, with one map entry each.
    std::vector<uint16_t> straight;
    for (unsigned k = 1; k <= straight_pieces; k++) straight.push_back(uint16_t(k));
    // Four lanes of consecutive values: lane L holds L·n + 1 to L·n + n for n =
    // interactive_pieces, so n = 2 gives {1,2}, {3,4}, {5,6}, {7,8}. That map gets 4n +
    // extra_entries entries.
    std::vector<std::vector<uint16_t>> lanes(4);
    for (unsigned lane = 0; lane < 4; lane++) {
        for (unsigned k = 1; k <= interactive_pieces; k++)
            lanes[lane].push_back(uint16_t(lane * interactive_pieces + k));
    }
    auto files = template_files("ruzadodav2", build_map(chain_nodes({straight}), straight_pieces).bytes);
    auto interactive =
        template_files("HOLLER", build_map(chain_nodes(lanes), 4 * interactive_pieces + extra_entries).bytes);
    files.insert(files.end(), interactive.begin(), interactive.end());
    // Both templates go into one archive at audio/music0.viv under game.
    testing_support::write_file(game / "audio" / "music0.viv", build_archive(files));
}

//--------------------------------------------------------------------------------------------------
// [SECTION] ADPCM reference
//--------------------------------------------------------------------------------------------------

void reference_encode_frame(const int16_t* x, RefChannel& ch, uint8_t* out) {
    // Tries every filter (4 of them) and shift index (0 to 12) on the 28 samples, starting each
    // trial from a copy of the channel history. It keeps the pair with the least squared error,
    // and only the emitting loop below moves ch.
    long best_error = -1;
    int best_filter = 0, best_shift = 0;
    for (int f = 0; f < 4; f++) {
        for (int i = 0; i <= 12; i++) {
            // s = 20 - i makes each step of n worth 2^(s - 8) sample units, so index 0 steps by
            // 4096 and index 12 by 1.
            const int s = 20 - i;
            int h1 = ch.h1, h2 = ch.h2;
            long error = 0;
            bool abandoned = false;
            for (int t = 0; t < 28 && !abandoned; t++) {
                const long p = long(kCoef[f][0]) * h1 + long(kCoef[f][1]) * h2;
                // n is the prediction error rounded to nearest and clamped to a signed 4-bit
                // nibble. d rebuilds the sample exactly as reference_decode_frame will, so each
                // trial follows the decoder's history.
                long n = long(std::floor(double(256L * x[t] - p) / std::ldexp(1.0, s) + 0.5));
                n = n < -8 ? -8 : n > 7 ? 7 : n;
                const int d = clamp16((n * (1L << s) + p) >> 8);
                error += long(d - x[t]) * (d - x[t]);
                // Once a trial's running error reaches the best so far it cannot win, because only
                // a strictly smaller error replaces the best. Ties therefore go to the earliest
                // filter and shift tried.
                if (best_error >= 0 && error >= best_error) abandoned = true;
                h2 = h1;
                h1 = d;
            }
            if (!abandoned && (best_error < 0 || error < best_error)) {
                best_error = error;
                best_filter = f;
                best_shift = i;
            }
        }
    }
    // Emit the winner.
    const int s = 20 - best_shift;
    // Byte 0 holds the filter in the high nibble and the shift index in the low one. Fourteen
    // bytes of nibbles follow, making 15 in all.
    out[0] = uint8_t(best_filter << 4 | best_shift);
    for (int t = 0; t < 28; t++) {
        // Repeats the winner's arithmetic, now moving ch forward so the next frame continues from
        // this frame's reconstructed samples.
        const long p = long(kCoef[best_filter][0]) * ch.h1 + long(kCoef[best_filter][1]) * ch.h2;
        long n = long(std::floor(double(256L * x[t] - p) / std::ldexp(1.0, s) + 0.5));
        n = n < -8 ? -8 : n > 7 ? 7 : n;
        const int d = clamp16((n * (1L << s) + p) >> 8);
        ch.h2 = ch.h1;
        ch.h1 = d;
        // Even samples go into the high nibble, and the assignment clears the low one; odd samples
        // are then ORed in. n & 0xF keeps two's complement, so -1 is stored as 0xF.
        if (t % 2 == 0)
            out[1 + t / 2] = uint8_t((n & 0xF) << 4);
        else
            out[1 + t / 2] |= uint8_t(n & 0xF);
    }
}

void reference_decode_frame(const uint8_t* frame, RefChannel& ch, int16_t* out) {
    // Reads the filter and shift index back from byte 0, then takes each byte's nibbles high
    // first.
    const int f = frame[0] >> 4, s = 20 - (frame[0] & 0xF);
    for (int t = 0; t < 28; t++) {
        const int nibble = t % 2 == 0 ? frame[1 + t / 2] >> 4 : frame[1 + t / 2] & 0xF;
        // Nibbles 8 to 15 are negative: 0xF is -1 and 0x8 is -8.
        const long n = nibble >= 8 ? nibble - 16 : nibble;
        // The same reconstruction as the encoder, with the result saturated and fed into the
        // history for the next sample.
        const int d = clamp16((n * (1L << s) + long(kCoef[f][0]) * ch.h1 + long(kCoef[f][1]) * ch.h2) >> 8);
        out[t] = int16_t(d);
        ch.h2 = ch.h1;
        ch.h1 = d;
    }
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Converted streams
//--------------------------------------------------------------------------------------------------

DecodedStream decode_stream(const std::string& bytes, size_t offset, bool decode_samples) {
    DecodedStream out;
    // fail records the reason with the stream's starting offset, not the position reached, and
    // returns whatever was parsed so far.
    auto fail = [&](const std::string& why) {
        out.error = why + " at " + std::to_string(offset);
        return out;
    };
    size_t at = offset;
    // The header block's length at +4 covers its tagged fields, which are read from +12 until 0xFF
    // or the block's end.
    if (at + 8 > bytes.size() || bytes.compare(at, 4, "SCHl") != 0) return fail("no header block");
    const uint32_t header_size = get32(bytes, at + 4);
    for (size_t p = at + 12; p < at + header_size && uint8_t(bytes[p]) != 0xFF;) {
        const uint8_t tag = uint8_t(bytes[p]);
        // Tags 0xFC and above are single bytes with no length or value.
        if (tag >= 0xFC) {
            p++;
            continue;
        }
        const size_t n = uint8_t(bytes[p + 1]);
        uint32_t v = 0;
        for (size_t i = 0; i < n; i++) v = v << 8 | uint8_t(bytes[p + 2 + i]);
        // Only 0x84 and 0x85 are kept; other fields are skipped by their length.
        if (tag == 0x84) out.header_rate = v;
        if (tag == 0x85) out.header_frames = v;
        p += 2 + n;
    }
    at += header_size;
    // Next must come an SCCl block exactly 12 bytes long, whose third word is the expected number
    // of data blocks.
    if (bytes.compare(at, 4, "SCCl") != 0 || get32(bytes, at + 4) != 12) return fail("no count block");
    out.count_blocks = get32(bytes, at + 8);
    at += 12;
    RefChannel channels[2];
    uint32_t blocks = 0, frames = 0;
    // Each SCDl block has its size at +4, the frame count n at +8, and the two channels' data
    // offsets at +12 and +16.
    while (at + 8 <= bytes.size() && bytes.compare(at, 4, "SCDl") == 0) {
        const uint32_t size = get32(bytes, at + 4), n = get32(bytes, at + 8);
        // Each channel holds a four-byte history and then ceil(n / 28) frames of 15 bytes, so a
        // block is 20 + 2 × (4 + 15·adpcm) = 28 + 30·adpcm bytes. n = 100 gives 4 frames, 148
        // bytes, and the right channel at 64.
        const uint32_t adpcm = (n + 27) / 28;
        if (size != 28 + 30 * adpcm) return fail("block size " + std::to_string(size));
        if (get32(bytes, at + 12) != 0 || get32(bytes, at + 16) != 4 + 15 * adpcm) return fail("channel offsets");
        // With decode_samples false, only the layout and counts are checked, and left and right
        // stay empty.
        for (int c = 0; c < 2 && decode_samples; c++) {
            const size_t data = at + 20 + (c == 0 ? 0 : 4 + 15 * adpcm);
            // The history stored at a channel's start must equal the reference decoder's history
            // after the previous block. State therefore carries across blocks and starts from the
            // RefChannel default.
            const int h1 = int16_t(uint16_t(uint8_t(bytes[data]) | uint8_t(bytes[data + 1]) << 8));
            const int h2 = int16_t(uint16_t(uint8_t(bytes[data + 2]) | uint8_t(bytes[data + 3]) << 8));
            if (h1 != channels[c].h1 || h2 != channels[c].h2) return fail("history");
            std::vector<int16_t>& samples = c == 0 ? out.left : out.right;
            for (uint32_t f = 0; f < adpcm; f++) {
                int16_t decoded[28];
                reference_decode_frame(reinterpret_cast<const uint8_t*>(&bytes[data + 4 + 15 * f]), channels[c],
                                       decoded);
                // The last frame of a block keeps only n - 28f samples, e.g. 16 of the fourth
                // frame when n is 100.
                const uint32_t keep = std::min<uint32_t>(28, n - 28 * f);
                samples.insert(samples.end(), decoded, decoded + keep);
            }
        }
        at += size;
        blocks++;
        frames += n;
    }
    // After the last data block comes an 8-byte SCEl block. The data block count and the sum of n
    // must match the count block and the 0x85 header field.
    if (bytes.compare(at, 4, "SCEl") != 0 || get32(bytes, at + 4) != 8) return fail("no end block");
    if (blocks != out.count_blocks || frames != out.header_frames) return fail("counts");
    // size spans from offset through the end block, so a caller can step to whatever follows.
    out.size = at + 8 - offset;
    return out;
}

std::string compare_with_reference(const std::string& bytes, size_t offset, const std::vector<int16_t>& left,
                                   const std::vector<int16_t>& right) {
    // Skips the header block by its stored length, then the 12-byte count block. No layout checks
    // happen here, so the stream should already have passed decode_stream.
    size_t at = offset + get32(bytes, offset + 4) + 12;
    const std::vector<int16_t>* channels[2] = {&left, &right};
    // One history per channel, carried across all frames and blocks.
    RefChannel refs[2];
    size_t first = 0;
    while (bytes.compare(at, 4, "SCDl") == 0) {
        const uint32_t n = get32(bytes, at + 8), adpcm = (n + 27) / 28;
        for (int c = 0; c < 2; c++) {
            // Skips the block's 20-byte head, the left channel's span for the right channel, and
            // the four history bytes, to reach the first 15-byte frame.
            const size_t data = at + 20 + (c == 0 ? 0 : get32(bytes, at + 16)) + 4;
            for (uint32_t f = 0; f < adpcm; f++) {
                int16_t x[28] = {};
                for (size_t t = 0; t < 28; t++) {
                    const size_t j = first + 28 * f + t;
                    // The source index runs on across block boundaries. A last frame that reaches
                    // past n takes the next block's samples, and zeros are used only past the end
                    // of the source.
                    x[t] = j < channels[c]->size() ? (*channels[c])[j] : 0;
                }
                uint8_t expected[15];
                reference_encode_frame(x, refs[c], expected);
                // Returns at the first mismatch, naming the channel and the source sample index
                // where that frame starts. An empty string means every frame matched.
                if (std::memcmp(&bytes[data + 15 * f], expected, 15) != 0) {
                    return "channel " + std::to_string(c) + " differs at frame " + std::to_string(first + 28 * f);
                }
            }
        }
        first += n;
        // Advances by each block's stored size until it meets something other than SCDl, normally
        // the end block.
        at += get32(bytes, at + 4);
    }
    return "";
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Audio
//--------------------------------------------------------------------------------------------------

std::string wav_bytes(const Pcm& pcm, WavSample format) {
    // Bits per sample come from the format; F32 is the only 32-bit case.
    const int bits = format == WavSample::U8 ? 8 : format == WavSample::S16 ? 16 : format == WavSample::S24 ? 24 : 32;
    // Bytes per frame, e.g. 6 for stereo 24-bit; this is also the fmt chunk's block align.
    const uint32_t block = uint32_t(pcm.channels * bits / 8);
    std::string data;
    for (int16_t s : pcm.samples) {
        switch (format) {
        // Unsigned 8-bit keeps the high byte offset by 128: -32768 becomes 0, 0 becomes 128, and
        // 32767 becomes 255.
        case WavSample::U8: data += char(uint8_t((s >> 8) + 128)); break;
        case WavSample::S16:
            data += char(s & 0xFF);
            data += char((s >> 8) & 0xFF);
            break;
        case WavSample::S24:
            // 24-bit writes a zero low byte before the 16-bit sample, so each value is the source
            // times 256 and converts back exactly.
            data += '\0';
            data += char(s & 0xFF);
            data += char((s >> 8) & 0xFF);
            break;
        case WavSample::F32: {
            // Float divides by 32768, so -32768 becomes -1.0 and 16384 becomes 0.5. The four bytes
            // are copied as the host stores them.
            const float f = float(s) / 32768.0f;
            char b[4];
            std::memcpy(b, &f, 4);
            data.append(b, 4);
            break;
        }
        }
    }
    std::string w = "RIFF";
    // The RIFF size counts everything after its own field: 4 for WAVE, 24 for the fmt chunk, 8 for
    // the data chunk header, plus the data.
    append32(w, uint32_t(36 + data.size()));
    w += "WAVEfmt ";
    append32(w, 16);
    // Format tag 3 marks IEEE float and 1 integer PCM. The channel count and these 16-bit fields
    // are written as one byte and a zero, so only values below 256 fit.
    w += char(format == WavSample::F32 ? 3 : 1);
    w += '\0';
    w += char(pcm.channels);
    w += '\0';
    append32(w, pcm.rate);
    append32(w, pcm.rate * block);
    w += char(block);
    w += '\0';
    w += char(bits);
    w += '\0';
    w += "data";
    append32(w, uint32_t(data.size()));
    return w + data;
}

Pcm sine(double seconds, double hz, uint32_t rate, int channels, double amplitude) {
    Pcm pcm;
    pcm.rate = rate;
    pcm.channels = channels;
    // The frame count truncates seconds × rate, e.g. 0.5 s at 8000 Hz gives 4000. Every channel
    // gets the same rounded value.
    const size_t frames = size_t(seconds * rate);
    for (size_t j = 0; j < frames; j++) {
        const int16_t v = int16_t(std::lround(amplitude * std::sin(2 * M_PI * hz * double(j) / rate)));
        for (int c = 0; c < channels; c++) pcm.samples.push_back(v);
    }
    return pcm;
}

Pcm sweep(double seconds, double from_hz, double to_hz, uint32_t rate, double amplitude) {
    Pcm pcm;
    pcm.rate = rate;
    const size_t frames = size_t(seconds * rate);
    // Exponential sweep: the frequency from_hz·e^(kt) reaches to_hz at the end, and the phase is
    // its integral. to_hz must differ from from_hz, or k is zero and the phase divides by it.
    const double k = std::log(to_hz / from_hz) / seconds;
    for (size_t j = 0; j < frames; j++) {
        const double t = double(j) / rate;
        const double phase = 2 * M_PI * from_hz * (std::exp(k * t) - 1) / k;
        pcm.samples.push_back(int16_t(std::lround(amplitude * std::sin(phase))));
        // Two samples per frame, sine on the left and cosine on the right: the same phase a
        // quarter cycle apart.
        pcm.samples.push_back(int16_t(std::lround(amplitude * std::cos(phase))));
    }
    return pcm;
}

Pcm music(double seconds, uint32_t rate) {
    Pcm pcm;
    pcm.rate = rate;
    const size_t frames = size_t(seconds * rate);
    pcm.samples.resize(frames * 2);
    // The fixed seed makes the output repeat exactly from run to run. Each frame draws twice
    // (white, then air), so adding a draw shifts every later sample.
    std::mt19937 random(12345);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    static const double chords[4][3] = {{261.63, 329.63, 392.00},   // C
                                        {220.00, 261.63, 329.63},   // Am
                                        {174.61, 220.00, 261.63},   // F
                                        {196.00, 246.94, 293.66}};  // G
    const double beat = 0.5;                                        // 120 beats a minute
    double hat = 0, snare_tone = 0, previous_noise = 0;
    for (size_t j = 0; j < frames; j++) {
        const double t = double(j) / rate;
        // A bar lasts four beats, 2 seconds, and the chords cycle C, Am, F, G. For example, t = 5
        // s falls in bar 2, which plays F.
        const int bar = int(t / (4 * beat));
        const double in_beat = std::fmod(t, beat), in_half = std::fmod(t, beat / 2);
        const double* chord = chords[bar % 4];
        // Dynamics: quiet, building to loud passages, falling back (a 16-second cycle).
        const double dynamics = 0.12 + 0.88 * (0.5 - 0.5 * std::cos(2 * M_PI * t / 16));
        double left = 0, right = 0;
        for (int v = 0; v < 3; v++) {
            const double f = chord[v];
            // Plucked voice: harmonics decaying from each beat.
            const double pluck =
                std::exp(-6 * in_beat) * (std::sin(2 * M_PI * f * t) + 0.5 * std::sin(4 * M_PI * f * t) +
                                          0.25 * std::sin(6 * M_PI * f * 1.003 * t));
            // Bowed pad: slightly detuned pair, an octave down, with vibrato.
            const double vib = 1 + 0.004 * std::sin(2 * M_PI * 5.5 * t);
            const double pad = 0.5 * (std::sin(M_PI * f * vib * t) + std::sin(M_PI * f * 1.006 * t));
            left += 0.7 * pluck + 0.3 * pad;
            right += 0.3 * pluck + 0.7 * pad;
        }
        // Bass at a quarter of the root (two octaves down) plus a weaker component an octave down,
        // decaying from each beat.
        const double bass =
            std::exp(-3 * in_beat) * (std::sin(M_PI / 2 * chord[0] * t) + 0.3 * std::sin(M_PI * chord[0] * t));
        // The kick sounds only in the first 0.15 s of a beat, its pitch falling from 170 Hz toward
        // 50 Hz.
        const double kick = in_beat < 0.15 ? std::exp(-25 * in_beat) *
                                                 std::sin(2 * M_PI * (50 + 120 * std::exp(-30 * in_beat)) * in_beat)
                                           : 0;
        const double white = noise(random);
        hat = white - previous_noise;  // crude high-pass: a bright tick
        previous_noise = white;
        // Hats restart every half beat. The snare sounds on odd-numbered beats, mixing noise with
        // a 190 Hz tone.
        const double hats = std::exp(-60 * in_half) * hat;
        const bool snare_beat = int(t / beat) % 2 == 1;
        snare_tone =
            snare_beat ? std::exp(-18 * in_beat) * (0.6 * white + 0.4 * std::sin(2 * M_PI * 190 * in_beat)) : 0;
        const double air = 0.02 * noise(random);
        const double mix_l = dynamics * (0.16 * left + 0.35 * bass + 0.5 * kick + 0.12 * hats + 0.3 * snare_tone) + air;
        const double mix_r =
            dynamics * (0.16 * right + 0.35 * bass + 0.5 * kick + 0.09 * hats + 0.3 * snare_tone) + air;
        // Scaled to full scale and saturated, so loud peaks in the mix clip rather than wrap.
        pcm.samples[2 * j] = int16_t(clamp16(std::lround(mix_l * 32767)));
        pcm.samples[2 * j + 1] = int16_t(clamp16(std::lround(mix_r * 32767)));
    }
    return pcm;
}

double snr_db(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded) {
    double signal = 0, noise = 0;
    // Compares only the overlapping length and returns a fixed 200 when there is no error at all.
    // A signal power 100 times the error power gives 20 dB.
    for (size_t i = 0; i < original.size() && i < decoded.size(); i++) {
        signal += double(original[i]) * original[i];
        noise += (double(original[i]) - decoded[i]) * (double(original[i]) - decoded[i]);
    }
    return noise == 0 ? 200.0 : 10 * std::log10(signal / noise);
}

std::vector<int16_t> channel_of(const Pcm& pcm, int channel) {
    std::vector<int16_t> out;
    // Picks one channel out of interleaved samples; channel must be below pcm.channels.
    for (size_t j = 0; j < pcm.frames(); j++) out.push_back(pcm.samples[j * pcm.channels + channel]);
    return out;
}

namespace {

fs::path find_program(const std::string& program) {
    // Splits PATH at ':', falling back to /usr/bin:/bin when PATH is unset. Returns the first
    // dir/program with execute permission, or an empty path when none has it.
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    // The <= lets a trailing ':' yield one last empty entry. An empty entry gives the bare name,
    // which is checked relative to the working directory.
    while (at <= dirs.size()) {
        const size_t end = std::min(dirs.find(':', at), dirs.size());
        const fs::path candidate = fs::path(dirs.substr(at, end - at)) / program;
        if (::access(candidate.c_str(), X_OK) == 0) return candidate;
        at = end + 1;
    }
    return {};
}

}  // namespace

bool have_program(const std::string& program) { return !find_program(program).empty(); }

bool run_quietly(const std::vector<std::string>& argv) {
    std::vector<std::string> resolved = argv;
    // The program is looked up here and run by its full path. argv must not be empty, and a
    // missing program returns false before anything runs.
    resolved[0] = find_program(argv[0]).string();
    if (resolved[0].empty()) return false;
    testing_support::RunOptions options;
    const char* path = std::getenv("PATH");
    // The child's options carry this process's PATH, or the same fallback. Success means exit
    // status 0.
    options.env = {{"PATH", path ? path : "/usr/bin:/bin"}};
    return testing_support::run_program(resolved, options).status == 0;
}

}  // namespace converter_fixtures
