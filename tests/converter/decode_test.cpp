// Decoding by extension through the formats and sample types the game reads, and resampling.
#include "songs/converter/decode.h"
#include "converter/fixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace converter_fixtures;
using testing_support::TempDir;

namespace {

// Every test decodes through here. The 1200 passed as seconds caps the decoded length, and it is
// far above the test inputs, which last at most ten seconds.
bool decode(const std::string& bytes, const char* extension, app::DecodedSong& song, uint64_t seconds = 1200) {
    return app::decode_song(bytes, extension, seconds, song);
}

// Mean power in decibels relative to a sample value of 1: a constant 100 gives 10·log10(10000) =
// 40 dB. Tests only compare two levels, so the reference cancels. An empty vector divides by zero.
double level_db(const std::vector<int16_t>& samples) {
    double energy = 0;
    for (int16_t s : samples) energy += double(s) * s;
    return 10 * std::log10(energy / double(samples.size()));
}

// Copies the interleaved samples, frames × channels of them, so they can be compared with ==
// against a std::vector.
std::vector<int16_t> samples_of(const app::DecodedSong& song) {
    return std::vector<int16_t>(song.pcm.data(), song.pcm.data() + song.pcm.frames * song.pcm.channels);
}

// Each case writes a WAV in one sample type and decodes it. The rate and frame count must come
// back unchanged, and every kept channel must match the 16-bit source within the case's tolerance.
TEST(Decode, WavSampleTypesRatesAndChannels) {
    const Pcm stereo = music(0.5, 44100);
    const struct {
        const char* name;
        Pcm pcm;
        WavSample type;
        // wav_bytes stores (s >> 8) + 128, so the low byte is lost and the error can reach 255.
        int tolerance;  // 8-bit keeps the high byte only
    } cases[] = {
        {"16-bit", stereo, WavSample::S16, 0},
        {"8-bit", stereo, WavSample::U8, 256},
        {"24-bit", stereo, WavSample::S24, 0},
        {"float", stereo, WavSample::F32, 0},
        {"8 kHz mono", sine(0.5, 300, 8000, 1), WavSample::S16, 0},
        {"192 kHz", sine(0.5, 300, 192000, 2), WavSample::S16, 0},
        {"six channels", sine(0.5, 300, 48000, 6), WavSample::S16, 0},
    };
    for (const auto& c : cases) {
        app::DecodedSong song;
        ASSERT_TRUE(decode(wav_bytes(c.pcm, c.type), "wav", song)) << c.name;
        EXPECT_EQ(song.rate, c.pcm.rate) << c.name;
        EXPECT_EQ(song.pcm.frames, c.pcm.frames()) << c.name;
        // Sources with more than two channels come back as their first two. The loop below
        // compares decoded channel ch with source channel ch, indexing the source by its own
        // channel count.
        const int kept = std::min(c.pcm.channels, 2);
        ASSERT_EQ(song.pcm.channels, kept) << c.name;
        int worst = 0;
        for (size_t j = 0; j < song.pcm.frames; j++) {
            for (int ch = 0; ch < kept; ch++) {
                worst =
                    std::max(worst, std::abs(song.pcm.data()[j * kept + ch] - c.pcm.samples[j * c.pcm.channels + ch]));
            }
        }
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
}

// A mono float WAV whose five samples are overwritten in place, to check how out-of-range, NaN and
// huge values map to 16 bits.
TEST(Decode, FloatSamplesBeyondFullScaleClip) {
    Pcm pcm;
    pcm.channels = 1;
    pcm.samples.assign(5, 0);
    std::string wav = wav_bytes(pcm, WavSample::F32);
    const float values[5] = {2.0f, -2.0f, std::nanf(""), -1e30f, 0.5f};
    // wav_bytes writes a 44-byte header (RIFF, WAVE, a 16-byte fmt chunk and the data chunk
    // header), so sample data starts at byte 44.
    std::memcpy(&wav[44], values, sizeof values);
    app::DecodedSong song;
    ASSERT_TRUE(decode(wav, "wav", song));
    // ±2.0 saturate to the ends, NaN becomes 0, -1e30 saturates low, and 0.5 scales by 32768 to
    // 16384.
    EXPECT_EQ(samples_of(song), (std::vector<int16_t>{32767, -32768, 0, -32768, 16384}));
}

// The same valid WAV bytes are refused under any other extension, so the extension alone selects
// the decoder, and its case does not matter.
TEST(Decode, TheExtensionNamesTheFormat) {
    const std::string wav = wav_bytes(sine(0.2, 440));
    app::DecodedSong song;
    EXPECT_TRUE(decode(wav, "WAV", song));
    for (const char* other : {"mp3", "flac", "ogg", "aiff", ""}) EXPECT_FALSE(decode(wav, other, song)) << other;
    // file_extension keeps the case and takes what follows the last dot of the final path
    // component. A dot only in a directory name, with either separator, yields an empty string.
    EXPECT_EQ(app::file_extension("/music/a.b/Song.Name.FLAC"), "FLAC");
    EXPECT_EQ(app::file_extension("C:\\music.d\\song"), "");
    EXPECT_EQ(app::file_extension("/music.d/song"), "");
}

TEST(Decode, KeepsNoMoreThanTheLongestSong) {
    app::DecodedSong song;
    // Three seconds of 8000 Hz mono under a two-second cap keeps exactly 2 × 8000 = 16000 frames.
    ASSERT_TRUE(decode(wav_bytes(sine(3.0, 440, 8000, 1)), "wav", song, 2));
    EXPECT_EQ(song.pcm.frames, 16000u);
    EXPECT_EQ(song.pcm.channels, 1);
}

TEST(Decode, CompressedFormatsThroughTheirEncoders) {
    const struct {
        const char* extension;
        const char* program;
        std::vector<std::string> args;  // after the program: input, output appended
    } formats[] = {
        {"flac", "flac", {"flac", "-s", "-f", "-o"}},
        {"ogg", "oggenc", {"oggenc", "-Q", "-o"}},
        {"mp3", "lame", {"lame", "--quiet", "-b", "192"}},
    };
    TempDir dir;
    const Pcm pcm = music(2.0, 44100);
    testing_support::write_file(dir / "in.wav", wav_bytes(pcm));
    // Each encoder turns the same WAV into its format in the temporary directory. GTEST_SKIP
    // leaves the test at the first program that is missing.
    for (const auto& f : formats) {
        if (!have_program(f.program)) GTEST_SKIP() << f.program << " is not installed";
        const fs::path out = dir / (std::string("song.") + f.extension);
        std::vector<std::string> argv = f.args;
        // lame takes the input and then the output. flac and oggenc end with -o, so the output
        // path comes first and the input last.
        if (std::string(f.program) == "lame") {
            argv.push_back((dir / "in.wav").string());
            argv.push_back(out.string());
        } else {
            argv.push_back(out.string());
            argv.push_back((dir / "in.wav").string());
        }
        ASSERT_TRUE(run_quietly(argv)) << f.program;
        app::DecodedSong song;
        ASSERT_TRUE(decode(testing_support::read_file(out), f.extension, song)) << f.extension;
        EXPECT_EQ(song.pcm.channels, 2) << f.extension;
        EXPECT_EQ(song.rate, 44100u) << f.extension;
        // Lossy encoders add a little delay and padding; lossless ones give the samples back.
        EXPECT_NEAR(double(song.pcm.frames), double(pcm.frames()), 3000) << f.extension;
        // Only FLAC is lossless, so only its samples must match exactly.
        if (std::string(f.extension) == "flac") {
            EXPECT_EQ(samples_of(song), pcm.samples);
        }
        // Lossy ones keep the level: full scale stays full scale.
        EXPECT_NEAR(level_db(samples_of(song)), level_db(pcm.samples), 0.5) << f.extension;
    }
}

// A variable-rate MP3 without the header that gives its length: the file's first frames say
// little about where it ends, and the whole song must come out all the same.
TEST(Decode, VariableRateMp3WithoutLengthHeaderToTheEnd) {
    if (!have_program("lame")) GTEST_SKIP() << "lame is not installed";
    TempDir dir;
    // Ten seconds of stereo 440 Hz at amplitude 16000, encoded with -V 2, which gives a variable
    // bitrate.
    const Pcm pcm = sine(10.0, 440, 44100, 2, 16000);
    testing_support::write_file(dir / "in.wav", wav_bytes(pcm));
    ASSERT_TRUE(
        run_quietly({"lame", "--quiet", "-V", "2", "-t", (dir / "in.wav").string(), (dir / "song.mp3").string()}));
    app::DecodedSong song;
    ASSERT_TRUE(decode(testing_support::read_file(dir / "song.mp3"), "mp3", song));
    // The decoded length must still reach about 441000 frames, within the same 3000-frame
    // allowance as the other formats.
    EXPECT_NEAR(double(song.pcm.frames), double(pcm.frames()), 3000);
}

// MP3s whose first frame follows something other than a bare ID3v2 tag, as taggers and rippers
// leave them: the MPEG decoder finds the first frame itself.
TEST(Decode, Mp3WithBytesBeforeTheFirstFrame) {
    if (!have_program("lame")) GTEST_SKIP() << "lame is not installed";
    TempDir dir;
    const Pcm pcm = sine(3.0, 440);
    testing_support::write_file(dir / "in.wav", wav_bytes(pcm));
    // Two encodings of the same sine: one carrying only an ID3v2 tag, one bare.
    ASSERT_TRUE(run_quietly({"lame", "--quiet", "-b", "128", "--id3v2-only", "--tt", "Song", (dir / "in.wav").string(),
                             (dir / "tagged.mp3").string()}));
    ASSERT_TRUE(run_quietly({"lame", "--quiet", "-b", "128", (dir / "in.wav").string(), (dir / "bare.mp3").string()}));
    const std::string tagged = testing_support::read_file(dir / "tagged.mp3");
    const std::string bare = testing_support::read_file(dir / "bare.mp3");
    // The tagged file must open with an ID3v2 header, so bytes 6 to 9 hold its size at seven bits
    // per byte. Size bytes 00 00 02 01 give 2 × 128 + 1 = 257 and a tag end of 267.
    ASSERT_EQ(tagged.substr(0, 3), "ID3");
    // The tag's size (syncsafe, after the 10-byte header) ends where its padding begins.
    const size_t tag_end = 10 + (size_t(tagged[6] & 0x7F) << 21 | size_t(tagged[7] & 0x7F) << 14 |
                                 size_t(tagged[8] & 0x7F) << 7 | size_t(tagged[9] & 0x7F));
    // The first case puts 700 zeros between the tag's declared end and the first frame. The others
    // put junk or 3000 zero bytes in front of a stream with no tag.
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"zeros after the tag that its size leaves out",
         tagged.substr(0, tag_end) + std::string(700, '\0') + tagged.substr(tag_end)},
        {"a few junk bytes", "junk!" + bare},
        {"3000 leading zero bytes", std::string(3000, '\0') + bare},
    };
    for (const auto& c : cases) {
        app::DecodedSong song;
        ASSERT_TRUE(decode(c.bytes, "mp3", song)) << c.name;
        EXPECT_EQ(song.pcm.channels, 2) << c.name;
        EXPECT_NEAR(double(song.pcm.frames), double(pcm.frames()), 3000) << c.name;
        // A level within 0.5 dB of the source rules out a decode that is mostly silence.
        EXPECT_NEAR(level_db(samples_of(song)), level_db(pcm.samples), 0.5) << c.name;
    }
}

