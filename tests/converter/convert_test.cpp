// Converting whole songs: the files written, the pieces and lanes, the patched map, exactness
// against the reference encoder, the length rules, and every failure.
#include "converter/fixtures.h"
#include "songs/converter/converter.h"
#include "songs/converter/decode.h"
#include "songs/converter/lanes.h"
#include "songs/converter/map_check.h"
#include "songs/converter/piece_table.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <csignal>

#include <fcntl.h>
#include <unistd.h>
#include <map>
#include <optional>

using namespace converter_fixtures;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Reads four bytes at `at` as a little-endian unsigned value, starting at the highest byte and
// shifting left: bytes 01 00 00 00 give 1.
uint32_t le32(const std::string& s, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; i--) v = v << 8 | uint8_t(s[at + i]);
    return v;
}

// Sorted so the result can be compared with kSongFiles whatever order the directory yields. A
// missing folder sets `ec` instead of throwing and gives an empty list.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Kept in sorted order, since names_in sorts what it finds.
const std::vector<std::string> kSongFiles = {"loading0.mus", "main.mus", "overlay0.mus", "pieces.txt", "tune.mpf"};

// A dump with a straight template of `straight_pieces` pieces and an interactive one of four
// chains of two pieces and three entries past them; an output folder.
struct Converter : ::testing::Test {
    // Members are initialised in declaration order, so `dir` must come before `game` and `out`,
    // which are built from it.
    TempDir dir;
    fs::path game = dir / "game", out = dir / "out";
    app::SongTemplate straight, interactive;
    unsigned straight_pieces = 3;

    void SetUp() override {
        // Both templates come from the same dump. An ASSERT failing here stops the test before its
        // body runs.
        make_game_dir(game, straight_pieces, 2, 3);
        std::string message;
        ASSERT_TRUE(app::load_song_template(game, false, straight, message)) << message;
        ASSERT_TRUE(app::load_song_template(game, true, interactive, message)) << message;
        fs::create_directories(out);
    }

    fs::path song(const std::string& name, const std::string& bytes) {
        write_file(dir / name, bytes);
        return dir / name;
    }

    // Returns "" on success or the message on failure. The EXPECT also catches a success that left
    // a message and a failure that left none.
    std::string convert(const fs::path& source, bool interactive_mode) {
        std::string message;
        const bool ok =
            app::convert_song(source, out, interactive_mode ? interactive : straight, interactive_mode, message);
        EXPECT_EQ(ok, message.empty()) << message;
        return ok ? "" : message;
    }
};

// What a conversion wrote: pieces.txt, main.mus and the map with its stream table.
struct Converted {
    std::optional<app::PieceTable> table;
    std::string main, map;
    app::MapLayout layout;
    bool map_ok = false;
};

Converted read_converted(const fs::path& out) {
    Converted c;
    c.table = app::read_piece_table(out / "pieces.txt");
    c.main = read_file(out / "main.mus");
    c.map = read_file(out / "tune.mpf");
    // check_map fills `layout` (table offset and entry count) that the tests then read the map
    // with; `map_ok` records whether the map passed.
    c.map_ok = app::check_map(c.map, c.layout);
    return c;
}

// One channel of the song as the converter feeds lane `lane`: the filtered song.
std::vector<int16_t> lane_samples(const std::vector<int16_t>& song, unsigned lane) {
    // A fresh filter for each call, so every lane starts from the filter's initial state and runs
    // over the whole song in one call.
    app::LaneFilter filter = app::make_lane_filter(lane);
    std::vector<int16_t> out(song.size());
    app::filter_lane(filter, song.data(), song.data(), 1, out.data(), nullptr, uint32_t(song.size()));
    return out;
}

