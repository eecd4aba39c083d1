// Song conversion benchmarks.
//   bench_convert make-game DIR                 a dump holding both template songs
//   bench_convert make-music FILE.wav SECONDS   synthesised stereo music at 44100 Hz
//   bench_convert convert [--interactive] GAME SOURCE OUT
//                                               one conversion, as the game runs it (for hyperfine
//                                               against the decoder peer; see convert.sh)
//   bench_convert verify SONG                   the whole song (any format the game reads) through
//                                               the fast encoder and the plain reference, compared
//                                               frame by frame
//   bench_convert [benchmark options]           the ADPCM encoders, frame by frame
#include "app/durable_file.h"
#include "songs/converter/adpcm.h"
#include "songs/converter/converter.h"
#include "songs/converter/decode.h"
#include "songs/converter/lanes.h"

// The template builder and the music synthesiser of the converter tests.
#include "converter/fixtures.cpp"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

namespace {

using namespace converter_fixtures;

// Ten seconds of synthesised music, left and right.
const Pcm& bench_music() {
    static const Pcm pcm = music(10.0);
    return pcm;
}

// Encodes both channels of the music frame by frame with `encode(left, right, state, out)`.
template <class Encode>
void encode_frames(benchmark::State& state, Encode encode) {
    const std::vector<int16_t> left = channel_of(bench_music(), 0), right = channel_of(bench_music(), 1);
    for (auto _ : state) {
        app::AdpcmChannel channels[2];
        RefChannel refs[2];
        uint8_t out[2][15];
        for (size_t f = 0; f + 28 <= left.size(); f += 28) {
            encode(&left[f], &right[f], channels, refs, out);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(2 * (left.size() / 28)));
}

void BM_EncodePair(benchmark::State& state) {
    encode_frames(state, [](const int16_t* l, const int16_t* r, app::AdpcmChannel* c, RefChannel*, uint8_t(*o)[15]) {
        app::adpcm_encode_frame_pair(l, r, c[0], c[1], o[0], o[1]);
    });
}
void BM_EncodeOneByOne(benchmark::State& state) {
    encode_frames(state, [](const int16_t* l, const int16_t* r, app::AdpcmChannel* c, RefChannel*, uint8_t(*o)[15]) {
        app::adpcm_encode_frame(l, c[0], o[0]);
        app::adpcm_encode_frame(r, c[1], o[1]);
    });
}
void BM_EncodeEightLanePair(benchmark::State& state) {
    encode_frames(state, [](const int16_t* l, const int16_t* r, app::AdpcmChannel* c, RefChannel*, uint8_t(*o)[15]) {
        app::adpcm_encode_frame_pair(l, r, c[0], c[1], o[0], o[1], app::AdpcmSearch::Avx2);
    });
}
void BM_EncodePortablePair(benchmark::State& state) {
    encode_frames(state, [](const int16_t* l, const int16_t* r, app::AdpcmChannel* c, RefChannel*, uint8_t(*o)[15]) {
        app::adpcm_encode_frame_pair(l, r, c[0], c[1], o[0], o[1], app::AdpcmSearch::Portable);
    });
}
void BM_EncodeReference(benchmark::State& state) {
    encode_frames(state, [](const int16_t* l, const int16_t* r, app::AdpcmChannel*, RefChannel* refs, uint8_t(*o)[15]) {
        reference_encode_frame(l, refs[0], o[0]);
        reference_encode_frame(r, refs[1], o[1]);
    });
}
// N channels encoded together, frame by frame: the music's two channels at N / 2 offsets, as the
// lanes of an interactive song are.
void BM_EncodeTogether(benchmark::State& state) {
    const int n = int(state.range(0));
    const std::vector<int16_t> both[2] = {channel_of(bench_music(), 0), channel_of(bench_music(), 1)};
    const size_t frames = both[0].size() / 28 - 64;
    for (auto _ : state) {
        app::AdpcmChannel channels[8];
        app::AdpcmChannel* ch[8];
        uint8_t out[8][15];
        uint8_t* o[8];
        for (int c = 0; c < n; c++) ch[c] = &channels[c], o[c] = out[c];
        for (size_t f = 0; f < frames; f++) {
            const int16_t* x[8];
            for (int c = 0; c < n; c++) x[c] = &both[c % 2][(f + 21 * size_t(c / 2)) * 28];
            app::adpcm_encode_frames(n, x, ch, o);
            benchmark::DoNotOptimize(out);
        }
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(n * frames));
}
BENCHMARK(BM_EncodeTogether)->DenseRange(1, 8)->Unit(benchmark::kMillisecond);

// One filtered lane over both channels of the music.
void BM_FilterLane(benchmark::State& state) {
    const Pcm& pcm = bench_music();
    const size_t frames = pcm.samples.size() / 2;
    std::vector<int16_t> l(frames), r(frames);
    for (auto _ : state) {
        app::LaneFilter filter = app::make_lane_filter(uint32_t(state.range(0)));
        app::filter_lane(filter, pcm.samples.data(), pcm.samples.data() + 1, 2, l.data(), r.data(), uint32_t(frames));
        benchmark::DoNotOptimize(l.data());
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames));
}
BENCHMARK(BM_FilterLane)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// The three filtered lanes together, both channels of the music, as the interactive encoder runs
// them; with argument 0 the bank only advances its state.
void BM_FilterBank(benchmark::State& state) {
    const Pcm& pcm = bench_music();
    const size_t frames = pcm.samples.size() / 2;
    std::vector<int16_t> lanes[6];
    int16_t* out[app::kBankSlots] = {};
    for (int k = 0; k < 6; k++) lanes[k].resize(frames), out[k] = lanes[k].data();
    for (auto _ : state) {
        app::LaneBank bank = app::make_lane_bank();
        app::filter_bank(bank, pcm.samples.data(), pcm.samples.data() + 1, 2, state.range(0) ? out : nullptr,
                         uint32_t(frames));
        benchmark::DoNotOptimize(lanes[0].data());
        benchmark::DoNotOptimize(bank.state);
    }
    state.SetItemsProcessed(int64_t(state.iterations()) * int64_t(frames));
}
BENCHMARK(BM_FilterBank)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePair)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeOneByOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeEightLanePair)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodePortablePair)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EncodeReference)->Unit(benchmark::kMillisecond);

