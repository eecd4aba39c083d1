#include "songs/converter/converter.h"

#include "app/durable_file.h"
#include "songs/converter/decode.h"
#include "songs/converter/lanes.h"
#include "songs/converter/map_check.h"
#include "songs/converter/parted_decode.h"
#include "songs/converter/piece_table.h"
#include "songs/converter/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>
#include <stdexcept>
#include <thread>
#include <vector>

namespace app {

namespace {

constexpr uint64_t kMaxSourceBytes = 512ull << 20;
constexpr uint64_t kMaxSeconds = 1200;
constexpr uint64_t kMinSeconds = 5;
constexpr uint32_t kSilenceFrames = kStreamRate;  // one second per extra stream-table entry
constexpr uint32_t kSilenceMs = 1000;

constexpr const char* kCannotRead = "cannot read the file";
constexpr const char* kNotMusic = "not a music file this game can read";
constexpr const char* kTooShort = "shorter than 5 seconds";
constexpr const char* kWrongMode = "the template does not match the song's mode";
constexpr const char* kCannotWrite = "cannot write the converted song";
constexpr const char* kOutOfMemory = "out of memory";

//--------------------------------------------------------------------------------------------------
// [SECTION] Reading the source
//--------------------------------------------------------------------------------------------------

// The whole file, 1 byte to 512 MiB of it.
struct SourceBytes {
    LargeBuffer<char> data;
    size_t size = 0;
    std::string_view view() const { return {data.get(), size}; }
};

bool read_source(const std::filesystem::path& path, SourceBytes& bytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok =
        ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size >= 1 && uint64_t(st.st_size) <= kMaxSourceBytes;
    if (ok) {
        bytes.size = size_t(st.st_size);
        bytes.data = make_large_buffer<char>(bytes.size);
        size_t done = 0;
        while (ok && done < bytes.size) {
            const ssize_t n = ::read(fd, bytes.data.get() + done, bytes.size - done);
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) done += size_t(n);
        }
    }
    ::close(fd);
    return ok;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Layout of main.mus
//--------------------------------------------------------------------------------------------------

size_t padded(size_t bytes) { return (bytes + kStreamAlignment - 1) / kStreamAlignment * kStreamAlignment; }

// Pieces of every lane, lane by lane, then one second of silence for each stream-table entry
// past them; every stream starts at a multiple of 128 bytes.
struct SongPlan {
    unsigned lanes = 1;
    unsigned pieces = 1;
    uint32_t piece_frames = 0;  // T: a multiple of 28
    uint32_t duration_ms = 0;
    size_t piece_bytes = 0;    // one piece's stream, padded
    size_t silence_bytes = 0;  // one silence stream, padded
    size_t silences = 0;       // stream-table entries past the pieces
    size_t total = 0;