// Pads with zeros past the end of `v`, as the encoder does for the last piece. For example, with
// 10 samples, from 8 and count 4, this gives v[8], v[9], 0, 0.
std::vector<int16_t> slice(const std::vector<int16_t>& v, size_t from, size_t count) {
    std::vector<int16_t> out(count, 0);
    for (size_t i = 0; i < count && from + i < v.size(); i++) out[i] = v[from + i];
    return out;
}

TEST_F(Converter, StraightSongInPieces) {
    const Pcm pcm = music(7.0);
    ASSERT_EQ(convert(song("song.wav", wav_bytes(pcm)), false), "");
    EXPECT_EQ(names_in(out), kSongFiles);
    EXPECT_EQ(read_file(out / "loading0.mus"), straight.loading);
    EXPECT_EQ(read_file(out / "overlay0.mus"), straight.overlay);

    // Three pieces of T frames: ceil(308700 / 3) = 102900, a multiple of 28 already.
    const uint32_t T = 102900, ms = 2333;
    const auto [table, main, map, layout, map_ok] = read_converted(out);
    ASSERT_TRUE(table && map_ok);
    EXPECT_EQ(table->pieces, 3u);
    EXPECT_EQ(table->lanes, 1u);
    std::vector<int16_t> left, right;
    for (unsigned k = 0; k < 3; k++) {
        const app::PiecePlace place = table->places[0][k];
        EXPECT_EQ(place.duration_ms, ms);
        // Stream table entry k is 8 bytes, little-endian: the piece's offset and then its length
        // in ms. The offset counts 128-byte blocks, hence the * 128 when decoding.
        EXPECT_EQ(le32(map, layout.table_offset + 8 * k), place.offset);
        EXPECT_EQ(le32(map, layout.table_offset + 8 * k + 4), ms);
        const DecodedStream s = decode_stream(main, size_t(place.offset) * 128);
        ASSERT_EQ(s.error, "");
        EXPECT_EQ(s.header_frames, T);
        EXPECT_EQ(s.header_rate, 44100u);
        left.insert(left.end(), s.left.begin(), s.left.end());
        right.insert(right.end(), s.right.begin(), s.right.end());
        // Byte for byte what the reference encoder makes of this piece, zeros past the song.
        EXPECT_EQ(compare_with_reference(main, size_t(place.offset) * 128, slice(channel_of(pcm, 0), k * T, T),
                                         slice(channel_of(pcm, 1), k * T, T)),
                  "")
            << "piece " << k;
    }
    // Pieces follow each other, 128-byte aligned, padded with zeros.
    const size_t piece_bytes = size_t(table->places[0][1].offset - table->places[0][0].offset) * 128;
    EXPECT_EQ(main.size(), 3 * piece_bytes);
    // The last byte of the first piece is padding and must be zero.
    EXPECT_EQ(main[piece_bytes - 1], '\0');
    // The map is the template's but for the stream table.
    std::string unpatched = map;
    // Three entries of 8 bytes make up the 24 bytes restored from the template before the maps are
    // compared whole.
    unpatched.replace(layout.table_offset, 24, straight.map.substr(layout.table_offset, 24));
    EXPECT_EQ(unpatched, straight.map);

    ASSERT_EQ(left.size(), 3u * T);
    EXPECT_GT(snr_db(channel_of(pcm, 0), left), 25);
    EXPECT_GT(snr_db(channel_of(pcm, 1), right), 25);
    for (size_t j = pcm.frames(); j < left.size(); j++) ASSERT_EQ(left[j], 0) << j;
}

