// parted_decode: an MP3 decoded in parts at once, giving the samples of one decoder from the start
// to the last bit.
//
// One decoder is bound to one processor, and decoding is most of a straight conversion's work. The
// song is cut into parts at MPEG frame boundaries. The caller's decoder decodes the first part;
// every later part has a decoder and a thread of its own, which seeks to a few frames before its
// part (see kStartGridFrames): at least kWarmFrames are decoded and thrown away (they
// fill the bit reservoir and the filter bank), the next kCheckSamples are kept, and the part itself
// follows. The kept frames are also the last ones of the part before; once that part is done they
// are compared, sample for sample. Only when they are the same (and not all silence, which would
// prove nothing) does the part join the song. Otherwise that part and every later one are
// dropped, and the decoder of the part before, which stands exactly at the seam, goes on alone to
// the end.
#pragma once

#include "songs/converter/decode.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

namespace app {

inline constexpr uint32_t kWarmFrames = 4;       // MPEG frames decoded before the kept ones
inline constexpr uint32_t kCheckSamples = 4608;  // at least this many frames kept and compared at a seam
// Where a decoder starts can matter to its last bit. MP3s at the lower sample rates (576 samples,
// one granule, an MPEG frame) give other samples from a decoder started an odd number of MPEG
// frames later, and the difference can stay below the last bit for a stretch of quiet music. A
// part's decoder starts on a multiple of kStartGridFrames MPEG frames less its phase (0 or 1 for
// those MP3s, else 0), found once on the song's first stretch where exactly one phase gives the
// first part's samples; at the seam, the other phase's frames must differ from them too.
inline constexpr uint32_t kStartGridFrames = 16;
inline constexpr uint32_t kOneGranuleFrame = 576;
inline constexpr uint64_t kMinPartSeconds = 10;
inline constexpr unsigned kMaxParts = 4;

// How many parts an open decoder's song of `frames` frames is decoded in on `processors`
// processors: 1 unless it is an MP3 of exact length; at most one a processor, kMaxParts, and one
// for every kMinPartSeconds.
unsigned song_parts(const SongDecoder& decoder, uint64_t frames, unsigned processors);

class PartedDecode {
public:
    // `decoder` is open at the start of the MP3 in `bytes`; `pcm` has room for `frames` frames and
    // holds none yet. Starts the later parts' threads (as many as can be started, of `parts`).
    PartedDecode(SongDecoder& decoder, std::string_view bytes, PcmFrames& pcm, uint64_t frames, unsigned parts);
    // Stops and waits for the parts' threads.
    ~PartedDecode();
    PartedDecode(const PartedDecode&) = delete;
    PartedDecode& operator=(const PartedDecode&) = delete;

    // Fills pcm in order, until it holds `frames` frames or the song ends, and calls `publish`
    // with the frames it holds each time they grow (when given). May be called once.
    void run(const std::function<void(uint64_t)>& publish);

    // The decoder that stands after the frames in pcm: the song's rest comes from it.
    SongDecoder& current() { return *current_; }

    // The parts whose seam held (1 when the song was decoded by one decoder alone).
    unsigned joined() const { return joined_; }

private:
    struct Part;

    void decode_alone(SongDecoder& decoder, uint64_t to, bool head, const std::function<void(uint64_t)>& publish);
    bool seam_holds(Part& part) const;
    void follow(Part& part, const std::function<void(uint64_t)>& publish);
    void stop_parts();
    uint64_t check_frames() const;
    uint64_t lead_frames() const;
    bool warm_up(SongDecoder& d, uint64_t start, uint64_t end, std::vector<int16_t>& check) const;
    bool wait_for_head(uint64_t frames);
    int find_phase(const Part& part);
    void decode_part(Part& part);

    std::string_view bytes_;
    PcmFrames& pcm_;
    uint64_t frames_;
    SongDecoder* current_;
    uint64_t spf_ = 0;
    uint32_t phases_ = 1;
    std::vector<std::unique_ptr<Part>> parts_;
    unsigned joined_ = 1;

    // The first part's progress, for the parts' threads; guarded by head_mutex_.
    std::mutex head_mutex_;
    std::condition_variable head_changed_;
    uint64_t head_end_ = 0;  // where the first part ends
    uint64_t head_ = 0;
    bool head_done_ = false;
    std::atomic<bool> stop_{false};
};

// Decodes the rest of an open decoder into `song` as decode_rest does, up to `limit` frames in all,
// in parts at once where song_parts allows (`song` holds no frames yet).
void decode_rest_in_parts(SongDecoder& decoder, std::string_view bytes, uint64_t limit, DecodedSong& song);

}  // namespace app
