// The settings store's two costs: the pages read every entry each frame (no allocation allowed),
// and each change saves the whole file (written, flushed and renamed).
#include "settings/catalogue.h"
#include "settings/store.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "support/test_support.h"

extern "C" void* __libc_malloc(size_t);
extern "C" void* __libc_calloc(size_t, size_t);
extern "C" void* __libc_realloc(void*, size_t);

namespace {

std::atomic<long> g_allocations{0};

app::SettingEntry g_table[app::kSettingsCatalogueSize];

void install_catalogue() { app::settings_install(g_table, app::build_settings_catalogue(g_table)); }

// One frame's worth of reads: every entry once, through the getters the pages use.
void BM_ReadEveryEntry(benchmark::State& state) {
    install_catalogue();
    char buffer[app::kSettingTextSize];
    const long before = g_allocations.load();
    for (auto _ : state) {
        for (int i = 0; i < app::settings_count(); ++i) {
            const app::SettingEntry* e = app::settings_entry_at(i);
            if (e->type == app::SettingType::Text)
                benchmark::DoNotOptimize(app::settings_get_text(e->section, e->key, buffer, sizeof buffer, ""));
            else
                benchmark::DoNotOptimize(app::settings_get_int(e->section, e->key, 0));
        }
    }
    state.counters["allocations"] =
        benchmark::Counter(double(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
    state.counters["entries"] = app::settings_count();
}
BENCHMARK(BM_ReadEveryEntry);

// A full save of a fresh table into a folder under the system's temporary folder.
void BM_SaveWholeFile(benchmark::State& state) {
    install_catalogue();
    testing_support::TempDir dir;
    const std::string path = (dir / "settings.ini").string();
    const long before = g_allocations.load();
    for (auto _ : state) {
        if (app::settings_save(path.c_str()) != 0) state.SkipWithError("save failed");
    }
    state.counters["allocations"] =
        benchmark::Counter(double(g_allocations.load() - before), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SaveWholeFile)->Unit(benchmark::kMicrosecond);

}  // namespace

// Count every allocation of the process, C and C++ alike.
extern "C" void* malloc(size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_malloc(size);
}
extern "C" void* calloc(size_t n, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, size_t size) {
    g_allocations.fetch_add(1, std::memory_order_relaxed);
    return __libc_realloc(p, size);
}

BENCHMARK_MAIN();
