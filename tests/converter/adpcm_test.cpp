// The ADPCM encoder against the plain scalar reading of its rules, and its round-trip quality.
#include "songs/converter/adpcm.h"
#include "converter/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

using namespace converter_fixtures;

namespace {

struct Signal {
    const char* name;
    std::vector<int16_t> samples;
};

// Signals that push every corner of the search: music, a sweep, noise at every level, full-scale
// square waves and clicks (codes and decoded values clamp), quiet passages and exact ties.
std::vector<Signal> hard_signals() {
    std::vector<Signal> signals;
    signals.push_back({"music", channel_of(music(6.0), 0)});
    signals.push_back({"sweep", channel_of(sweep(2.0, 20, 20000, 44100, 30000), 1)});
    std::mt19937 random(7);
    std::vector<int16_t> noise, square, clicks, quiet, gaps;
    for (int level = 0; level < 16; level++) {
        std::uniform_int_distribution<int> d(-(1 << level), (1 << level) - 1);
        for (int i = 0; i < 2800; i++) noise.push_back(int16_t(std::clamp(d(random), -32768, 32767)));
    }
    for (int i = 0; i < 28 * 300; i++) {
        const int period = 2 + (i / 2800) * 7;
        square.push_back((i / period) % 2 ? 32767 : -32768);
        clicks.push_back(i % 97 == 0 ? (i % 2 ? 32767 : -32768) : 0);
        quiet.push_back(int16_t(std::lround(3 * std::sin(i * 0.01))));
        // Zero frames right after sound: every filter-0 shift decodes them exactly, so the
        // candidates tie and only the tie-break decides.
        gaps.push_back((i / 28) % 2 ? 0 : int16_t(std::uniform_int_distribution<int>(-20000, 20000)(random)));
    }
    signals.push_back({"noise", noise});
    signals.push_back({"square", square});
    signals.push_back({"clicks", clicks});
    signals.push_back({"quiet", quiet});
    signals.push_back({"gaps", gaps});
    return signals;
}

// Encodes `samples` frame by frame with an encoder and the reference; returns the first frame
// that differs. With a `partner`, the frames are encoded as the left of a pair with it (the
// partner's frames are checked too).
long first_difference(const std::vector<int16_t>& samples, app::AdpcmSearch search, bool scramble_hints,
                      const std::vector<int16_t>* partner = nullptr) {
    app::AdpcmChannel fast[2];
    RefChannel reference[2];
    std::mt19937 random(3);
    for (size_t f = 0; f + 28 <= samples.size(); f += 28) {
        uint8_t a[2][15], b[2][15];
        if (scramble_hints) fast[0].hint = uint8_t(random() % 13), fast[1].hint = uint8_t(random() % 13);
        if (partner) {
            const int16_t* right = &(*partner)[f % (partner->size() - 27)];
            app::adpcm_encode_frame_pair(&samples[f], right, fast[0], fast[1], a[0], a[1], search);
            reference_encode_frame(right, reference[1], b[1]);
            if (std::memcmp(a[1], b[1], 15) != 0 || fast[1].h1 != reference[1].h1) return long(f / 28);
        } else {
            app::adpcm_encode_frame(&samples[f], fast[0], a[0], search);
        }
        reference_encode_frame(&samples[f], reference[0], b[0]);
        if (std::memcmp(a[0], b[0], 15) != 0 || fast[0].h1 != reference[0].h1 || fast[0].h2 != reference[0].h2) {
            return long(f / 28);
        }
    }
    return -1;
}

TEST(Adpcm, EncodersMatchTheReferenceByteForByte) {
    const std::vector<Signal> signals = hard_signals();
    const std::pair<const char*, app::AdpcmSearch> searches[] = {{"fastest", app::AdpcmSearch::Fastest},
                                                                 {"eight-lane", app::AdpcmSearch::Avx2},
                                                                 {"portable", app::AdpcmSearch::Portable}};
    for (const auto& [name, search] : searches) {
        for (size_t i = 0; i < signals.size(); i++) {
            EXPECT_EQ(first_difference(signals[i].samples, search, false), -1) << name << " on " << signals[i].name;
            // Paired with another signal, as the two channels of a song are.
            const Signal& other = signals[(i + 1) % signals.size()];
            EXPECT_EQ(first_difference(signals[i].samples, search, false, &other.samples), -1)
                << name << " on " << signals[i].name << " paired with " << other.name;
        }
    }
    // Where the search starts looking must never change what it finds.
    EXPECT_EQ(first_difference(signals[0].samples, app::AdpcmSearch::Fastest, true), -1);
    EXPECT_EQ(first_difference(signals[2].samples, app::AdpcmSearch::Portable, true, &signals[0].samples), -1);
}

TEST(Adpcm, ManyChannelsTogetherMatchTheReference) {
    // Up to eight channels searched together, as the lanes of an interactive song are, come out
    // as each alone, whatever the search and however many there are: fewer than four frames side
    // by side and four or more are searched differently. One channel is silent throughout.
    const std::vector<Signal> signals = hard_signals();
    const std::vector<int16_t> silence(28 * 10, 0);
    const std::pair<const char*, app::AdpcmSearch> searches[] = {{"fastest", app::AdpcmSearch::Fastest},
                                                                 {"eight-lane", app::AdpcmSearch::Avx2},
                                                                 {"portable", app::AdpcmSearch::Portable}};
    for (const auto& [name, search] : searches) {
        for (const int count : {3, 4, 5, 8}) {
            app::AdpcmChannel fast[8];
            RefChannel reference[8];
            app::AdpcmChannel* channels[8];
            for (int c = 0; c < count; c++) channels[c] = &fast[c];
            long differs = -1;
            for (size_t f = 0; f < 600 && differs < 0; f++) {
                const int16_t* x[8];
                uint8_t a[8][15], b[15];
                uint8_t* out[8];
                for (int c = 0; c < count; c++) {
                    const std::vector<int16_t>& source =
                        size_t(c) < signals.size() ? signals[size_t(c)].samples : silence;
                    x[c] = &source[(f % (source.size() / 28)) * 28];
                    out[c] = a[c];
                }
                app::adpcm_encode_frames(count, x, channels, out, search);
                for (int c = 0; c < count && differs < 0; c++) {
                    reference_encode_frame(x[c], reference[c], b);
                    if (std::memcmp(a[c], b, 15) != 0 || fast[c].h1 != reference[c].h1 ||
                        fast[c].h2 != reference[c].h2) {
                        differs = long(f) * 8 + c;
                    }
                }
            }
            EXPECT_EQ(differs, -1) << name << ", " << count << " channels (frame x 8 + channel)";
        }
    }
}

TEST(Adpcm, SilenceEncodesToFilterZeroShiftZeroAndZeroCodes) {
    const int16_t silence[28] = {};
    app::AdpcmChannel channel;
    uint8_t out[15];
    std::memset(out, 0xEE, sizeof out);
    for (int i = 0; i < 3; i++) {
        app::adpcm_encode_frame(silence, channel, out);
        for (uint8_t b : out) ASSERT_EQ(b, 0);
    }
    // Silence after sound decays through the predictor instead: not all zero, but the same as the
    // reference.
    int16_t loud[28];
    for (int i = 0; i < 28; i++) loud[i] = int16_t(i * 1000);
    RefChannel reference;
    uint8_t expected[15];
    app::adpcm_encode_frame(loud, channel, out);
    reference_encode_frame(loud, reference, expected);
    app::adpcm_encode_frame(silence, channel, out);
    reference_encode_frame(silence, reference, expected);
    EXPECT_EQ(std::memcmp(out, expected, 15), 0);
}

// Encode then decode with the frame rules; the ratio a 4-bit ADPCM should reach.
double round_trip_snr(const std::vector<int16_t>& samples) {
    app::AdpcmChannel encoder;
    RefChannel decoder;
    std::vector<int16_t> decoded(samples.size());
    for (size_t f = 0; f + 28 <= samples.size(); f += 28) {
        uint8_t frame[15];
        app::adpcm_encode_frame(&samples[f], encoder, frame);
        reference_decode_frame(frame, decoder, &decoded[f]);
    }
    return snr_db(samples, decoded);
}

TEST(Adpcm, RoundTripKeepsTheSignal) {
    const struct {
        const char* name;
        std::vector<int16_t> samples;
        double min_db;
    } cases[] = {
        {"sine 440 Hz", channel_of(sine(2.0, 440), 0), 40},
        {"sweep 20 Hz-20 kHz", channel_of(sweep(4.0, 20, 20000), 0), 20},
        {"music", channel_of(music(8.0), 0), 25},
    };
    for (const auto& c : cases) {
        const double snr = round_trip_snr(c.samples);
        RecordProperty(c.name, std::to_string(snr));
        std::printf("[ round trip ] %s: %.1f dB\n", c.name, snr);
        EXPECT_GT(snr, c.min_db) << c.name;
    }
}

}  // namespace
