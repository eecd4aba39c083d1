// Frame cost of the setup pages in two heavy cases, measured in-process with a real UI context
// (everything a frame builds, without presenting it):
//   review  - the free-space review walks a dump folder of 50,000 files while step 3 is drawn;
//   log     - an engine writes a 200 MB log as fast as it can while the progress page is drawn.
// Prints the frame count, median, 99th percentile and longest frame of each, and for the log case
// the most log bytes read in one frame. The budget is 20 ms for every frame.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "app/entry.h"
#include "app/records.h"
#include "headless_frame.h"
#include "imgui.h"
#include "setup/pages/screens.h"
#include "setup/runner.h"
#include "setup/wizard.h"
#include "support/test_support.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

double one_frame() {
    auto start = Clock::now();
    bench::walk_activity("setup run");
    bench::begin_headless_frame();
    pcui::frame_request request;
    app::draw_setup_screens(request, 1100, 720);
    ImGui::Render();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void report(const char* name, std::vector<double> frames, const std::string& extra) {
    std::sort(frames.begin(), frames.end());
    auto at = [&](double q) { return frames[std::min(frames.size() - 1, size_t(q * double(frames.size())))]; };
    std::printf("%-7s frames %6zu  median %.3f ms  p99 %.3f ms  longest %.3f ms%s\n", name, frames.size(), at(0.5),
                at(0.99), frames.back(), extra.c_str());
}

void review_case(const fs::path& root) {
    fs::path dump = root / "dump";
    std::printf("writing a dump folder of 50,000 files...\n");
    for (int folder = 0; folder < 100; ++folder)
        for (int file = 0; file < 500; ++file)
            write_file(dump / std::to_string(folder) / (std::to_string(file) + ".bin"), "x");
    write_file(dump / "default.xbe", "XBEH");

    app::SetupWizard& wizard = app::setup_wizard();
    app::set_path_buffer(wizard.dump_path, dump.string());
    app::set_path_buffer(wizard.install_path, (root / "App").string());
    app::set_path_buffer(wizard.data_path, (root / "Data").string());
    wizard.wizard_step = 2;
    app::setup_pages().state = app::SetupScreenState::Wizard;
    app::setup_pages().first_frame_done = true;

    std::vector<double> frames;
    auto start = Clock::now();
    frames.push_back(one_frame());  // starts the review
    while (wizard.review_done_key.empty()) frames.push_back(one_frame());
    double total = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    report("review", frames,
           "  (review took " + std::to_string(int(total)) + " ms: " + wizard.review_message.substr(0, 40) + "...)");
}

void log_case(const fs::path& root) {
    // An engine (a shell script behind an interpreter stand-in) that pours out 200 MB of log.
    fs::path payload = root / "payload";
    write_file(payload / "python/bin/python3", "#!/bin/sh\nshift\nexec /bin/sh \"$@\"\n");
    testing_support::make_executable(payload / "python/bin/python3");
    write_file(payload / "engine/engine.py",
               "while [ $# -gt 0 ]; do case $1 in --log) log=$2;; esac; shift; done\n"
               "yes 'Build 12/4000 objects of the stand-in benchmark log' | head -c 209715200 > \"$log\"\n");
    app::entry_state().setup_payload_dir = payload;
    app::install_state().install = root / "App";

    if (!app::start_setup_operation("install", "BENCHMARK", (root / "App").string(), (root / "Data").string(), "",
                                    false)) {
        std::printf("log     could not start: %s\n", app::setup_session().setup_error.c_str());
        return;
    }
    std::vector<double> frames;
    uint64_t most = 0;
    while (app::setup_busy()) {
        uint64_t before = app::setup_session().run.log_offset;
        frames.push_back(one_frame());
        most = std::max(most, app::setup_session().run.log_offset - before);
    }
    report("log", frames,
           "  (most log read in a frame: " + std::to_string(most) + " bytes; " +
               std::to_string(app::setup_session().run.log_offset >> 20) + " MiB followed)");
}

}  // namespace

int main() {
    TempDir root;
    ScopedEnv logs("TARVO_LOG_DIR", (root / "logs").string());
    ScopedEnv settings("RECOMP_SETTINGS", "none");
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().Fonts->AddFontDefault();
    ImGui::GetIO().Fonts->Build();
    review_case(root.path());
    log_case(root.path());
    ImGui::DestroyContext();
    return 0;
}
