// MP3s decoded in parts at once: the samples of one decoder from the start, to the last bit, for
// every shape of MP3 lame makes (the seams hold at 32 kHz and above), and when a seam does not hold (the decoder before
// goes on alone); the exact length of an MP3 without a length header; whole conversions of MP3s
// long enough to be decoded in parts, against the same samples given as WAV.
#include "songs/converter/parted_decode.h"
#include "converter/fixtures.h"
#include "songs/converter/converter.h"
#include "songs/converter/decode.h"

#include <gtest/gtest.h>

#include <cstdio>

using namespace converter_fixtures;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

std::vector<int16_t> samples_of(const app::PcmFrames& pcm) {
    return std::vector<int16_t>(pcm.data(), pcm.data() + pcm.frames * pcm.channels);
}

// `bytes` decoded by one decoder from the start to the end.
std::vector<int16_t> decoded_alone(const std::string& bytes) {
    app::DecodedSong song;
    EXPECT_TRUE(app::decode_song(bytes, "mp3", 1200, song));
    return samples_of(song.pcm);
}

struct Parted {
    std::vector<int16_t> samples;
    unsigned joined = 0;
    int channels = 0;
    uint64_t published = 0;  // the last count published
    bool in_order = true;    // published counts only grew
};

// The MP3 in `bytes` in `parts` parts; the later parts read `part_bytes` (the same by default).
Parted decoded_in_parts(const std::string& bytes, unsigned parts, const std::string* part_bytes = nullptr) {
    Parted result;
    app::SongDecoder decoder;
    EXPECT_TRUE(app::open_song_decoder(decoder, bytes, "mp3"));
    EXPECT_TRUE(decoder.exact_length);
    result.channels = decoder.channels;
    app::DecodedSong song;
    app::start_song(decoder, 1200 * decoder.rate, bytes.size(), song);
    {
        app::PartedDecode parted(decoder, part_bytes ? *part_bytes : bytes, song.pcm, decoder.estimated_frames, parts);
        parted.run([&](uint64_t frames) {
            result.in_order = result.in_order && frames > result.published;
            result.published = frames;
        });
        app::decode_rest(parted.current(), 1200 * decoder.rate, song);
        result.joined = parted.joined();
    }
    result.samples = samples_of(song.pcm);
    return result;
}