// Runs resample_song on a raw interleaved buffer. append takes a frame count, so samples.size()
// must be a multiple of channels, and the result must always come out at 44100 Hz.
std::vector<int16_t> resampled(const std::vector<int16_t>& samples, uint32_t rate, int channels = 1) {
    app::DecodedSong song;
    song.pcm.channels = channels;
    song.pcm.append(samples.data(), samples.size() / channels);
    song.rate = rate;
    app::resample_song(song);
    EXPECT_EQ(song.rate, 44100u);
    return samples_of(song);
}

TEST(Resample, InterpolatesLinearlyAndTruncatesTowardZero) {
    // 22050 Hz doubles the frames. Output frame j reads source position j / 2, so 0.5 gives (0 +
    // 100) / 2 = 50 and 1.5 gives 0. Positions past the last frame repeat it, hence the closing
    // -100.
    EXPECT_EQ(resampled({0, 100, -100}, 22050), (std::vector<int16_t>{0, 50, 100, 0, -100, -100}));
    // Quarter steps: 0.75 -> 0, 1.5 -> 1, 2.25 -> 2, and -1.5 -> -1 rather than -2.
    EXPECT_EQ(resampled({0, 3, -3}, 11025), (std::vector<int16_t>{0, 0, 1, 2, 3, 1, 0, -1, -3, -3, -3, -3}));
    // The midpoint of the extremes is -0.5, which truncates to 0, and interpolation stays inside
    // the 16-bit range.
    EXPECT_EQ(resampled({-32768, 32767}, 22050, 1), (std::vector<int16_t>{-32768, 0, 32767, 32767}));
    // Channels stay apart; 44100 Hz is left as it is.
    EXPECT_EQ(resampled({10, -10, 20, -20}, 22050, 2), (std::vector<int16_t>{10, -10, 15, -15, 20, -20, 20, -20}));
    EXPECT_EQ(resampled({1, 2, 3}, 44100), (std::vector<int16_t>{1, 2, 3}));
}

TEST(Resample, FrameCounts) {
    // resampled_frames(frames, rate) scales by 44100 / rate and rounds down: 8001 × 44100 / 8000 =
    // 44105.51 gives 44105.
    EXPECT_EQ(app::resampled_frames(48000, 48000), 44100u);
    EXPECT_EQ(app::resampled_frames(192000 * 5, 192000), 44100u * 5);
    EXPECT_EQ(app::resampled_frames(8001, 8000), 44105u);
    EXPECT_EQ(resampled(std::vector<int16_t>(192000 * 2, 7), 192000).size(), 88200u);
    // 1000 frames at 8000 Hz give 5512.5, truncated to 5512, and a constant input stays constant.
    EXPECT_EQ(resampled(std::vector<int16_t>(1000, 7), 8000), std::vector<int16_t>(5512, 7));
}

}  // namespace
