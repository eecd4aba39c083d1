#include "songs/converter/parted_decode.h"

#include "songs/converter/stream.h"

#include <algorithm>
#include <system_error>

namespace app {

namespace {

constexpr uint64_t kChunkFrames = 16 * kBlockFrames;  // frames decoded between two reports

}  // namespace

struct PartedDecode::Part {
    uint64_t from = 0, to = 0;  // its frames of the song
    uint64_t start = 0;         // where its decoder starts, on the grid (less the phase)
    uint64_t check_frames = 0;  // the frames just before `from` that it keeps
    std::vector<int16_t> check;
    std::vector<int16_t> other;  // the same frames from a decoder started in the other phase
    SongDecoder decoder;
    std::thread thread;

    // Guarded by `mutex`.
    std::mutex mutex;
    std::condition_variable changed;
    bool checked = false;   // `check` is filled
    uint64_t done = 0;      // frames from `from` on in pcm
    bool finished = false;  // the thread no longer touches the decoder or pcm
};

unsigned song_parts(const SongDecoder& decoder, uint64_t frames, unsigned processors) {
    if (!decoder.mpeg || !decoder.exact_length || decoder.frame_samples == 0 || decoder.rate == 0) return 1;
    const uint64_t by_length = frames / (kMinPartSeconds * decoder.rate);
    return unsigned(std::max<uint64_t>(1, std::min<uint64_t>({processors, kMaxParts, by_length})));
}

PartedDecode::PartedDecode(SongDecoder& decoder, std::string_view bytes, PcmFrames& pcm, uint64_t frames,
                           unsigned parts)
    : bytes_(bytes), pcm_(pcm), frames_(std::min(frames, pcm.capacity)), current_(&decoder) {
    spf_ = decoder.frame_samples;
    if (parts < 2 || spf_ == 0 || pcm.frames != 0) return;
    phases_ = spf_ == kOneGranuleFrame ? 2 : 1;
    const uint64_t grid = kStartGridFrames * spf_;
    head_end_ = frames_ / parts / spf_ * spf_;
    for (unsigned k = 1; k < parts; k++) {
        auto part = std::make_unique<Part>();
        part->from = frames_ * k / parts / spf_ * spf_;
        part->to = k + 1 < parts ? frames_ * (k + 1) / parts / spf_ * spf_ : frames_;
        const uint64_t lead = lead_frames() + (phases_ - 1) * spf_;
        if (part->from < lead + 2 * grid || part->from >= part->to) break;
        part->start = (part->from - lead) / grid * grid;  // less the phase, once known
        part->check_frames = check_frames();
        part->check.resize(part->check_frames * pcm.channels);
        Part& p = *part;
        try {
            p.thread = std::thread(&PartedDecode::decode_part, this, std::ref(p));
        } catch (const std::system_error&) {
            break;  // the part before goes on to the end
        }
        parts_.push_back(std::move(part));
    }
}

PartedDecode::~PartedDecode() { stop_parts(); }

void PartedDecode::stop_parts() {
    {
        std::lock_guard<std::mutex> lock(head_mutex_);
        stop_ = true;
    }
    head_changed_.notify_all();
    for (auto& part : parts_)
        if (part->thread.joinable()) part->thread.join();
}

uint64_t PartedDecode::check_frames() const { return (kCheckSamples + spf_ - 1) / spf_ * spf_; }

uint64_t PartedDecode::lead_frames() const { return uint64_t(kWarmFrames) * spf_ + check_frames(); }

// Decodes from `start` in a decoder of its own and keeps as many frames as `check` holds, ending at
// `end` in `check`; false when that fails. `d` is left after them.
bool PartedDecode::warm_up(SongDecoder& d, uint64_t start, uint64_t end, std::vector<int16_t>& check) const {
    const uint64_t check_frames = check.size() / size_t(pcm_.channels);
    if (!open_mp3_at(d, bytes_, start) || d.channels != pcm_.channels) return false;
    for (uint64_t warm = end - start - check_frames; warm > 0;) {
        const uint64_t got = decode_frames(d, check.data(), std::min(warm, check_frames));
        if (got == 0) return false;
        warm -= got;
    }
    return decode_frames(d, check.data(), check_frames) == check_frames;
}

// Waits until the first part's decoder has put `frames` frames into pcm; false when it will not
// (the song ended sooner, or the parts are stopped).
bool PartedDecode::wait_for_head(uint64_t frames) {
    std::unique_lock<std::mutex> lock(head_mutex_);
    head_changed_.wait(lock, [&] { return head_ >= frames || head_done_ || stop_; });
    return head_ >= frames && !stop_;
}

// How many MPEG frames before the grid a decoder must start to give the samples of one from the
// song's start (see kStartGridFrames): tried on the song's first sounding frames, as the first
// part's decoder gives them, until exactly one phase gives them (a quiet stretch can hide the
// other phase's last-bit differences). -1 when none does, or no stretch before the part decides.
int PartedDecode::find_phase(const Part& part) {
    if (phases_ == 1) return 0;
    const uint64_t grid = kStartGridFrames * spf_, lead = lead_frames();
    std::vector<int16_t> probe(part.check.size());
    for (uint64_t at = grid; at < part.start && at + lead <= head_end_; at += grid) {
        const uint64_t end = at + lead;  // where the kept frames end
        if (!wait_for_head(end)) return -1;
        const int16_t* reference = pcm_.data() + (end - part.check_frames) * pcm_.channels;
        int found = -1, matches = 0;
        for (uint32_t phase = 0; phase < phases_; phase++) {
            SongDecoder d;
            if (warm_up(d, at - phase * spf_, end, probe) && std::equal(probe.begin(), probe.end(), reference)) {
                found = int(phase);
                matches++;
            }
        }
        if (matches == 0) return -1;
        if (matches == 1) return found;
    }
    return -1;
}

// A part's thread: find the phase, seek, warm the decoder, keep the frames before the part, then
// decode the part into pcm, reporting as it goes.
void PartedDecode::decode_part(Part& part) {
    SongDecoder& d = part.decoder;
    const int channels = pcm_.channels;
    const int phase = find_phase(part);
    bool ok = phase >= 0 && warm_up(d, part.start - uint64_t(phase) * spf_, part.from, part.check);
    if (ok && phases_ > 1) {  // the other phase's frames, which must differ at the seam
        SongDecoder other;
        part.other.resize(part.check.size());
        ok = warm_up(other, part.start - uint64_t(1 - phase) * spf_, part.from, part.other);
    }
    {
        std::lock_guard<std::mutex> lock(part.mutex);
        part.checked = ok;
    }
    part.changed.notify_all();
    for (uint64_t done = 0; ok && !stop_ && part.from + done < part.to;) {
        const uint64_t want = std::min(kChunkFrames, part.to - part.from - done);
        const uint64_t got = decode_frames(d, pcm_.samples.get() + (part.from + done) * channels, want);
        if (got == 0) break;
        done += got;
        std::lock_guard<std::mutex> lock(part.mutex);
        part.done = done;
        part.changed.notify_all();
    }
    std::lock_guard<std::mutex> lock(part.mutex);
    part.finished = true;
    part.changed.notify_all();
}

void PartedDecode::decode_alone(SongDecoder& decoder, uint64_t to, bool head,
                                const std::function<void(uint64_t)>& publish) {
    while (pcm_.frames < to) {
        const uint64_t want = std::min(kChunkFrames, to - pcm_.frames);
        const uint64_t got = decode_frames(decoder, pcm_.samples.get() + pcm_.frames * pcm_.channels, want);
        if (got == 0) return;
        pcm_.frames += got;
        if (publish) publish(pcm_.frames);
        if (head) {
            std::lock_guard<std::mutex> lock(head_mutex_);
            head_ = pcm_.frames;
            head_changed_.notify_all();
        }
    }
}

// The frames the part kept are those that end the part before, to the last bit, and not all zero.
bool PartedDecode::seam_holds(Part& p) const {
    {
        std::unique_lock<std::mutex> lock(p.mutex);
        p.changed.wait(lock, [&] { return p.checked || p.finished; });
        if (!p.checked) return false;
    }
    const size_t samples = p.check.size();
    const int16_t* before = pcm_.data() + (p.from - p.check_frames) * pcm_.channels;
    if (!std::equal(before, before + samples, p.check.data())) return false;
    if (!p.other.empty() && std::equal(before, before + samples, p.other.data())) return false;
    return std::any_of(before, before + samples, [](int16_t s) { return s != 0; });
}

// Takes the part's frames into the song as the part decodes them, until it is done.
void PartedDecode::follow(Part& p, const std::function<void(uint64_t)>& publish) {
    std::unique_lock<std::mutex> lock(p.mutex);
    for (;;) {
        p.changed.wait(lock, [&] { return p.from + p.done > pcm_.frames || p.finished; });
        const uint64_t have = p.from + p.done;
        const bool finished = p.finished;
        if (have > pcm_.frames) {
            lock.unlock();
            pcm_.frames = have;
            if (publish) publish(have);
            lock.lock();
        }
        if (finished && p.from + p.done == pcm_.frames) return;
    }
}

void PartedDecode::run(const std::function<void(uint64_t)>& publish) {
    decode_alone(*current_, parts_.empty() ? frames_ : parts_.front()->from, true, publish);
    {
        std::lock_guard<std::mutex> lock(head_mutex_);
        head_done_ = true;
    }
    head_changed_.notify_all();
    for (auto& part : parts_) {
        if (pcm_.frames != part->from || !seam_holds(*part)) break;
        follow(*part, publish);
        current_ = &part->decoder;
        ++joined_;
        if (pcm_.frames != part->to) break;  // the song ended within the part
    }
    stop_parts();
    decode_alone(*current_, frames_, false, publish);  // after a seam that did not hold, or past the last part
}

void decode_rest_in_parts(SongDecoder& decoder, std::string_view bytes, uint64_t limit, DecodedSong& song) {
    const uint64_t frames = std::min(decoder.estimated_frames, limit);
    const unsigned parts = song_parts(decoder, frames, std::thread::hardware_concurrency());
    if (parts < 2 || song.pcm.frames != 0) {
        decode_rest(decoder, limit, song);
        return;
    }
    song.pcm.reserve(frames);
    PartedDecode parted(decoder, bytes, song.pcm, frames, parts);
    parted.run({});
    decode_rest(parted.current(), limit, song);
}

}  // namespace app
