// The uninstall's saves backup on its own: copies a folder with copy_tree and checks the copy with
// trees_match, as the uninstall does before anything is deleted. Run by bench/backup.sh.
//   bench_backup SOURCE_DIR COPY_DIR            the backup alone (COPY_DIR must not exist)
//   bench_backup --frames SOURCE_DIR COPY_DIR   the backup on a worker thread while the uninstall
//                                               page is drawn in-process; prints the frame times
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "headless_frame.h"
#include "imgui.h"
#include "setup/backup.h"
#include "setup/pages/screens.h"
#include "setup/runner.h"
#include "setup/uninstall.h"

using Clock = std::chrono::steady_clock;

namespace {

bool back_up(const char* source, const char* copy) {
    std::string error;
    if (!app::copy_tree(source, copy, error)) {
        std::fprintf(stderr, "copy failed: %s\n", error.c_str());
        return false;
    }
    if (!app::trees_match(source, copy)) {
        std::fprintf(stderr, "the copy does not match\n");
        return false;
    }
    return true;
}

// Frames of the running uninstall page (everything a frame builds, without presenting it) while
// the backup runs on its own thread, as it does during an uninstall.
int frames_during_backup(const char* source, const char* copy) {
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().Fonts->AddFontDefault();
    ImGui::GetIO().Fonts->Build();
    app::setup_pages().first_frame_done = true;
    app::setup_pages().state = app::SetupScreenState::Uninstall;
    app::uninstall_state().stage = app::kUninstallRunning;
    app::uninstall_state().report.step = std::string("Copying your saves to ") + copy;

    std::atomic<bool> done{false};
    bool ok = false;
    std::thread worker([&] {
        ok = back_up(source, copy);
        done = true;
    });
    std::vector<double> frames;
    while (!done) {
        auto start = Clock::now();
        bench::begin_headless_frame();
        pcui::frame_request request;
        app::draw_setup_screens(request, 1100, 720);
        ImGui::Render();
        frames.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
        std::this_thread::sleep_for(std::chrono::milliseconds(16));
    }
    worker.join();
    ImGui::DestroyContext();
    std::sort(frames.begin(), frames.end());
    auto at = [&](double q) { return frames[std::min(frames.size() - 1, size_t(q * double(frames.size())))]; };
    std::printf("uninstall page during the backup: frames %zu  median %.3f ms  p99 %.3f ms  longest %.3f ms\n",
                frames.size(), at(0.5), at(0.99), frames.back());
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 4 && std::strcmp(argv[1], "--frames") == 0) return frames_during_backup(argv[2], argv[3]);
    if (argc != 3) {
        std::fprintf(stderr, "usage: bench_backup [--frames] SOURCE_DIR COPY_DIR\n");
        return 2;
    }
    return back_up(argv[1], argv[2]) ? 0 : 1;
}