TEST_F(Converter, InteractiveSongInFourLanes) {
    const Pcm pcm = music(5.5);
    ASSERT_EQ(convert(song("song.WAV", wav_bytes(pcm)), true), "");
    EXPECT_EQ(names_in(out), kSongFiles);
    const auto [table, main, map, layout, map_ok] = read_converted(out);
    ASSERT_TRUE(table && map_ok);
    ASSERT_EQ(table->pieces, 2u);
    ASSERT_EQ(table->lanes, 4u);
    ASSERT_EQ(layout.table_entries, 11u);
    EXPECT_EQ(table->entry_lanes, app::map_entry_lanes(map, layout, 4));
    // Entries 0 to 7 are lane * 2 + piece; the three entries past the pieces all belong to lane 3,
    // which gives 4 * 2 + 3 = 11 entries.
    EXPECT_EQ(table->entry_lanes, (std::vector<uint8_t>{0, 0, 1, 1, 2, 2, 3, 3, 3, 3, 3}));

    // 5.5 s at 44100 Hz is 242550 frames; half of that, rounded up, is 121275, and 121275 / 28 =
    // 4331.25, so the rounded-up multiple is 4332 * 28 = 121296.
    const uint32_t T = 121296;  // ceil(242550 / 2) rounded up to 28
    for (unsigned lane = 0; lane < 4; lane++) {
        // Each lane is rebuilt from the source by filtering each channel separately, giving
        // exactly what the reference encoder must be fed for that lane.
        const std::vector<int16_t> l = lane_samples(channel_of(pcm, 0), lane),
                                   r = lane_samples(channel_of(pcm, 1), lane);
        for (unsigned k = 0; k < 2; k++) {
            const app::PiecePlace place = table->places[lane][k];
            const size_t entry = lane * 2 + k;
            EXPECT_EQ(le32(map, layout.table_offset + 8 * entry), place.offset);
            // 121296 * 1000 / 44100 = 2750.47, so the entry holds 2750 ms.
            EXPECT_EQ(le32(map, layout.table_offset + 8 * entry + 4), T * 1000 / 44100);
            EXPECT_EQ(compare_with_reference(main, size_t(place.offset) * 128, slice(l, k * T, T), slice(r, k * T, T)),
                      "")
                << "lane " << lane << " piece " << k;
        }
    }
    // The three entries past the pieces play a second of silence each.
    for (size_t entry = 8; entry < 11; entry++) {
        EXPECT_EQ(le32(map, layout.table_offset + 8 * entry + 4), 1000u);
        const DecodedStream s = decode_stream(main, size_t(le32(map, layout.table_offset + 8 * entry)) * 128);
        ASSERT_EQ(s.error, "");
        EXPECT_EQ(s.header_frames, 44100u);
        EXPECT_EQ(s.left, std::vector<int16_t>(44100, 0));
        EXPECT_EQ(s.right, std::vector<int16_t>(44100, 0));
    }
}

TEST_F(Converter, InteractiveSongOfManyPiecesAfterResampling) {
    // Five pieces a lane, more than the processors of most machines, from a mono song that must be
    // resampled first (so it is decoded whole before any piece is encoded): every piece of every
    // lane starts its filters where the song's earlier pieces left them.
    const fs::path many = dir / "many";
    // A separate dump with five pieces to each chain. It is loaded into its own template, so the
    // fixture's templates stay as they are.
    make_game_dir(many, 1, 5, 2);
    app::SongTemplate tpl;
    std::string message;
    ASSERT_TRUE(app::load_song_template(many, true, tpl, message)) << message;
    const Pcm mono{channel_of(music(6.0, 22050), 0), 1, 22050};
    const std::string bytes = wav_bytes(mono);
    ASSERT_TRUE(app::convert_song(song("mono.wav", bytes), out, tpl, true, message)) << message;
    app::DecodedSong decoded;
    // The test decodes and resamples the same bytes itself to get the exact samples the converter
    // encoded.
    ASSERT_TRUE(app::decode_song(bytes, "wav", 1200, decoded));
    app::resample_song(decoded);
    const std::vector<int16_t> resampled(decoded.pcm.data(), decoded.pcm.data() + decoded.pcm.frames);

    const auto [table, main, map, layout, map_ok] = read_converted(out);
    ASSERT_TRUE(table && map_ok);
    ASSERT_EQ(table->pieces, 5u);
    const uint32_t T = decode_stream(main, 0).header_frames;
    // This is ceil(frames / 5) rounded up to a multiple of 28; for 264600 frames, that is 52920 =
    // 1890 * 28.
    EXPECT_EQ(T, ((resampled.size() + 4) / 5 + 27) / 28 * 28);
    for (unsigned lane = 0; lane < 4; lane++) {
        const std::vector<int16_t> x = lane_samples(resampled, lane);
        for (unsigned k = 0; k < 5; k++) {
            const std::vector<int16_t> piece = slice(x, k * T, T);
            // The source is mono, so the same samples serve as both the left and right reference
            // channels.
            EXPECT_EQ(compare_with_reference(main, size_t(table->places[lane][k].offset) * 128, piece, piece), "")
                << "lane " << lane << " piece " << k;
        }
    }
}

