/*
 * Decodes a song file held in memory into interleaved 16-bit PCM, then converts it to the stream
 * rate. MP3 goes through the MPEG decoder library, and FLAC, Ogg Vorbis and WAV go through the
 * general sound-file library; both read a shared MemoryFile cursor through callbacks.
 * open_song_decoder fills a SongDecoder, and decode_frames pulls frames from whichever handle is
 * set, cutting general-library sources to two channels and scaling float samples itself.
 * start_song and decode_rest grow a PcmFrames buffer up to a frame limit, and resample_song then
 * moves the result to kStreamRate by linear interpolation.
 */
#include "songs/converter/decode.h"

#include "app/text.h"
#include "songs/converter/codec_libs.h"
#include "songs/converter/stream.h"

#include <mpg123.h>
#include <sndfile.h>
#include <algorithm>
#include <cmath>
#include <cstring>

namespace app {

namespace {

//--------------------------------------------------------------------------------------------------
// [SECTION] Reading from memory
//--------------------------------------------------------------------------------------------------

using MemoryFile = SongDecoder::MemoryFile;

sf_count_t memory_length(void* user) { return static_cast<MemoryFile*>(user)->size; }

// SEEK_END counts from the size. A target outside 0..size returns -1 and leaves the cursor where
// it was: with size 100 and at 40, SEEK_CUR by -50 fails because -50 < -40.
sf_count_t memory_seek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? f->at : f->size;
    if (offset < -base || offset > f->size - base) return -1;
    f->at = base + offset;
    return f->at;
}

sf_count_t memory_read(void* out, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    // Reads no more than what is left, and never a negative count. With size 100, at 90 and count
    // 32, ten bytes are copied.
    const sf_count_t n = std::max<sf_count_t>(0, std::min(count, f->size - f->at));
    if (n > 0) std::memcpy(out, f->data + f->at, size_t(n));
    f->at += n;
    return n;
}

// The file is opened read-only, so writes take nothing.
sf_count_t memory_write(const void*, sf_count_t, void*) { return 0; }

sf_count_t memory_tell(void* user) { return static_cast<MemoryFile*>(user)->at; }

//--------------------------------------------------------------------------------------------------
// [SECTION] Formats
//--------------------------------------------------------------------------------------------------

// True when the decoder found the format the extension names.
bool format_matches(std::string_view extension, int format) {
    // Only Ogg also checks the encoding, so an Ogg file that is not Vorbis is refused.
    const int major = format & SF_FORMAT_TYPEMASK, minor = format & SF_FORMAT_SUBMASK;
    if (same_name(extension, "flac")) return major == SF_FORMAT_FLAC;
    if (same_name(extension, "ogg")) return major == SF_FORMAT_OGG && minor == SF_FORMAT_VORBIS;
    if (same_name(extension, "wav")) {
        return major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX || major == SF_FORMAT_RF64 || major == SF_FORMAT_W64;
    }
    return false;
}

// -1.0 to 1.0 onto the 16-bit range, rounded; beyond full scale clips, and NaN is silence.
int16_t full_scale(float x) {
    // Scaling by 32768 maps -1.0 exactly onto -32768. +1.0 gives 32768, which clips to 32767, and
    // the v == v test is false only for NaN.
    const double v = double(x) * 32768.0;
    if (!(v == v)) return 0;
    if (v >= 32767.0) return 32767;
    if (v <= -32768.0) return -32768;
    return int16_t(std::lrint(v));
}

// Counted in samples, not frames; a chunk holds as many whole frames as fit.
constexpr sf_count_t kChunkSamples = 65536;

//--------------------------------------------------------------------------------------------------
// [SECTION] MP3 through the MPEG decoder
//--------------------------------------------------------------------------------------------------

ssize_t mpeg_read(void* user, void* out, size_t count) { return ssize_t(memory_read(out, sf_count_t(count), user)); }

// Passes the offset straight to memory_seek.
off_t mpeg_seek(void* user, off_t offset, int whence) { return off_t(memory_seek(offset, whence, user)); }

// Opens the memory file with the MPEG decoder, 16-bit output at the stream's own rate and channels.
// With `scan`, every frame's header is read first (a few milliseconds for a song), so that the
// length is exact: without a length header in the file, the decoder's guess takes the first
// frame's bit rate for the whole file, which a variable-rate file does not keep to.
bool open_mpeg(SongDecoder& d, bool scan) {
    // The library is loaded on first use, and a failure to load puts its reason in d.error.
    const Mpg123Library* mpg = mpg123_library(d.error);
    if (!mpg) return false;
    // Rewinds the cursor, because open_mp3_at reopens the same bytes after an earlier pass.
    d.file.at = 0;
    int error = 0;
    d.mpeg.reset(mpg->new_handle(nullptr, &error));
    mpg123_handle* h = d.mpeg.get();
    if (!h) return false;
    mpg->param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);  // damaged files are not the game log's business
    long rate = 0;
    int channels = 0, encoding = 0;
    if (mpg->replace_reader_handle(h, mpeg_read, mpeg_seek, nullptr) != MPG123_OK ||
        mpg->open_handle(h, &d.file) != MPG123_OK || mpg->getformat(h, &rate, &channels, &encoding) != MPG123_OK ||
        rate <= 0 || channels <= 0)
        return false;
    // Clearing every format and then allowing only the source's rate and channels in signed 16-bit
    // means the decoder never converts the rate or the channel count.
    mpg->format_none(h);
    if (mpg->format(h, rate, channels, MPG123_ENC_SIGNED_16) != MPG123_OK) return false;
    d.source_channels = d.channels = channels;
    d.rate = uint32_t(rate);
    long stitched = 0;
    // The length counts as exact only when the scan succeeded and the decoder reports zero for
    // MPG123_FRANKENSTEIN.
    d.exact_length = scan && mpg->scan(h) == MPG123_OK &&
                     mpg->getstate(h, MPG123_FRANKENSTEIN, &stitched, nullptr) == MPG123_OK && stitched == 0;
    const off_t length = mpg->length(h);
    // A length of zero or less is unknown and is stored as 0.
    d.estimated_frames = length > 0 ? uint64_t(length) : 0;
    const int spf = mpg->spf(h);
    d.frame_samples = spf > 0 ? uint32_t(spf) : 0;
    return true;
}

