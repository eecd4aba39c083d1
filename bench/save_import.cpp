// Save import costs, each beside its peer in one run:
//   result.ini - reading a 64 KiB result of 256 profiles (file checks and parsing), beside reading the
//                same bytes without parsing;
//   popup      - the CPU time of a frame of the "Import saves" popup with 256 preview rows, beside the
//                same popup without rows.
// Prints medians and 99th percentiles of CPU time (a loaded machine's preemptions left out), and
// ratios. The budgets: 1 ms a read, 2 ms a frame.
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "app/process.h"
#include "headless_frame.h"
#include "imgui.h"
#include "saves/pages/save_import_page.h"
#include "saves/save_import.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

double cpu_ms() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Figures {
    double median = 0, p99 = 0;
};

Figures figures(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    auto at = [&](double q) { return samples[std::min(samples.size() - 1, size_t(q * double(samples.size())))]; };
    return {at(0.5), at(0.99)};
}

std::string result_of_256_profiles() {
    std::string text =
        "[import]\nmessage=256 profiles can be imported.\nstatus=preview\ntoken=" + std::string(64, 'e') +
        "\ncount=256\n";
    for (int i = 0; i < 256; ++i)
        text += "[profile." + std::to_string(i) + "]\nname=Story profile number " + std::to_string(i) +
                "\nplatform=Xbox\naction=replace after backup\n";
    text += "[padding]\n";
    while (text.size() < 65536) text += std::string(std::min<size_t>(100, 65536 - text.size() - 1), 'x') + "\n";
    return text.substr(0, 65536);
}

void result_ini_case(const fs::path& root) {
    const fs::path file = root / "result.ini";
    write_file(file, result_of_256_profiles());
    std::vector<double> parse, raw;
    size_t rows = 0;
    for (int round = 0; round < 2000; ++round) {
        double start = cpu_ms();
        rows += app::preview_rows_of(app::read_result_ini(file)).size();
        parse.push_back(cpu_ms() - start);
        start = cpu_ms();
        rows += app::read_file_part(file, 0, 65536).size() > 0;
        raw.push_back(cpu_ms() - start);
    }
    const Figures p = figures(parse), r = figures(raw);
    std::printf(
        "result.ini  read+parse median %.3f ms  p99 %.3f ms | raw read median %.3f ms  p99 %.3f ms | "
        "ratio %.1fx  (%zu rows a read)\n",
        p.median, p.p99, r.median, r.p99, p.median / r.median, rows / 2000 - 1);
}

std::vector<double> popup_frames(int rows, int count) {
    app::SaveImportState& state = app::save_import_state();
    state.preview_rows.clear();
    for (int i = 0; i < rows; ++i)
        state.preview_rows.push_back({"Story profile number " + std::to_string(i), i % 2 ? "PS2" : "Xbox",
                                      "replace after backup (the old profile folder goes to import-backup first)"});
    state.preview_token = std::string(64, 'e');
    state.preview_count = rows;
    state.import_message = "256 profiles can be imported.";
    state.popup_open = true;
    std::vector<double> frames;
    for (int i = 0; i < count; ++i) {
        const double start = cpu_ms();
        bench::begin_headless_frame();
        app::draw_save_import_dialog();
        ImGui::Render();
        frames.push_back(cpu_ms() - start);
    }
    frames.erase(frames.begin(), frames.begin() + 5);  // the popup's first frames lay it out
    return frames;
}

}  // namespace

int main() {
    TempDir root;
    ScopedEnv settings("RECOMP_SETTINGS", "none");
    ScopedEnv data("TARVO_DATA", (root / "data").string());
    result_ini_case(root.path());

    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().Fonts->AddFontDefault();
    ImGui::GetIO().Fonts->Build();
    const Figures full = figures(popup_frames(256, 1000));
    const Figures empty = figures(popup_frames(0, 1000));
    std::printf(
        "popup CPU   256 rows median %.3f ms  p99 %.3f ms | no rows median %.3f ms  p99 %.3f ms | ratio %.1fx\n",
        full.median, full.p99, empty.median, empty.p99, full.median / empty.median);
    ImGui::DestroyContext();
    return 0;
}
