// The pack list under load: eight active packs of 65,536 texture keys each (manifests of about
// 5 MB, every pack sharing half its keys with the next), built with override notes; a frame whose
// settings did not change; and a mods folder of 10,000 pack folders.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>

#include "mods/pack_list.h"
#include "settings/launcher_settings.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;

namespace {

constexpr int pack_count = 8;
constexpr int keys_per_pack = 65536;

void write_manifest(const fs::path& folder, int first_key) {
    fs::create_directories(folder);
    std::ofstream out(folder / "manifest.ini", std::ios::binary);
    out << "[pack]\nschema = 1\nname = Benchmark pack\n\n[textures]\n";
    char line[96];
    for (int i = 0; i < keys_per_pack; ++i) {
        int n = std::snprintf(line, sizeof line, "%056x%08x = t/%08x.png\n", 0x5eed, first_key + i, first_key + i);
        out.write(line, n);
    }
}

// Eight packs in mods/, settings.ini selecting all of them, the store opened on it.
struct EightPacks {
    TempDir dir;
    std::optional<ScopedEnv> root, packs_env, language_env;
    EightPacks() {
        fs::path mods = dir / "mods";
        std::string packs;
        for (int p = 0; p < pack_count; ++p) {
            std::string name = "pack-" + std::to_string(p);
            write_manifest(mods / name, p * keys_per_pack / 2);
            packs += (p ? ";" : "") + name;
        }
        root.emplace("RECOMP_TEXTURE_ROOT", mods.string());
        packs_env.emplace("RECOMP_TEXTURE_PACKS", std::nullopt);
        language_env.emplace("RECOMP_LANGUAGE_PACK", std::nullopt);
        testing_support::write_file(dir / "settings.ini", "[textures]\nenabled = true\npacks = " + packs + "\n");
        app::open_settings((dir / "settings.ini").string());
    }
};

EightPacks& eight_packs() {
    static EightPacks fixture;
    return fixture;
}

void BM_RebuildWithOverrideNotes(benchmark::State& state) {
    eight_packs();
    for (auto _ : state) {
        app::force_pack_list_rebuild();
        benchmark::DoNotOptimize(app::refresh_pack_list());
    }
    const app::PackList& list = app::pack_list();
    state.counters["notes"] = double(list.override_notes.size());
    state.SetLabel(list.override_notes.count("pack-0") ? list.override_notes.at("pack-0") : "no note");
}
BENCHMARK(BM_RebuildWithOverrideNotes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_UnchangedFrame(benchmark::State& state) {
    eight_packs();
    app::refresh_pack_list();
    for (auto _ : state) {
        if (app::refresh_pack_list()) state.SkipWithError("rebuilt on an unchanged frame");
    }
}
BENCHMARK(BM_UnchangedFrame)->Unit(benchmark::kMicrosecond);

void BM_SummaryLine(benchmark::State& state) {
    eight_packs();
    for (auto _ : state) benchmark::DoNotOptimize(app::texture_mods_summary());
}
BENCHMARK(BM_SummaryLine)->Unit(benchmark::kMicrosecond);

void BM_ReadOnePackKeys(benchmark::State& state) {
    fs::path folder = eight_packs().dir / "mods/pack-0";
    for (auto _ : state) benchmark::DoNotOptimize(app::read_texture_keys(folder));
}
BENCHMARK(BM_ReadOnePackKeys)->Unit(benchmark::kMillisecond);

// Ten thousand empty pack folders (each "Missing manifest.ini"), built on tmpfs when there is one:
// removing that many folders from this machine's disk takes longer than the whole benchmark.
void BM_TenThousandFolders(benchmark::State& state) {
    std::optional<ScopedEnv> tmp;
    if (fs::is_directory("/dev/shm")) tmp.emplace("TMPDIR", "/dev/shm");
    TempDir dir;
    for (int i = 0; i < 10000; ++i) fs::create_directory(dir / ("pack-" + std::to_string(i)));
    size_t problems = 0;
    for (auto _ : state) {
        std::vector<app::PackEntry> entries = app::build_pack_entries("", "", dir.path());
        std::vector<app::PackGroup> groups = app::group_packs(dir.path(), entries);
        benchmark::DoNotOptimize(groups);
        problems = 0;
        for (const app::PackEntry& e : entries) problems += !e.problem.empty();
    }
    state.counters["with_problem"] = double(problems);
}
BENCHMARK(BM_TenThousandFolders)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