uint64_t decode_mpeg(SongDecoder& d, int16_t* out, uint64_t count) {
    const auto read = mpg123_library(d.error)->read;
    const size_t frame_bytes = sizeof(int16_t) * size_t(d.channels);
    uint64_t got = 0;
    while (got < count) {
        size_t done = 0;
        // The read works in bytes, so the bytes done are turned back into whole frames. A
        // new-format notice retries, and an error or a read that returns nothing ends the loop
        // with fewer frames than asked.
        const int rc = read(d.mpeg.get(), out + got * d.channels, size_t(count - got) * frame_bytes, &done);
        got += done / frame_bytes;
        if (rc == MPG123_NEW_FORMAT) continue;
        if (rc != MPG123_OK || done == 0) break;
    }
    return got;
}

}  // namespace

// A handle exists only once its library is loaded, so `why` is never set here.
void SndfileCloser::operator()(SNDFILE* f) const {
    std::string why;
    sndfile_library(why)->close(f);
}

void Mpg123Closer::operator()(mpg123_handle* h) const {
    std::string why;
    mpg123_library(why)->delete_handle(h);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] PCM frames
//--------------------------------------------------------------------------------------------------

void PcmFrames::reserve(uint64_t frame_count) {
    // Never shrinks. The new memory is left unset, and only the frames already held are copied, so
    // channels must be set first.
    if (frame_count <= capacity) return;
    LargeBuffer<int16_t> grown = make_large_buffer<int16_t>(frame_count * channels);  // left unset
    if (frames > 0) std::memcpy(grown.get(), samples.get(), frames * channels * sizeof(int16_t));
    samples = std::move(grown);
    capacity = frame_count;
}