TEST_F(Converter, MonoAtHalfRateBecomesIdenticalStereo) {
    const Pcm mono = sine(6.0, 440, 22050, 1);
    ASSERT_EQ(convert(song("mono.wav", wav_bytes(mono)), false), "");
    const std::string main = read_file(out / "main.mus");
    const auto table = app::read_piece_table(out / "pieces.txt");
    ASSERT_TRUE(table);
    std::vector<int16_t> left, right;
    for (unsigned k = 0; k < 3; k++) {
        const DecodedStream s = decode_stream(main, size_t(table->places[0][k].offset) * 128);
        ASSERT_EQ(s.error, "");
        left.insert(left.end(), s.left.begin(), s.left.end());
        right.insert(right.end(), s.right.begin(), s.right.end());
    }
    EXPECT_EQ(left, right);
    // 6 s at 22050 Hz resampled to 44100 Hz is 264600 frames; a third is 88200 = 3150 * 28, so no
    // rounding is needed.
    EXPECT_EQ(left.size(), 3u * 88200);  // 264600 frames at 44100 Hz in three pieces
    // The reference is the same sine made at 44100 Hz, so the SNR measures resampling and encoding
    // together.
    EXPECT_GT(snr_db(channel_of(sine(6.0, 440, 44100, 1), 0), left), 30);
}

TEST_F(Converter, LengthRules) {
    // 4.9 s is refused and leaves the folder empty, while exactly 5.0 s is accepted, so the limit
    // is inclusive.
    EXPECT_EQ(convert(song("short.wav", wav_bytes(sine(4.9, 440, 8000, 1))), false), "shorter than 5 seconds");
    EXPECT_TRUE(names_in(out).empty());
    EXPECT_EQ(convert(song("five.wav", wav_bytes(sine(5.0, 440, 8000, 1))), false), "");

    // 25 minutes at 1 kHz (a tone, then quiet) keep their first 20 minutes: 52920000 frames.
    Pcm long_song = sine(10, 100, 1000, 1);
    // resize pads with zeros: 10 s of tone, then silence up to 1,500,000 samples, which is 25
    // minutes at 1 kHz.
    long_song.samples.resize(25 * 60 * 1000, 0);
    ASSERT_EQ(convert(song("long.wav", wav_bytes(long_song)), false), "");
    const auto table = app::read_piece_table(out / "pieces.txt");
    ASSERT_TRUE(table);
    const std::string main = read_file(out / "main.mus");
    const DecodedStream s = decode_stream(main, 0, false);
    ASSERT_EQ(s.error, "");
    // 20 minutes at 44100 Hz is 52920000 frames; a third is 17640000, and 17640000 / 44.1 gives
    // exactly 400000 ms.
    EXPECT_EQ(s.header_frames, 17640000u);  // 52920000 / 3
    EXPECT_EQ(table->places[0][0].duration_ms, 400000u);
}

