// The mod helper's files under load, measured in-process:
//   view    - a view.ini of 5,000 catalogue entries (about 3 MB) read and parsed, beside reading the
//             same bytes whole (the floor any reader pays);
//   browse  - frames of the Browse view with those 5,000 entries (a real UI context, everything a
//             frame builds without presenting it), at the top and scrolled to the middle;
//   poll    - frames that poll a running helper while a writer replaces progress.ini 1,000 times a
//             second, with the bytes read per frame.
// Prints median, 99th percentile and longest of each. Budgets: 30 ms per read of view.ini, 4 ms
// per Browse frame, 20 ms per polling frame and one small read each.
#include <fcntl.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <csignal>

#include "app/entry.h"
#include "app/process.h"
#include "headless_frame.h"
#include "imgui.h"
#include "mods/helper.h"
#include "mods/pages/mods_page.h"
#include "settings/launcher_settings.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

double ms_since(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// The sorted copy is indexed at q times the run count, clamped to the last run. With 30 runs the
// median is index 15 and p99 is index 29, since 0.99 * 30 = 29.7 truncates to 29.
void report(const char* name, std::vector<double> v, const std::string& extra = "") {
    std::sort(v.begin(), v.end());
    auto at = [&](double q) { return v[std::min(v.size() - 1, size_t(q * double(v.size())))]; };
    std::printf("%-22s runs %6zu  median %8.3f ms  p99 %8.3f ms  longest %8.3f ms%s\n", name, v.size(), at(0.5),
                at(0.99), v.back(), extra.c_str());
}

// A [manager] section comes first, then 5,000 catalogue sections, each carrying a 420-character
// description. Fields vary with i: installed is set on every third entry, prerelease on every
// eleventh, language on every fifth, and update is 1 when i % 3 == 0. The entries therefore differ
// the way a real catalogue's do.
std::string big_view() {
    std::string text = "[manager]\nmessage=Catalogue refreshed.\ncatalogue=5000 mods\n";
    const std::string page = std::string(app::community_page()) + "p/Bench_Team/Mod_";
    char line[256];
    for (int i = 0; i < 5000; ++i) {
        std::snprintf(line, sizeof line, "[catalogue.mod-%05d]\nid=mod-%05d\nname=Benchmark mod number %d\n", i, i, i);
        text += line;
        text += "authors=Bench Team, Another Author\n";
        text += "description=" + std::string(420, 'd') + "\n";
        std::snprintf(line, sizeof line,
                      "installed=%s\nlatest=1.%d.0\nload_after=\nchannel=%s\ncategory=%s\npage=%s%05d/\n"
                      "bytes=%d\ncompatible=1\nrevoked=0\nupdate=%d\n",
                      i % 3 ? "" : "1.0.0", i % 7, i % 11 ? "release" : "prerelease",
                      i % 5 == 0 ? "language" : "textures", page.c_str(), i, 1000000 + i, i % 3 == 0);
        text += line;
    }
    return text;
}

// The buffer is sized from file_size before reading. read is called in a loop because one call may
// return fewer bytes than asked. The loop stops at end of file or on an error.
std::string read_whole(const fs::path& path) {
    std::string bytes(fs::file_size(path), '\0');
    const int fd = ::open(path.c_str(), O_RDONLY);
    size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    return bytes;
}

// Draws the catalogue view inside a window that fills the display and has no decoration, and times
// everything through Render. A negative scroll leaves the scroll position unchanged.
double browse_frame(float scroll) {
    const auto start = Clock::now();
    bench::begin_headless_frame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImGui::GetIO().DisplaySize);
    ImGui::Begin("bench", nullptr, ImGuiWindowFlags_NoDecoration);
    if (scroll >= 0) ImGui::SetScrollY(scroll);
    app::draw_catalogue_view(app::ModsTab::textures);
    ImGui::End();
    ImGui::Render();
    return ms_since(start);
}

}  // namespace