    size_t piece_offset(unsigned lane, unsigned piece) const { return (size_t(lane) * pieces + piece) * piece_bytes; }
    size_t silence_offset(size_t n) const { return size_t(lanes) * pieces * piece_bytes + n * silence_bytes; }
};

SongPlan plan_song(uint64_t frames, const MapLayout& layout, unsigned lanes, size_t header_size) {
    SongPlan plan;
    plan.lanes = lanes;
    plan.pieces = layout.pieces;
    const uint64_t per_piece = (frames + plan.pieces - 1) / plan.pieces;
    plan.piece_frames = uint32_t((per_piece + kAdpcmFrameSamples - 1) / kAdpcmFrameSamples * kAdpcmFrameSamples);
    plan.duration_ms = uint32_t(uint64_t(plan.piece_frames) * 1000 / kStreamRate);
    plan.piece_bytes = padded(stream_size(header_size, plan.piece_frames));
    plan.silence_bytes = padded(stream_size(header_size, kSilenceFrames));
    const size_t patched = std::min<size_t>(layout.table_entries, kMaxTableEntries);
    plan.silences = patched > size_t(lanes) * plan.pieces ? patched - size_t(lanes) * plan.pieces : 0;
    plan.total = plan.silence_offset(plan.silences);
    return plan;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Encoding
//--------------------------------------------------------------------------------------------------

// Runs task(0) ... task(count - 1) on up to one thread per processor, and `alongside` (when given)
// on the calling thread first. The converter runs in the game while it starts, never on the
// launcher's UI thread, and every lane and channel of a song is an independent stream, so the song
// is ready sooner on all cores. With `alongside` (the decoder) there is one thread more than
// processors: the tasks then often wait for decoded frames, and the processors stay busier with
// one more task to turn to (measured: a thread fewer is slower). A thread that cannot be started
// leaves its share to the others.
void run_tasks(size_t count, const std::function<void(size_t)>& task, const std::function<void()>& alongside = {}) {
    std::atomic<size_t> next{0};
    std::atomic<bool> out_of_memory{false};
    auto work = [&] {
        try {
            for (size_t i = next++; i < count; i = next++) task(i);
        } catch (const std::bad_alloc&) {
            out_of_memory = true;
        }
    };
    const size_t processors = std::max(1u, std::thread::hardware_concurrency());
    const size_t wanted = std::min(count, alongside ? processors + 1 : processors - 1);
    std::vector<std::thread> threads;
    for (size_t t = 0; t < wanted; t++) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    std::exception_ptr failure;
    if (alongside) {
        try {
            alongside();
        } catch (...) {
            failure = std::current_exception();
        }
    }
    work();
    for (std::thread& t : threads) t.join();
    if (failure) std::rethrow_exception(failure);
    if (out_of_memory) throw std::bad_alloc();
}

// The lane bank's state at the first frame of every piece. The filtered lanes' filters run
// through the whole song, so a piece's samples depend on every frame before it; going through the
// song once without the limiter, as it comes in, finds where each piece's filters start, and the
// pieces of every lane can then be encoded apart, on any thread, each filtering its own stretch.
struct PieceStarts {
    const int16_t* samples = nullptr;
    int channels = 1;
    uint64_t piece_frames = 0;
    std::vector<LaneBank> at;  // at[p] is set once the bank has gone past piece p's first frame
    LaneBank bank = make_lane_bank();
    uint64_t done = 0;
    size_t recorded = 0;

    // The song's first `frames` frames are there: runs the bank up to them.
    void advance(uint64_t frames) {
        for (;;) {
            while (recorded < at.size() && recorded * piece_frames <= done) at[recorded++] = bank;
            if (done >= frames || recorded == at.size()) return;
            const uint64_t to = std::min(frames, recorded * piece_frames);
            const int16_t* first = samples + done * channels;
            filter_bank(bank, first, first + (channels - 1), channels, nullptr, uint32_t(to - done));
            done = to;
        }
    }
};

// How far the song has come in, for encoders that run while it is decoded (or while the piece
// starts are found).
struct DecodeProgress {
    std::mutex mutex;
    std::condition_variable advanced;
    uint64_t frames = 0;
    bool finished = false;          // no more frames will come
    bool abandoned = false;         // the song turned out other than expected: encoders stop
    PieceStarts* starts = nullptr;  // found as the frames come, before the encoders see them

    void publish(uint64_t decoded) {
        if (starts) starts->advance(decoded);
        std::lock_guard<std::mutex> lock(mutex);
        frames = decoded;
        advanced.notify_all();
    }
    void finish(bool abandon) {
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        abandoned = abandon;
        advanced.notify_all();
    }
    // Waits until `needed` frames are there; false when the encoders should stop instead.
    bool wait_for(uint64_t needed) {
        std::unique_lock<std::mutex> lock(mutex);
        advanced.wait(lock, [&] { return frames >= needed || finished; });
        return !abandoned && frames >= needed;
    }
};

// The song at 44100 Hz as the encoders read it.
struct SongView {
    const int16_t* samples;
    int channels;
    uint64_t frames;
    DecodeProgress* progress;  // set while the song is still being decoded
};

// The samples of every lane of a piece in song order, of one channel or both: lane 0 is the song
// itself, the other lanes the song through the lane bank from the piece's start; zeros past the
// song's end. A mono song feeds both channels. With one lane, a feed may go on past its piece
// into the next ones.
struct PieceFeed {
    SongView song;
    StreamChannels channels;
    unsigned lanes;
    const PieceStarts* starts;  // with more than one lane
    unsigned piece;
    uint64_t at;
    LaneBank bank;
    bool filtering = false;

    bool operator()(int16_t* const* out, uint32_t count) {
        const uint64_t end = std::min(at + count, song.frames);
        if (song.progress && at < end && !song.progress->wait_for(end)) return false;
        const uint32_t have = end > at ? uint32_t(end - at) : 0;
        const int per = channels == StreamChannels::Both ? 2 : 1;
        if (have > 0) {
            const int stride = song.channels;
            const int16_t* frame = song.samples + at * stride;
            const int16_t* right = frame + (stride - 1);
            for (int i = 0; i < per; i++) {
                const int16_t* in = channels == StreamChannels::Right || i == 1 ? right : frame;
                for (uint32_t j = 0; j < have; j++) out[i][j] = in[j * stride];
            }
            if (lanes > 1) {
                if (!filtering) {
                    bank = starts->at[piece];
                    filtering = true;
                }
                int16_t* filtered[kBankSlots] = {};
                for (unsigned lane = 1; lane < lanes; lane++) {
                    for (int i = 0; i < per; i++) {
                        const int channel = channels == StreamChannels::Right ? 1 : i;
                        filtered[2 * (lane - 1) + channel] = out[lane * per + i];
                    }
                }
                filter_bank(bank, frame, right, stride, filtered, have);
            }
        }
        for (unsigned i = 0; i < lanes * per; i++) std::fill(out[i] + have, out[i] + count, int16_t(0));
        at += count;
        return true;
    }
};

// What one encoding task does: one piece or all of them, every lane, one channel or both.
//  - With several lanes, a task is one piece of every lane, all searched together (faster than
//    apart); its channels are split only when there are no more pieces than processors.
//  - With one lane (which has no filter), each piece is a task of its own, both channels together
//    (cheaper than one after the other); with a single piece its channels are split instead,
//    unless the song is still being decoded on one of two processors: one task searching both
//    channels together then keeps up with the decoder, at less work.
// Tasks come in piece order, so that while the song is still being decoded they are taken as the
// decoder gets to them.
constexpr unsigned kAllPieces = ~0u;

struct EncodeUnit {
    StreamChannels channels;
    unsigned piece = kAllPieces;
};

std::vector<EncodeUnit> plan_units(unsigned lanes, unsigned pieces, unsigned processors, bool decoding) {
    processors = std::max(1u, processors);
    std::vector<EncodeUnit> units;
    const bool split = lanes > 1 ? pieces <= processors : pieces < 2 && !(decoding && processors <= 2);
    if (split && pieces < 2) {
        units.push_back({StreamChannels::Left, lanes > 1 ? 0 : kAllPieces});
        units.push_back({StreamChannels::Right, lanes > 1 ? 0 : kAllPieces});
        return units;
    }
    for (unsigned piece = 0; piece < pieces; piece++) {
        if (split) {
            units.push_back({StreamChannels::Left, piece});
            units.push_back({StreamChannels::Right, piece});
        } else {
            units.push_back({StreamChannels::Both, piece});
        }
    }
    return units;
}

// Writes a stream's outline and zeroes the padding after it.
void outline_padded(uint8_t* at, std::string_view header, uint32_t frames, size_t padded_bytes) {
    write_stream_outline(at, header, frames);
    const size_t size = stream_size(header.size(), frames);
    std::memset(at + size, 0, padded_bytes - size);
}

// Encodes every piece of every lane, and the silence; false when the decoder abandoned the work.
// Each task lays out the streams it encodes, so that the first touch of main.mus's memory (which
// costs more than writing it) is shared out rather than done before any task starts.
// `alongside` (the decoder, when the song is still coming in) runs on the calling thread while
// the tasks run on others. With several lanes the piece starts are found as the song comes in:
// the decoder does it as it publishes its frames, or, for a song already decoded, the calling
// thread, ahead of the tasks.
bool encode_song(const SongView& song, const SongTemplate& tpl, const SongPlan& plan, uint8_t* out,
                 const std::function<void()>& alongside = {}) {
    const size_t header = tpl.stream_header.size();
    SongView view = song;
    std::function<void()> producer = alongside;
    PieceStarts starts;
    DecodeProgress found;
    if (plan.lanes > 1) {
        starts.samples = song.samples;
        starts.channels = song.channels;
        starts.piece_frames = plan.piece_frames;
        starts.at.resize(plan.pieces);
        if (song.progress) {
            song.progress->starts = &starts;
        } else {
            found.starts = &starts;
            view.progress = &found;
            producer = [&] {
                for (uint64_t frames = 0; frames < song.frames;) {
                    frames = std::min<uint64_t>(song.frames, frames + 16 * kBlockFrames);
                    found.publish(frames);
                }
                found.finish(false);
            };
        }
    }
    const std::vector<EncodeUnit> units =
        plan_units(plan.lanes, plan.pieces, std::thread::hardware_concurrency(), bool(alongside));
    std::atomic<bool> stopped{false};
    run_tasks(
        units.size(),
        [&](size_t task) {
            const EncodeUnit unit = units[task];
            const bool one = unit.piece != kAllPieces;
            const unsigned first = one ? unit.piece : 0;
            PieceFeed feed{view, unit.channels, plan.lanes, &starts, first, uint64_t(first) * plan.piece_frames, {}};
            const SampleFeed samples = std::ref(feed);
            for (unsigned piece = first; piece < (one ? first + 1 : plan.pieces) && !stopped; piece++) {
                uint8_t* streams[kInteractiveLanes];
                for (unsigned lane = 0; lane < plan.lanes; lane++) {
                    streams[lane] = out + plan.piece_offset(lane, piece);
                    // The task with the left channel lays out the stream: the right channel's
                    // task writes only its own channel's bytes, so the two never write the same.
                    if (unit.channels != StreamChannels::Right) {
                        outline_padded(streams[lane], tpl.stream_header, plan.piece_frames, plan.piece_bytes);
                    }
                }
                if (!encode_streams(streams, int(plan.lanes), header, plan.piece_frames, unit.channels, samples)) {
                    stopped = true;
                }
            }
        },
        producer);
    if (stopped) return false;
    if (plan.silences == 0) return true;
    uint8_t* first = out + plan.silence_offset(0);
    outline_padded(first, tpl.stream_header, kSilenceFrames, plan.silence_bytes);
    const SampleFeed zeros = [](int16_t* const* s, uint32_t count) {
        std::fill(s[0], s[0] + count, int16_t(0));
        std::fill(s[1], s[1] + count, int16_t(0));
        return true;
    };
    encode_stream_channels(first, header, kSilenceFrames, StreamChannels::Both, zeros);
    for (size_t n = 1; n < plan.silences; n++) std::memcpy(out + plan.silence_offset(n), first, plan.silence_bytes);
    return true;
}

// Decoding and encoding at once. The piece length depends on the song's length, so this only
// works when the decoder knows that length beforehand and the song needs no resampling; when the
// song turns out longer or shorter, the encoders stop, the rest is decoded, and the caller encodes
// again. True when `main` holds the finished encoding.
bool encode_while_decoding(SongDecoder& decoder, std::string_view bytes, uint64_t expected, uint64_t limit,
                           const SongTemplate& tpl, const SongPlan& plan, DecodedSong& song,
                           LargeBuffer<uint8_t>& main) {
    song.pcm.reserve(expected);  // the encoders read this memory while it fills: it must not move
    main = make_large_buffer<uint8_t>(plan.total);
    std::vector<int16_t> beyond(size_t(kBlockFrames) * decoder.channels);
    uint64_t beyond_frames = 0;
    DecodeProgress progress;
    const SongView view{song.pcm.data(), song.pcm.channels, expected, &progress};
    // The encoders run beside the decoding and keep one processor busy: the parts get the others.
    // (On two processors a second part only takes turns with the encoders and ends later.)
    const unsigned processors = std::max(2u, std::thread::hardware_concurrency());
    PartedDecode parted(decoder, bytes, song.pcm, expected, song_parts(decoder, expected, processors - 1));
    bool abandon = true;
    const bool encoded = encode_song(view, tpl, plan, main.get(), [&] {
        try {
            PcmFrames& pcm = song.pcm;
            parted.run([&](uint64_t frames) { progress.publish(frames); });
            if (pcm.frames == expected && expected < limit) {
                beyond_frames =
                    decode_frames(parted.current(), beyond.data(), std::min<uint64_t>(kBlockFrames, limit - expected));
            }
            abandon = pcm.frames != expected || beyond_frames > 0;
        } catch (...) {
            progress.finish(true);
            throw;
        }
        progress.finish(abandon);
    });
    if (encoded && !abandon) return true;
    song.pcm.append(beyond.data(), beyond_frames);
    decode_rest(parted.current(), limit, song);
    return false;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The files
//--------------------------------------------------------------------------------------------------

void put_le32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = char(uint8_t(v >> (8 * i)));
}

// The template's map with its stream table pointing at the song: piece (i mod P) of lane (i div P)
// for the first lanes x P entries, one second of silence for the rest (up to 256 entries).
std::string patch_map(const std::string& map, const MapLayout& layout, const SongPlan& plan) {
    std::string patched = map;
    const size_t entries = std::min<size_t>(layout.table_entries, kMaxTableEntries);
    for (size_t i = 0; i < entries; i++) {
        const size_t at = layout.table_offset + 8 * i;
        const bool piece = i < size_t(plan.lanes) * plan.pieces;
        const size_t offset = piece ? plan.piece_offset(unsigned(i / plan.pieces), unsigned(i % plan.pieces))
                                    : plan.silence_offset(i - size_t(plan.lanes) * plan.pieces);
        put_le32(patched, at, uint32_t(offset / kStreamAlignment));
        put_le32(patched, at + 4, piece ? plan.duration_ms : kSilenceMs);
    }
    return patched;
}

PieceTable make_piece_table(const std::string& map, const MapLayout& layout, const SongPlan& plan) {
    PieceTable table;
    table.pieces = plan.pieces;
    table.lanes = plan.lanes;
    for (unsigned lane = 0; lane < plan.lanes; lane++) {
        for (unsigned piece = 0; piece < plan.pieces; piece++) {
            table.places[lane][piece] = {uint32_t(plan.piece_offset(lane, piece) / kStreamAlignment), plan.duration_ms};
        }
    }
    table.entry_lanes = map_entry_lanes(map, layout, plan.lanes);
    return table;
}

bool write_song_files(const std::filesystem::path& dir, const std::string& pieces, std::string_view main_bytes,
                      const SongTemplate& tpl, const std::string& map) {
    const std::pair<const char*, std::string_view> files[] = {{"pieces.txt", pieces},
                                                              {"main.mus", main_bytes},
                                                              {"loading0.mus", tpl.loading},
                                                              {"overlay0.mus", tpl.overlay},
                                                              {"tune.mpf", map}};
    std::string error;
    for (const auto& [name, bytes] : files) {
        if (!write_file_durably(dir / name, bytes, ".part", error)) return false;
    }
    return true;
}

bool convert(const std::filesystem::path& source, const std::filesystem::path& output_dir, const SongTemplate& tpl,
             bool interactive, std::string& message) {
    MapLayout layout;
    if (!check_map(tpl.map, layout)) {
        message = template_map_message(tpl.interactive);
        return false;
    }
    SourceBytes bytes;
    if (!read_source(source, bytes)) {
        message = kCannotRead;
        return false;
    }
    SongDecoder decoder;
    if (!open_song_decoder(decoder, bytes.view(), file_extension(source.native()))) {
        message = decoder.error.empty() ? kNotMusic : decoder.error;
        return false;
    }
    const unsigned lanes = interactive ? kInteractiveLanes : 1;
    const size_t header = tpl.stream_header.size();
    const uint64_t limit = kMaxSeconds * decoder.rate;
    // What the decoder expects, when it is a length worth starting to encode on.
    const uint64_t expected = std::min(decoder.estimated_frames, limit);
    const bool overlap = decoder.rate == kStreamRate && tpl.interactive == interactive &&
                         expected >= kMinSeconds * kStreamRate && expected <= uint64_t(bytes.size) * 64;
    DecodedSong song;
    start_song(decoder, limit, bytes.size, song);
    LargeBuffer<uint8_t> main;
    bool encoded = false;
    if (overlap) {
        encoded = encode_while_decoding(decoder, bytes.view(), expected, limit, tpl,
                                        plan_song(expected, layout, lanes, header), song, main);
    } else if (expected <= uint64_t(bytes.size) * 64) {
        decode_rest_in_parts(decoder, bytes.view(), limit, song);
    } else {
        decode_rest(decoder, limit, song);
    }
    decoder.sf.reset();
    bytes = SourceBytes();

    if (song.pcm.frames == 0) {
        message = kNotMusic;
        return false;
    }
    if (song.pcm.frames < kMinSeconds * song.rate) {
        message = kTooShort;
        return false;
    }
    if (tpl.interactive != interactive) {
        message = kWrongMode;
        return false;
    }
    resample_song(song);
    const SongPlan plan = plan_song(song.pcm.frames, layout, lanes, header);
    if (!encoded) {
        main = make_large_buffer<uint8_t>(plan.total);
        encode_song({song.pcm.data(), song.pcm.channels, song.pcm.frames, nullptr}, tpl, plan, main.get());
    }
    song = DecodedSong();
    const std::string pieces = format_piece_table(make_piece_table(tpl.map, layout, plan));
    const std::string_view main_bytes(reinterpret_cast<const char*>(main.get()), plan.total);
    if (!write_song_files(output_dir, pieces, main_bytes, tpl, patch_map(tpl.map, layout, plan))) {
        message = kCannotWrite;
        return false;
    }
    return true;
}

}  // namespace

bool convert_song(const std::filesystem::path& source, const std::filesystem::path& output_dir,
                  const SongTemplate& song_template, bool interactive, std::string& message) {
    try {
        return convert(source, output_dir, song_template, interactive, message);
    } catch (const std::bad_alloc&) {
        message = kOutOfMemory;
    } catch (const std::length_error&) {
        message = kOutOfMemory;
    }
    return false;
}

}  // namespace app