TEST_F(Converter, SourcesOfEverySampleTypeAndRate) {
    const struct {
        const char* name;
        Pcm pcm;
        WavSample type;
    } cases[] = {
        {"8-bit", music(5.2), WavSample::U8},
        {"24-bit", music(5.2), WavSample::S24},
        {"float", music(5.2), WavSample::F32},
        {"8 kHz", sine(5.2, 300, 8000, 2), WavSample::S16},
        {"192 kHz", sine(5.2, 300, 192000, 2), WavSample::S16},
        {"six channels", sine(5.2, 300, 48000, 6), WavSample::S16},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(convert(song("in.wav", wav_bytes(c.pcm, c.type)), false), "") << c.name;
        const std::string main = read_file(out / "main.mus");
        const DecodedStream s = decode_stream(main, 0);
        EXPECT_EQ(s.error, "") << c.name;
        // frames * 44100 / rate is the length after resampling; + 2 then / 3 takes the ceiling of
        // a third; the rest rounds up to 28. For 8 kHz this gives 41600 frames, then 229320, then
        // 76440 = 2730 * 28.
        EXPECT_EQ(s.header_frames, uint32_t((c.pcm.frames() * 44100 / c.pcm.rate + 2) / 3 + 27) / 28 * 28) << c.name;
    }
}

// MP3s: whole, the decoder knows the length beforehand and encoding runs while it decodes; cut
// short, the length in its header is wrong and the song is encoded again once decoded.
TEST_F(Converter, RoundTripOfCompressedMusic) {
    if (!have_program("lame")) GTEST_SKIP() << "lame is not installed";
    const Pcm pcm = music(7.0);
    write_file(dir / "music.wav", wav_bytes(pcm));
    ASSERT_TRUE(
        run_quietly({"lame", "--quiet", "-b", "192", (dir / "music.wav").string(), (dir / "music.mp3").string()}));
    const std::string mp3 = read_file(dir / "music.mp3");
    // First the whole file, whose length the decoder knows beforehand, then the file cut to nine
    // tenths, whose header overstates its length.
    for (const size_t bytes : {mp3.size(), mp3.size() * 9 / 10}) {
        const fs::path source = song("song.mp3", mp3.substr(0, bytes));
        ASSERT_EQ(convert(source, false), "");
        // What the MP3 decodes to is what the encoder saw; compare with it exactly.
        app::DecodedSong decoded;
        // Decoding again gives exactly the samples the converter encoded; the interleaved stereo
        // is split into left and right.
        ASSERT_TRUE(app::decode_song(read_file(source), "mp3", 1200, decoded));
        std::vector<int16_t> l, r;
        for (size_t j = 0; j < decoded.pcm.frames; j++) {
            l.push_back(decoded.pcm.data()[2 * j]);
            r.push_back(decoded.pcm.data()[2 * j + 1]);
        }
        const auto [table, main, map, layout, map_ok] = read_converted(out);
        ASSERT_TRUE(table);
        const uint32_t T = decode_stream(main, 0).header_frames;
        // T follows the decoded frame count, not the MP3 header, for the cut file too.
        EXPECT_EQ(T, ((decoded.pcm.frames + 2) / 3 + 27) / 28 * 28) << bytes;
        std::vector<int16_t> back;
        for (unsigned k = 0; k < 3; k++) {
            const size_t at = size_t(table->places[0][k].offset) * 128;
            EXPECT_EQ(compare_with_reference(main, at, slice(l, k * T, T), slice(r, k * T, T)), "")
                << bytes << " " << k;
            const DecodedStream s = decode_stream(main, at);
            back.insert(back.end(), s.left.begin(), s.left.end());
        }
        const double snr = snr_db(l, back);
        std::printf("[ round trip ] music through MP3 (%zu bytes) and the converter: %.1f dB\n", bytes, snr);
        EXPECT_GT(snr, 25);
    }
}

