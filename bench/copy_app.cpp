// copy_file_to (how the app copies itself into its folder) against cp of the same 200 MB file, side
// by side in one run: five rounds, each copying once with each in alternating order into a fresh
// target on the same file system. Reports the medians and their ratio (target: copy_file_to at
// least as fast as cp, ratio <= 1.0).
//   build/bench/bench_copy_app [folder]    the folder defaults to the temporary folder
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <vector>

#include "app/self_install.h"
#include "support/test_support.h"

namespace fs = std::filesystem;

namespace {

double seconds_of(const std::function<void()>& work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    fs::path base = argc > 1 ? fs::path(argv[1]) : fs::temp_directory_path();
    fs::path dir = base / ("bench-copy-app-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path source = dir / "TarvoRecompiled.AppImage";
    {
        std::ofstream out(source, std::ios::binary);
        std::vector<char> block(1 << 20);
        for (size_t i = 0; i < block.size(); ++i) block[i] = char(i * 2654435761u >> 13);
        for (int mb = 0; mb < 200; ++mb) {
            block[0] = char(mb);
            out.write(block.data(), std::streamsize(block.size()));
        }
    }
    std::vector<double> ours, cp;
    for (int round = 0; round < 5; ++round) {
        fs::path a = dir / ("ours-" + std::to_string(round)), b = dir / ("cp-" + std::to_string(round));
        auto run_ours = [&] {
            std::string error = app::copy_file_to(source, a / "TarvoRecompiled.AppImage");
            if (!error.empty()) std::fprintf(stderr, "%s\n", error.c_str());
        };
        auto run_cp = [&] {
            fs::create_directories(b);
            testing_support::run_program({"/bin/cp", source.string(), (b / "TarvoRecompiled.AppImage").string()}, {});
        };
        if (round % 2 == 0) {
            ours.push_back(seconds_of(run_ours));
            cp.push_back(seconds_of(run_cp));
        } else {
            cp.push_back(seconds_of(run_cp));
            ours.push_back(seconds_of(run_ours));
        }
        fs::remove_all(a);
        fs::remove_all(b);
    }
    fs::remove_all(dir);
    double o = median(ours), c = median(cp);
    std::printf("[bench] copy of a 200 MB app: copy_file_to %.1f ms, cp %.1f ms, ratio %.2f (target <= 1.0)\n",
                o * 1000, c * 1000, o / c);
    return 0;
}
