// Fixtures for the converter tests: template archives and maps built from the map's rules, a
// plain scalar ADPCM encoder and decoder written from the frame rules (the reference the fast
// encoder must match byte for byte), a reader for converted streams, WAV files and test signals.
#pragma once

#include "support/test_support.h"

#include <cstdint>
#include <string>
#include <vector>

namespace converter_fixtures {

namespace fs = std::filesystem;

//--------------------------------------------------------------------------------------------------
// [SECTION] Maps
//--------------------------------------------------------------------------------------------------

struct MapNode {
    uint16_t value = 0;     // first 16-bit value: 0 starts a chain, 1..G names a stream-table entry
    bool has_next = false;  // high nibble of the byte at +5
    uint16_t next = 0;      // value at +18
};

struct BuiltMap {
    std::string bytes;
    size_t node_table = 32;  // where node k's place / 4 is kept (32 + 2k)
    std::vector<size_t> node_places;
    size_t last_node = 0, m = 0, u = 0, w = 0, d = 0, table = 0;  // offsets the check walks through
    uint32_t entries = 0;
};

// A map that passes the check: `nodes` as given, a stream table of `entries` entries.
BuiltMap build_map(const std::vector<MapNode>& nodes, uint32_t entries);

// Nodes for chains: each chain is a start node (value 0) followed by one node per value.
std::vector<MapNode> chain_nodes(const std::vector<std::vector<uint16_t>>& chains);

//--------------------------------------------------------------------------------------------------
// [SECTION] Templates and archives
//--------------------------------------------------------------------------------------------------

struct ArchiveFile {
    std::string name;
    std::string bytes;
};

// An archive with `magic` ("BIGF" or "BIG4") holding `files`.
std::string build_archive(const std::vector<ArchiveFile>& files, const std::string& magic = "BIGF");

// A stream header block of `size` bytes (16 to 128) with the rate and frame count tags (n bytes
// each), a one-byte marker and another tag, ended by 0xFF.
std::string build_stream_header(size_t size = 40, int rate_bytes = 4, int frames_bytes = 4);

// The four files of a template named `song` as archive entries.
std::vector<ArchiveFile> template_files(const std::string& song, const std::string& map,
                                        const std::string& header = build_stream_header());

// A game folder whose audio/music0.viv holds both templates: straight with `straight_pieces`
// pieces, interactive with four chains of `interactive_pieces` (and `extra_entries` unused
// stream-table entries).
void make_game_dir(const fs::path& game, unsigned straight_pieces = 1, unsigned interactive_pieces = 2,
                   unsigned extra_entries = 3);

//--------------------------------------------------------------------------------------------------
// [SECTION] ADPCM reference
//--------------------------------------------------------------------------------------------------

struct RefChannel {
    int h1 = 0, h2 = 0;
};

// The encoder as the rules read, one candidate after another.
void reference_encode_frame(const int16_t* x, RefChannel& ch, uint8_t* out);
// Decodes one 15-byte frame into 28 samples.
void reference_decode_frame(const uint8_t* frame, RefChannel& ch, int16_t* out);

//--------------------------------------------------------------------------------------------------
// [SECTION] Converted streams
//--------------------------------------------------------------------------------------------------

struct DecodedStream {
    uint32_t header_rate = 0;    // tag 0x84
    uint32_t header_frames = 0;  // tag 0x85
    uint32_t count_blocks = 0;   // from "SCCl"
    size_t size = 0;             // up to and with "SCEl"
    std::vector<int16_t> left, right;
    std::string error;  // empty when the stream is well formed
};

// Reads and decodes the stream at `offset` of `bytes`, checking every block's sizes and offsets
// (and, when decoding, the history each block opens with).
DecodedStream decode_stream(const std::string& bytes, size_t offset, bool decode_samples = true);

// Compares every ADPCM frame of the stream at `offset` with the reference encoding of `left` and
// `right` (zeros past their ends); empty when they all match, else where the first one differs.
std::string compare_with_reference(const std::string& bytes, size_t offset, const std::vector<int16_t>& left,
                                   const std::vector<int16_t>& right);

//--------------------------------------------------------------------------------------------------
// [SECTION] Audio
//--------------------------------------------------------------------------------------------------

// Interleaved PCM at `rate` with `channels` channels.
struct Pcm {
    std::vector<int16_t> samples;
    int channels = 2;
    uint32_t rate = 44100;
    size_t frames() const { return samples.size() / size_t(channels); }
};

enum class WavSample { U8, S16, S24, F32 };
std::string wav_bytes(const Pcm& pcm, WavSample format = WavSample::S16);

Pcm sine(double seconds, double hz, uint32_t rate = 44100, int channels = 2, double amplitude = 12000);
Pcm sweep(double seconds, double from_hz, double to_hz, uint32_t rate = 44100, double amplitude = 12000);
// Synthesised music: chords of plucked and bowed voices, bass, drums, noise, rising and falling
// dynamics with loud passages; deterministic.
Pcm music(double seconds, uint32_t rate = 44100);

// Signal-to-noise ratio in dB of `decoded` against `original` (same length).
double snr_db(const std::vector<int16_t>& original, const std::vector<int16_t>& decoded);

// One channel of interleaved stereo samples.
std::vector<int16_t> channel_of(const Pcm& pcm, int channel);

// True when `program` is on PATH.
bool have_program(const std::string& program);
// Runs `argv` (argv[0] looked up on PATH); true on exit status 0.
bool run_quietly(const std::vector<std::string>& argv);

}  // namespace converter_fixtures