// A song mastered hot (clipped at full scale): lossy decoders overshoot full scale, and those
// samples must clip rather than wrap to the opposite sign. Lane 0 of the converted song keeps
// about the same quality whatever the format it came in.
TEST_F(Converter, HotSongsClipInEveryFormat) {
    // All four programs are needed; any missing one skips the whole test.
    for (const char* program : {"sox", "oggenc", "lame", "flac"}) {
        if (!have_program(program)) GTEST_SKIP() << program << " is not installed";
    }
    const std::string wav = (dir / "hot.wav").string();
    // Ten seconds of stereo: three sines and pink noise are normalised to 0 dBFS and then raised
    // by 8 dB, so many samples clip at full scale.
    ASSERT_TRUE(
        run_quietly({"sox", "-n",   "-r",  "44100", "-c",  "2",         "-b",   "16", wav, "synth", "10", "sine",
                     "110", "sine", "330", "sine",  "990", "pinknoise", "gain", "-n", "0", "gain",  "8"}));
    ASSERT_TRUE(run_quietly({"oggenc", "-Q", "-q", "5", wav, "-o", (dir / "hot.ogg").string()}));
    ASSERT_TRUE(run_quietly({"lame", "--quiet", "-b", "192", wav, (dir / "hot.mp3").string()}));
    ASSERT_TRUE(run_quietly({"flac", "-s", "-f", "-o", (dir / "hot.flac").string(), wav}));
    app::DecodedSong source;
    ASSERT_TRUE(app::decode_song(read_file(wav), "wav", 1200, source));
    // 10 s at 44100 Hz.
    ASSERT_EQ(source.pcm.frames, 441000u);
    std::vector<int16_t> source_left;
    for (size_t j = 0; j < source.pcm.frames; j++) source_left.push_back(source.pcm.data()[2 * j]);

    std::map<std::string, double> snr;
    for (const char* extension : {"wav", "flac", "mp3", "ogg"}) {
        const fs::path file = dir / (std::string("hot.") + extension);
        app::DecodedSong decoded;
        ASSERT_TRUE(app::decode_song(read_file(file), extension, 1200, decoded)) << extension;
        size_t flipped = 0;
        // Counts samples, over both interleaved channels and up to the shorter length, whose
        // decoded value is more than 30000 away from the source. A wrap from near +32767 to a
        // negative value differs by about 65535, while clipping and coding error stay far below
        // that threshold.
        for (size_t i = 0; i < std::min<size_t>(decoded.pcm.frames, source.pcm.frames) * 2; i++) {
            flipped += std::abs(int(decoded.pcm.data()[i]) - source.pcm.data()[i]) > 30000;
        }
        EXPECT_EQ(flipped, 0u) << extension;

        ASSERT_EQ(convert(file, false), "") << extension;
        const std::string main = read_file(out / "main.mus");
        const auto table = app::read_piece_table(out / "pieces.txt");
        ASSERT_TRUE(table) << extension;
        std::vector<int16_t> lane0;
        for (unsigned k = 0; k < 3; k++) {
            const DecodedStream s = decode_stream(main, size_t(table->places[0][k].offset) * 128);
            ASSERT_EQ(s.error, "") << extension;
            lane0.insert(lane0.end(), s.left.begin(), s.left.end());
        }
        snr[extension] = snr_db(source_left, lane0);
        std::printf("[ hot song ] lane 0 of a converted %s: %.1f dB\n", extension, snr[extension]);
    }
    EXPECT_GT(snr["wav"], 25);
    EXPECT_GT(snr["flac"], 25);
    EXPECT_GT(snr["mp3"], 15);
    // Ogg only has to come within 6 dB of the MP3 result, not reach a fixed level.
    EXPECT_GT(snr["ogg"], snr["mp3"] - 6);
}