std::string lame(const TempDir& dir, const Pcm& pcm, std::vector<std::string> options) {
    write_file(dir / "in.wav", wav_bytes(pcm));
    std::vector<std::string> argv = {"lame", "--quiet"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back((dir / "in.wav").string());
    argv.push_back((dir / "out.mp3").string());
    EXPECT_TRUE(run_quietly(argv));
    return read_file(dir / "out.mp3");
}

TEST(PartedDecode, EveryShapeOfMp3AsOneDecoderWithTheSeamsHolding) {
    if (!have_program("lame")) GTEST_SKIP() << "lame is not installed";
    const struct {
        const char* name;
        uint32_t rate;
        std::vector<std::string> options;
    } shapes[] = {
        {"CBR 192 kbit/s, joint stereo", 44100, {"-b", "192"}},
        {"CBR 128 kbit/s, plain stereo", 44100, {"-b", "128", "-m", "s"}},
        {"VBR with its length header", 44100, {"-V", "2"}},
        {"VBR without a length header", 44100, {"-V", "4", "-t"}},
        {"mono", 44100, {"-m", "m", "-b", "96"}},
        {"48 kHz VBR", 48000, {"-V", "2"}},
        {"32 kHz CBR", 32000, {"-b", "160"}},
        {"low rate: 22.05 kHz, 32 kbit/s", 22050, {"-b", "32"}},
        {"low rate: 22.05 kHz VBR", 22050, {"-V", "6"}},
    };
    TempDir dir;
    for (const auto& shape : shapes) {
        const std::string mp3 = lame(dir, music(24.0, shape.rate), shape.options);
        const std::vector<int16_t> alone = decoded_alone(mp3);
        const Parted parted = decoded_in_parts(mp3, 3);
        EXPECT_EQ(parted.samples.size(), alone.size()) << shape.name;
        EXPECT_TRUE(parted.samples == alone) << shape.name;
        // At 32 kHz and above every seam holds; below, a seam whose stretch cannot tell the two
        // phases apart is given up (the decoder before goes on), so fewer parts may join.
        std::printf("[ seams ] %s: %u of 3 parts joined\n", shape.name, parted.joined);
        if (shape.rate >= 32000) {
            EXPECT_EQ(parted.joined, 3u) << shape.name;
        }
        EXPECT_TRUE(parted.in_order) << shape.name;
        EXPECT_EQ(parted.published * parted.channels, alone.size()) << shape.name;
    }
}

// Later parts that read other bytes (the same music, encoded otherwise) give other samples at
// their seams; silence at a seam proves nothing. Either way the song comes out as one decoder's.
TEST(PartedDecode, ASeamThatDoesNotHoldLeavesTheDecoderBeforeToGoOn) {
    if (!have_program("lame")) GTEST_SKIP() << "lame is not installed";
    TempDir dir;
    const Pcm pcm = music(24.0);
    const std::string mp3 = lame(dir, pcm, {"-b", "192"});
    const std::string other = lame(dir, pcm, {"-b", "128"});
    const Parted mismatched = decoded_in_parts(mp3, 3, &other);
    EXPECT_EQ(mismatched.joined, 1u);
    EXPECT_TRUE(mismatched.samples == decoded_alone(mp3));

    const std::string silent = lame(dir, sine(24.0, 440, 44100, 2, 0), {"-b", "192"});
    const Parted quiet = decoded_in_parts(silent, 2);
    EXPECT_EQ(quiet.joined, 1u);
    EXPECT_TRUE(quiet.samples == decoded_alone(silent));
}

// Without a length header the decoder's first guess takes the first frame's bit rate for the
// whole file; every frame is read first, so the length is the song's own.
TEST(PartedDecode, VariableRateMp3WithoutLengthHeaderHasItsExactLength) {
    if (!have_program("lame")) GTEST_SKIP() << "lame is not installed";
    TempDir dir;
    const std::string mp3 = lame(dir, music(12.0), {"-V", "2", "-t"});
    app::SongDecoder decoder;
    ASSERT_TRUE(app::open_song_decoder(decoder, mp3, "mp3"));
    EXPECT_TRUE(decoder.exact_length);
    EXPECT_EQ(decoder.estimated_frames * 2, decoded_alone(mp3).size());
}

TEST(PartedDecode, HowManyParts) {
    app::SongDecoder wav;
    wav.rate = 44100;
    EXPECT_EQ(app::song_parts(wav, 44100 * 240, 8), 1u);  // not an MP3
    if (!have_program("lame")) GTEST_SKIP() << "lame is not installed";
    TempDir dir;
    app::SongDecoder mp3;
    const std::string bytes = lame(dir, music(6.0), {"-b", "128"});
    ASSERT_TRUE(app::open_song_decoder(mp3, bytes, "mp3"));
    const uint64_t second = 44100;
    EXPECT_EQ(app::song_parts(mp3, 240 * second, 2), 2u);
    EXPECT_EQ(app::song_parts(mp3, 240 * second, 1), 1u);
    EXPECT_EQ(app::song_parts(mp3, 240 * second, 64), app::kMaxParts);
    EXPECT_EQ(app::song_parts(mp3, 25 * second, 8), 2u);  // one a 10 s
    EXPECT_EQ(app::song_parts(mp3, 15 * second, 8), 1u);
}

// Long MP3s, converted with their decoding in parts where the processors allow, give the bytes that
// the same samples give from a WAV file: straight (decoding and encoding at once), interactive, and
// at 48 kHz (decoded first, then resampled).
TEST(PartedDecode, ConvertedAsTheSameSamplesFromWav) {
    if (!have_program("lame")) GTEST_SKIP() << "lame is not installed";
    TempDir dir;
    const fs::path game = dir / "game";
    make_game_dir(game, 3, 2, 3);
    app::SongTemplate templates[2];
    std::string message;
    ASSERT_TRUE(app::load_song_template(game, false, templates[0], message)) << message;
    ASSERT_TRUE(app::load_song_template(game, true, templates[1], message)) << message;
    const struct {
        const char* name;
        uint32_t rate;
        std::vector<std::string> options;
        bool interactive;
    } cases[] = {
        {"straight, VBR without a length header", 44100, {"-V", "2", "-t"}, false},
        {"interactive, CBR", 44100, {"-b", "192"}, true},
        {"straight, 48 kHz", 48000, {"-V", "2"}, false},
    };
    for (const auto& c : cases) {
        const std::string mp3 = lame(dir, music(25.0, c.rate), c.options);
        write_file(dir / "song.mp3", mp3);
        Pcm decoded;
        decoded.rate = c.rate;
        decoded.samples = decoded_alone(mp3);
        write_file(dir / "song.wav", wav_bytes(decoded));
        std::string outputs[2];
        for (int from_wav = 0; from_wav < 2; from_wav++) {
            const fs::path out = dir / (from_wav ? "from-wav" : "from-mp3");
            fs::create_directories(out);
            ASSERT_TRUE(app::convert_song(dir / (from_wav ? "song.wav" : "song.mp3"), out, templates[c.interactive],
                                          c.interactive, message))
                << c.name << ": " << message;
            outputs[from_wav] = read_file(out / "main.mus") + read_file(out / "pieces.txt");
        }
        EXPECT_TRUE(outputs[0] == outputs[1]) << c.name;
    }
}

}  // namespace