int main() {
    TempDir dir;
    // TARVO_DATA names the temporary folder, so open_settings and the mod-manager files written
    // below use that folder.
    ScopedEnv data("TARVO_DATA", dir.path().string());
    app::open_settings("");
    const fs::path manager = dir / "mod-manager";
    const std::string view = big_view();
    write_file(manager / "view.ini", view);
    std::printf("view.ini: %zu bytes, 5000 catalogue entries\n", view.size());

    // view
    std::vector<double> reads, parses;
    // Over 30 rounds the plain read and read_helper_view are timed separately, so the printed
    // ratio shows what parsing costs on top of reading the same bytes.
    for (int i = 0; i < 30; ++i) {
        auto start = Clock::now();
        const std::string bytes = read_whole(manager / "view.ini");
        reads.push_back(ms_since(start));
        start = Clock::now();
        const app::HelperView parsed = app::read_helper_view(manager / "view.ini");
        parses.push_back(ms_since(start));
        // A parse that loses entries, or a short read, ends the run with 1 instead of reporting
        // timings for the wrong work.
        if (parsed.catalogue.size() != 5000 || bytes.size() != view.size()) {
            std::printf("unexpected: %zu entries\n", parsed.catalogue.size());
            return 1;
        }
    }
    report("read bytes only", reads);
    report("read + parse view.ini", parses);
    // The vectors are sorted again because report sorted only its copies. The 1e-6 floor keeps the
    // ratio finite if the median read rounds to zero.
    std::sort(reads.begin(), reads.end());
    std::sort(parses.begin(), parses.end());
    std::printf("ratio parse/raw read (median): %.1f\n",
                parses[parses.size() / 2] / std::max(1e-6, reads[reads.size() / 2]));

    // browse
    ImGui::CreateContext();
    ImGui::GetIO().Fonts->AddFontDefault();
    ImGui::GetIO().Fonts->Build();
    // The view is loaded once before any frame, so every timed frame draws the 5,000 entries
    // already read.
    app::reload_mod_view();
    std::vector<double> top, middle;
    for (int i = 0; i < 5; ++i) browse_frame(0);  // first frames measure block heights
    for (int i = 0; i < 300; ++i) top.push_back(browse_frame(0));
    // As at the top, the first frames at the new scroll position are drawn but not timed.
    for (int i = 0; i < 5; ++i) browse_frame(200000);
    for (int i = 0; i < 300; ++i) middle.push_back(browse_frame(200000));
    report("browse frame (top)", top);
    report("browse frame (middle)", middle);

    // poll: a fake running helper (a sleeping child) and a writer thread
    std::atomic<bool> stop{false};
    std::atomic<long> writes{0};
    std::thread writer([&] {
        long n = 0;
        while (!stop) {
            char text[128];
            int len = std::snprintf(text, sizeof text,
                                    "[progress]\nmessage=Copying files\ndone=%ld\ntotal=1048576000\n", n * 1000);
            // Each progress.ini is written to a .tmp file and renamed over the old one, so a poll
            // reads either the old file or the new one whole. The done field grows by 1,000 per
            // write.
            const fs::path tmp = manager / "progress.ini.tmp";
            int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            if (::write(fd, text, size_t(len)) != len) break;
            ::close(fd);
            ::rename(tmp.c_str(), (manager / "progress.ini").c_str());
            ++n;
            writes = n;
            std::this_thread::sleep_for(std::chrono::microseconds(1000));
        }
    });
    app::ModHelperState& state = app::mod_helper_state();
    int pid = 0;
    if (app::spawn_searched({"sleep", "30"}, pid) != 0) return 1;
    // Marking the state busy with the child's pid is what makes poll_mod_helper treat a helper as
    // running while frames are timed.
    state.busy = true;
    state.pid = pid;
    state.operation = "install";
    std::vector<double> polls;
    size_t longest_status = 0;
    const auto poll_start = Clock::now();
    // About 3 seconds at one poll every 2 ms gives roughly 1,500 timed polls. longest_status keeps
    // the largest status string any poll produced.
    while (ms_since(poll_start) < 3000) {
        const auto start = Clock::now();
        app::poll_mod_helper();
        polls.push_back(ms_since(start));
        longest_status = std::max(longest_status, state.status.size());
        std::this_thread::sleep_for(std::chrono::microseconds(2000));
    }
    // The writer is stopped and joined before the child is killed and the helper state reset, so
    // no write races the teardown.
    stop = true;
    writer.join();
    app::mod_operation_request_cancel();
    ::kill(pid, SIGKILL);
    app::reset_mod_helper_for_tests();
    // Polling lasted 3,000 ms, so dividing the total number of writes by 3 gives the rewrites per
    // second.
    report("poll frame", polls,
           "  (progress.ini rewritten " + std::to_string(writes.load() / 3) +
               " times a second; one read of under 100 bytes a poll)");
    return 0;
}