// A full-scale square wave overshoots after lossy coding on every edge; not one sample may flip.
TEST(HotOgg, FullScaleSquareKeepsItsSign) {
    for (const char* program : {"sox", "oggenc"}) {
        if (!have_program(program)) GTEST_SKIP() << program << " is not installed";
    }
    TempDir dir;
    const std::string wav = (dir / "square.wav").string(), ogg = (dir / "square.ogg").string();
    ASSERT_TRUE(run_quietly(
        {"sox", "-n", "-r", "44100", "-c", "1", "-b", "16", wav, "synth", "2", "square", "220", "gain", "-n", "0"}));
    ASSERT_TRUE(run_quietly({"oggenc", "-Q", "-q", "5", wav, "-o", ogg}));
    app::DecodedSong source, decoded;
    ASSERT_TRUE(app::decode_song(read_file(wav), "wav", 1200, source));
    ASSERT_TRUE(app::decode_song(read_file(ogg), "ogg", 1200, decoded));
    // The source is mono, so frames equal samples and the loop indexes samples directly.
    ASSERT_EQ(decoded.pcm.frames, source.pcm.frames);
    size_t flipped = 0;
    for (size_t i = 0; i < source.pcm.frames; i++) {
        const int a = source.pcm.data()[i], b = decoded.pcm.data()[i];
        // A sample counts as flipped only where the source and the decoded value lie beyond ±16000
        // on opposite sides.
        flipped += (a > 16000 && b < -16000) || (a < -16000 && b > 16000);
    }
    EXPECT_EQ(flipped, 0u);
}