void PcmFrames::append(const int16_t* frames_in, uint64_t count) {
    // Grows by at least half again: capacity 1000, frames 990 and count 20 reserve max(1010, 1500)
    // = 1500.
    if (frames + count > capacity) reserve(std::max(frames + count, capacity + capacity / 2));
    std::memcpy(samples.get() + frames * channels, frames_in, count * channels * sizeof(int16_t));
    frames += count;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Decoding
//--------------------------------------------------------------------------------------------------

bool open_song_decoder(SongDecoder& d, std::string_view bytes, std::string_view extension) {
    d.file = {bytes.data(), int64_t(bytes.size()), 0};
    // The MPEG decoder finds the first frame itself, past padding or junk before it that the
    // general decoder's recognition refuses.
    if (same_name(extension, "mp3")) return open_mpeg(d, true);
    const SndfileLibrary* sf = sndfile_library(d.error);
    if (!sf) return false;
    SF_VIRTUAL_IO io{memory_length, memory_seek, memory_read, memory_write, memory_tell};
    SF_INFO info{};
    d.sf.reset(sf->open_virtual(&io, SFM_READ, &info, &d.file));
    // A file whose detected format differs from what its extension names is refused.
    if (!d.sf || !format_matches(extension, info.format) || info.channels <= 0 || info.samplerate <= 0) return false;
    d.source_channels = info.channels;
    // Sources with more than two channels keep only their first two.
    d.channels = std::min(info.channels, 2);
    d.rate = uint32_t(info.samplerate);
    d.estimated_frames = info.frames > 0 ? uint64_t(info.frames) : 0;
    // Floating-point samples are read as they are and put at full scale here, clipped: the
    // decoder's own conversion to 16 bits leaves float WAVs unscaled or scales each file to its
    // loudest peak, and lets Vorbis decodes beyond full scale wrap to the opposite sign.
    const int subtype = info.format & SF_FORMAT_SUBMASK;
    d.floating = subtype == SF_FORMAT_FLOAT || subtype == SF_FORMAT_DOUBLE || subtype == SF_FORMAT_VORBIS;
    // Rounded down to whole frames: six channels give 10922 frames, or 65532 samples. The max with
    // 1 keeps at least one frame.
    const size_t chunk = size_t(std::max<sf_count_t>(1, kChunkSamples / d.source_channels)) * d.source_channels;
    // The short buffer is needed when channels are dropped or floats are converted, and the float
    // buffer receives the raw floats.
    if (d.source_channels != d.channels || d.floating) d.buffer.resize(chunk);
    if (d.floating) d.float_buffer.resize(chunk);
    return true;
}

bool open_mp3_at(SongDecoder& d, std::string_view bytes, uint64_t frame) {
    d.file = {bytes.data(), int64_t(bytes.size()), 0};
    // Opens without the scan, since only the position matters here. It succeeds only when the seek
    // lands on the requested frame exactly.
    if (!open_mpeg(d, false)) return false;
    return mpg123_library(d.error)->seek(d.mpeg.get(), off_t(frame), SEEK_SET) == off_t(frame);
}

uint64_t decode_frames(SongDecoder& d, int16_t* out, uint64_t count) {
    if (d.mpeg) return decode_mpeg(d, out, count);
    // Only a stereo or mono source of integer samples is read straight into out. Any other source
    // yields at most one chunk per call, so callers must loop.
    const bool direct = d.source_channels == d.channels && !d.floating;
    const uint64_t chunk = direct ? count : d.buffer.size() / size_t(d.source_channels);
    const sf_count_t want = sf_count_t(std::min(count, chunk));
    if (want <= 0) return 0;
    int16_t* target = direct ? out : d.buffer.data();
    const SndfileLibrary* sf = sndfile_library(d.error);
    const sf_count_t got = d.floating ? sf->readf_float(d.sf.get(), d.float_buffer.data(), want)
                                      : sf->readf_short(d.sf.get(), target, want);
    // End of file and a read error both return 0.
    if (got <= 0) return 0;
    const size_t samples = size_t(got) * size_t(d.source_channels);
    if (d.floating)
        std::transform(d.float_buffer.begin(), d.float_buffer.begin() + samples, d.buffer.begin(), full_scale);
    if (!direct) {
        for (sf_count_t f = 0; f < got; f++) {
            // Copies the first d.channels samples of each source frame.
            for (int c = 0; c < d.channels; c++) out[f * d.channels + c] = d.buffer[size_t(f * d.source_channels + c)];
        }
    }
    return uint64_t(got);
}

void decode_rest(SongDecoder& d, uint64_t limit, DecodedSong& song) {
    PcmFrames& pcm = song.pcm;
    while (pcm.frames < limit) {
        // Grows only when full, to min(limit, max(half again, frames + kChunkSamples)).
        if (pcm.frames == pcm.capacity) {
            pcm.reserve(
                std::min(limit, std::max(pcm.capacity + pcm.capacity / 2, pcm.frames + uint64_t(kChunkSamples))));
        }
        const uint64_t got =
            decode_frames(d, pcm.samples.get() + pcm.frames * d.channels, std::min(pcm.capacity, limit) - pcm.frames);
        // Zero frames means the end of the data or a failure, and the two are not told apart here.
        if (got == 0) break;
        pcm.frames += got;
    }
}

void start_song(const SongDecoder& decoder, uint64_t limit, size_t file_bytes, DecodedSong& song) {
    song.rate = decoder.rate;
    song.pcm = PcmFrames();
    song.pcm.channels = decoder.channels;
    // Caps the first reserve against a header's frame count. A 5,000,000-byte file allows
    // 321,048,576 frames, and an unknown estimate of 0 reserves nothing and leaves decode_rest to
    // grow the buffer.
    const uint64_t plausible = uint64_t(file_bytes) * 64 + (1u << 20);
    song.pcm.reserve(std::min({decoder.estimated_frames, limit, plausible}));
}

bool decode_song(std::string_view bytes, std::string_view extension, uint64_t max_seconds, DecodedSong& song) {
    SongDecoder decoder;
    if (!open_song_decoder(decoder, bytes, extension)) return false;
    // The limit is in frames: 600 seconds at 48000 Hz is 28,800,000.
    const uint64_t limit = max_seconds * decoder.rate;
    start_song(decoder, limit, bytes.size(), song);
    decode_rest(decoder, limit, song);
    // A song that yields no frames counts as a failure.
    return song.pcm.frames > 0;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Paths and rates
//--------------------------------------------------------------------------------------------------

std::string_view file_extension(std::string_view path) {
    // Only the last path component is searched, so a dot in a folder name is ignored. "a.b/song"
    // gives an empty extension, and "x.tar.mp3" gives "mp3".
    const size_t slash = path.find_last_of("/\\");
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.rfind('.');
    return dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
}

// Rounds down, and an unknown rate of 0 gives 0 frames; 48000 frames at 48000 Hz give 44100.
uint64_t resampled_frames(uint64_t frames, uint32_t rate) { return rate == 0 ? 0 : frames * kStreamRate / rate; }

void resample_song(DecodedSong& song) {
    if (song.rate == kStreamRate) return;
    const PcmFrames& in = song.pcm;
    const int channels = in.channels;
    PcmFrames out;
    out.channels = channels;
    out.reserve(resampled_frames(in.frames, song.rate));
    // The source position advances by rate / kStreamRate whole frames plus a remainder. At 48000
    // Hz that is a step of 1 with a remainder of 3900, so no growing product is ever formed.
    const uint64_t step = song.rate / kStreamRate, step_rest = song.rate % kStreamRate;
    uint64_t k = 0, rest = 0;  // source position j * rate / 44100 = k + rest / 44100
    for (uint64_t j = 0; j < out.capacity; j++) {
        const int16_t* a = in.data() + k * channels;
        // The last source frame is paired with itself, so the read never goes past the end.
        const int16_t* b = in.data() + (k + 1 < in.frames ? k + 1 : k) * channels;
        for (int c = 0; c < channels; c++) {
            // Computes a + (b - a) * rest / kStreamRate in integers, truncating toward zero. With
            // a = 100, b = 200 and rest = 22050 the result is 150.
            const int64_t v =
                (int64_t(a[c]) * kStreamRate + (int64_t(b[c]) - a[c]) * int64_t(rest)) / int64_t(kStreamRate);
            out.samples[j * channels + c] = int16_t(std::clamp<int64_t>(v, -32768, 32767));
        }
        k += step;
        rest += step_rest;
        // Carries a whole frame once the remainder reaches kStreamRate.
        if (rest >= kStreamRate) {
            rest -= kStreamRate;
            k++;
        }
    }
    // Every reserved frame has been written, so the capacity equals the count.
    out.frames = out.capacity;
    song.pcm = std::move(out);
    song.rate = kStreamRate;
}

}  // namespace app
