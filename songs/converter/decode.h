// decode: a song's bytes to 16-bit frames, then to the game's 44100 Hz.
// The file's extension names its format (mp3, flac, ogg with Vorbis, wav); the bytes must be of
// that format. Only the first two channels are kept.
#pragma once

#include "songs/converter/large_buffer.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

typedef struct sf_private_tag SNDFILE;
typedef struct mpg123_handle_struct mpg123_handle;

namespace app {

// Interleaved 16-bit frames of one or two channels. The data moves only when reserve() grows it,
// so readers on other threads may hold data() while frames are added within the capacity.
struct PcmFrames {
    LargeBuffer<int16_t> samples;
    int channels = 0;
    uint64_t frames = 0;
    uint64_t capacity = 0;  // in frames

    const int16_t* data() const { return samples.get(); }
    void reserve(uint64_t frame_count);                     // may throw std::bad_alloc
    void append(const int16_t* frames_in, uint64_t count);  // grows as needed
};

struct DecodedSong {
    PcmFrames pcm;
    uint32_t rate = 0;
};

struct SndfileCloser {
    void operator()(SNDFILE* f) const;
};

struct Mpg123Closer {
    void operator()(mpg123_handle* h) const;
};

// A decoder reading from bytes in memory (which must outlive it). Not movable: the decoder keeps
// the address of `file`.
struct SongDecoder {
    struct MemoryFile {
        const char* data = nullptr;
        int64_t size = 0, at = 0;
    } file;
    std::unique_ptr<SNDFILE, SndfileCloser> sf;
    // MP3 is decoded by the MPEG decoder directly, to the end of the data: through the general
    // reader a variable-rate file without a length header stops where its first frames' bit rate
    // says the file ends.
    std::unique_ptr<mpg123_handle, Mpg123Closer> mpeg;
    int source_channels = 0;
    int channels = 0;  // kept: 1 or 2
    uint32_t rate = 0;
    uint64_t estimated_frames = 0;  // the decoder's guess; 0 when it has none
    bool exact_length = false;      // estimated_frames is the MP3's exact length (every frame read)
    uint32_t frame_samples = 0;     // MP3: samples per MPEG frame
    bool floating = false;          // samples come as floats and are scaled here
    std::vector<int16_t> buffer;
    std::vector<float> float_buffer;
    std::string error;  // why opening failed when a decoding library is missing

    SongDecoder() = default;
    SongDecoder(const SongDecoder&) = delete;
    SongDecoder& operator=(const SongDecoder&) = delete;
};

// Opens `bytes`, the contents of a file with extension `extension`; false when the format is not
// one the game reads, or when a decoding library cannot be loaded (then `decoder.error` says which).
bool open_song_decoder(SongDecoder& decoder, std::string_view bytes, std::string_view extension);

// Opens the MP3 in `bytes` (without reading every frame first) and seeks to output frame `frame`;
// false when it cannot be opened or the decoder cannot get exactly there.
bool open_mp3_at(SongDecoder& decoder, std::string_view bytes, uint64_t frame);

// Decodes up to `count` frames into `out` (decoder.channels per frame); 0 at the end.
uint64_t decode_frames(SongDecoder& decoder, int16_t* out, uint64_t count);

// Opens and decodes at most `max_seconds`; false when the format is not one the game reads or
// there is no audio. May throw std::bad_alloc.
bool decode_song(std::string_view bytes, std::string_view extension, uint64_t max_seconds, DecodedSong& song);

// Prepares `song` for the frames of an open decoder: its rate and channels, and room for the
// decoder's guess of its length (at most `limit` frames, and only as much as `file_bytes` could
// plausibly hold: a damaged header can claim anything).
void start_song(const SongDecoder& decoder, uint64_t limit, size_t file_bytes, DecodedSong& song);

// Decodes the rest of an open decoder into `song`, up to `limit` frames in all.
void decode_rest(SongDecoder& decoder, uint64_t limit, DecodedSong& song);

// The text after the last '.' of the last path component (after the last '/' or '\').
std::string_view file_extension(std::string_view path);

// Frames at 44100 Hz that resampling `frames` at `rate` gives.
uint64_t resampled_frames(uint64_t frames, uint32_t rate);

// Linear interpolation to 44100 Hz: output frame j reads source position j * rate / 44100, between
// frame k and k + 1 (k again at the end), truncated toward zero. Keeps the channel count.
void resample_song(DecodedSong& song);

}  // namespace app