// Each failure gives its message and leaves nothing in the output folder.
TEST_F(Converter, RefusedSources) {
    const std::string wav = wav_bytes(sine(6.0, 440, 8000, 1));
    std::string lying_size = wav, no_channels = wav, no_rate = wav;
    lying_size.replace(40, 4, std::string("\xF0\xFF\xFF\x7F", 4));  // data far longer than the file
    // In the canonical 44-byte WAV header, bytes 22–23 hold the channel count and bytes 24–27 the
    // sample rate.
    no_channels[22] = 0;
    no_rate.replace(24, 4, std::string(4, '\0'));
    std::string mp3;
    // Without lame, `mp3` stays empty, so the "MP3 cut short" case becomes an empty file and
    // expects the same message as an empty WAV.
    if (have_program("lame")) {
        write_file(dir / "m.wav", wav_bytes(music(6.0)));
        run_quietly({"lame", "--quiet", (dir / "m.wav").string(), (dir / "m.mp3").string()});
        mp3 = read_file(dir / "m.mp3");
    }
    // A sparse file of 513 MiB, made by ftruncate without writing any data.
    const int sparse = ::open((dir / "huge.wav").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(sparse, 0);
    ASSERT_EQ(::ftruncate(sparse, off_t(513) << 20), 0);
    ::close(sparse);
    // A folder with a music extension must fail the same way as a missing file.
    fs::create_directories(dir / "folder.wav");

    const struct {
        const char* name;
        fs::path source;
        const char* message;
    } cases[] = {
        {"missing", dir / "missing.wav", "cannot read the file"},
        {"empty", song("empty.wav", ""), "cannot read the file"},
        {"513 MiB", dir / "huge.wav", "cannot read the file"},
        {"a folder", dir / "folder.wav", "cannot read the file"},
        {"noise", song("noise.mp3", std::string(5000, '\x5A')), "not a music file this game can read"},
        {"WAV named MP3", song("wav.mp3", wav), "not a music file this game can read"},
        {"other extension", song("song.aac", wav), "not a music file this game can read"},
        {"no extension", song("song", wav), "not a music file this game can read"},
        {"WAV of no channels", song("c.wav", no_channels), "not a music file this game can read"},
        {"WAV of rate 0", song("r.wav", no_rate), "not a music file this game can read"},
        {"WAV header only", song("h.wav", wav.substr(0, 44)), "not a music file this game can read"},
        {"WAV cut to 4 s", song("cut.wav", wav.substr(0, 44 + 2 * 32000)), "shorter than 5 seconds"},
        {"MP3 cut short", song("cut.mp3", mp3.substr(0, mp3.size() / 2)),
         mp3.empty() ? "cannot read the file" : "shorter than 5 seconds"},
    };
    for (const auto& c : cases) {
        std::string message;
        EXPECT_FALSE(app::convert_song(c.source, out, straight, false, message)) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        // Every refusal must leave the output folder empty.
        EXPECT_TRUE(names_in(out).empty()) << c.name;
    }
    // A header that claims more data than there is still gives the song that is there.
    EXPECT_EQ(convert(song("lying.wav", lying_size), false), "");
}

TEST_F(Converter, TemplateAndOutputFailures) {
    const fs::path source = song("song.wav", wav_bytes(sine(5.5, 440, 8000, 1)));
    std::string message;
    // Each template is checked against the mode asked for, in both directions, before anything is
    // written.
    EXPECT_FALSE(app::convert_song(source, out, interactive, false, message));
    EXPECT_EQ(message, "the template does not match the song's mode");
    EXPECT_FALSE(app::convert_song(source, out, straight, true, message));
    EXPECT_EQ(message, "the template does not match the song's mode");
    app::SongTemplate broken = interactive;
    // Changing one byte of the interactive map makes it unreadable; the mode check passes but the
    // map check refuses it.
    broken.map[18] = 0;
    EXPECT_FALSE(app::convert_song(source, out, broken, true, message));
    EXPECT_EQ(message, "the interactive template's map is not one this version reads");
    EXPECT_TRUE(names_in(out).empty());

    write_file(dir / "file", "x");
    // An output path below a regular file and one in a missing folder both give the write error.
    EXPECT_FALSE(app::convert_song(source, dir / "file" / "out", straight, false, message));
    EXPECT_EQ(message, "cannot write the converted song");
    EXPECT_FALSE(app::convert_song(source, dir / "absent", straight, false, message));
    EXPECT_EQ(message, "cannot write the converted song");

    // main.mus cannot be put in place: pieces.txt, written first, stays; no part file is left.
    fs::create_directories(out / "main.mus" / "in the way");
    EXPECT_FALSE(app::convert_song(source, out, straight, false, message));
    EXPECT_EQ(message, "cannot write the converted song");
    // pieces.txt is written before main.mus and stays after the failure; only these two names are
    // left, with no part file.
    EXPECT_EQ(names_in(out), (std::vector<std::string>{"main.mus", "pieces.txt"}));
}

TEST_F(Converter, FailedWritesAreReportedAndLeaveNothingBehind) {
    // main.mus is written while it is encoded; a write refused half way (here by a limit on file
    // sizes, as a full disk would) fails the conversion, with no part file left and an earlier
    // conversion untouched.
    const fs::path source = song("song.wav", wav_bytes(music(6.0)));
    ASSERT_EQ(convert(source, true), "");
    const std::string before = read_file(out / "main.mus");
    struct rlimit old {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // SIGXFSZ is ignored so that a write past the limit fails with an error instead of ending the
    // process.
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = old;
    // 256 KiB, well below the size of main.mus, so the write fails part way.
    small.rlim_cur = 256u << 10;  // main.mus is about 1.2 MB
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string message;
    const bool ok = app::convert_song(source, out, interactive, true, message);
    // The limit and the signal handler are restored before any assertion, so that a failed check
    // cannot leave them in force for later tests.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(ok) << message;
    EXPECT_EQ(message, "cannot write the converted song");
    // All five files of the earlier conversion are still there, and main.mus is unchanged byte for
    // byte.
    EXPECT_EQ(names_in(out), kSongFiles);
    EXPECT_EQ(read_file(out / "main.mus"), before);

    // A folder in the way of the part file.
    fs::create_directories(out / "main.mus.part" / "in the way");
    EXPECT_FALSE(app::convert_song(source, out, interactive, true, message));
    EXPECT_EQ(message, "cannot write the converted song");
    EXPECT_EQ(read_file(out / "main.mus"), before);
}

}  // namespace