int convert(int argc, char** argv) {
    const bool interactive = argc == 4 && std::strcmp(argv[0], "--interactive") == 0;
    if (argc - interactive != 3) return 2;
    char** paths = argv + interactive;
    app::SongTemplate tpl;
    std::string message;
    if (!app::load_song_template(paths[0], interactive, tpl, message) ||
        !app::convert_song(paths[1], paths[2], tpl, interactive, message)) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return 1;
    }
    return 0;
}

// Encodes both channels of the song with the paired fast search and with the reference.
int verify(const char* path) {
    std::string bytes;
    app::DecodedSong song;
    if (!app::read_whole_file(path, bytes, size_t(1) << 31) ||
        !app::decode_song(bytes, app::file_extension(path), 1200, song)) {
        std::fprintf(stderr, "cannot decode %s\n", path);
        return 1;
    }
    const app::PcmFrames& pcm = song.pcm;
    std::vector<int16_t> channels[2];
    for (uint64_t j = 0; j < pcm.frames; j++) {
        for (int c = 0; c < 2; c++) channels[c].push_back(pcm.data()[j * pcm.channels + std::min(c, pcm.channels - 1)]);
    }
    app::AdpcmChannel fast[2];
    RefChannel ref[2];
    size_t frames = 0;
    for (size_t f = 0; f + 28 <= channels[0].size(); f += 28, frames += 2) {
        uint8_t a[2][15], b[2][15];
        app::adpcm_encode_frame_pair(&channels[0][f], &channels[1][f], fast[0], fast[1], a[0], a[1]);
        for (int c = 0; c < 2; c++) {
            reference_encode_frame(&channels[c][f], ref[c], b[c]);
            if (std::memcmp(a[c], b[c], 15) != 0) {
                std::printf("channel %d differs at frame %zu\n", c, f / 28);
                return 1;
            }
        }
    }
    std::printf("%zu frames (%.1f s of stereo) identical to the reference (%s search)\n", frames,
                double(pcm.frames) / song.rate, app::adpcm_fastest_search());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "verify") == 0) return verify(argv[2]);
    if (argc == 3 && std::strcmp(argv[1], "make-game") == 0) {
        // Straight: one piece; interactive: four lanes of eight pieces and four silent entries.
        make_game_dir(argv[2], 1, 8, 4);
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "make-music") == 0) {
        testing_support::write_file(argv[2], wav_bytes(music(std::atof(argv[3]))));
        return 0;
    }
    if (argc >= 2 && std::strcmp(argv[1], "convert") == 0) return convert(argc - 2, argv + 2);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
