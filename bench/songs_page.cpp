// Frame cost of the Songs page, measured in-process with a real UI context (everything a frame
// builds, without presenting it), in processor time of the drawing thread:
//   page    - a library of 5,000 songs and a Beatbox of 300 entries, beside the same page with an
//             empty library and Beatbox (the cost of the settings rows and texts alone);
//   rescan  - the frame that scans 1,024 music files (after the first draw, or "Look for songs again"),
//             beside the scan alone, so the frame's cost past the scan shows (wall-clock time).
// Prints median, 99th percentile and longest frame of each, and the ratios. Budget: 2 ms a frame
// for the page; the rescan frame no longer than the scan plus an ordinary frame.
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

#include "headless_frame.h"
#include "imgui.h"
#include "settings/launcher_settings.h"
#include "songs/library.h"
#include "songs/pages/songs_page.h"
#include "songs/songs_page_state.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

double wall_ms() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double cpu_ms() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

float g_scroll_to = 0.0f;  // where the page is scrolled, 0 top to 1 bottom

// One frame of the page in a window the size of the settings content, in ms of processor time.
double one_frame() {
    const double start = cpu_ms();
    bench::walk_activity("song rescan");
    bench::begin_headless_frame();
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(760, 440));
    ImGui::Begin("settings content");
    ImGui::SetScrollY(g_scroll_to * ImGui::GetScrollMaxY());
    pcui::frame_request request;
    app::draw_songs_page(request);
    ImGui::End();
    ImGui::Render();
    return cpu_ms() - start;
}

struct Figures {
    double median, p99, longest;
};

Figures figures(std::vector<double> frames) {
    std::sort(frames.begin(), frames.end());
    auto at = [&](double q) { return frames[std::min(frames.size() - 1, size_t(q * double(frames.size())))]; };
    return {at(0.5), at(0.99), frames.back()};
}

void print(const char* name, const Figures& f) {
    std::printf("%-34s median %7.3f ms  p99 %7.3f ms  longest %7.3f ms\n", name, f.median, f.p99, f.longest);
}

// Frames of the page with the library and Beatbox as they are, scrolled to `scroll_to` (0 top, 1
// bottom) after a few frames to settle.
Figures page_frames(float scroll_to, int count) {
    g_scroll_to = scroll_to;
    for (int i = 0; i < 3; ++i) one_frame();
    std::vector<double> frames;
    for (int i = 0; i < count; ++i) frames.push_back(one_frame());
    return figures(frames);
}

void fill_library(size_t songs) {
    std::vector<app::SongEntry>& library = app::song_library();
    library.clear();
    for (size_t i = 0; i < songs; ++i) {
        app::SongEntry e;
        e.path = "/music/Artist " + std::to_string(i / 40) + "/Album " + std::to_string(i / 10) + "/Track " +
                 std::to_string(i) + ".mp3";
        e.id = app::song_id(e.path);
        e.on = i % 3 != 0;
        e.interactive = i % 7 == 0;
        e.title = "Track number " + std::to_string(i);
        e.artist = "Artist " + std::to_string(i / 40);
        e.album = "Album " + std::to_string(i / 10);
        library.push_back(std::move(e));
    }
}

void page_case(const fs::path& data) {
    std::string beatbox = "retail 1 2 3\n";
    for (int i = 0; i < 300; ++i) {
        char line[96];
        std::snprintf(line, sizeof line, "song_%03d %02X The game's song number %d\n", i, (i % 4 == 0) ? 0 : 3, i);
        beatbox += line;
    }
    write_file(data / "song-state/Profile.txt", beatbox);

    app::SongsPageState& state = app::songs_page_state();
    state.scanned = true;
    fill_library(5000);
    state.relist = true;
    const Figures top = page_frames(0.0f, 2000);
    const Figures middle = page_frames(0.5f, 2000);
    const Figures bottom = page_frames(1.0f, 2000);

    app::song_library().clear();
    state.beatbox = {};
    state.profiles.clear();
    const Figures empty = page_frames(0.0f, 2000);

    print("page, 5,000 songs + 300, top", top);
    print("page, 5,000 songs + 300, middle", middle);
    print("page, 5,000 songs + 300, bottom", bottom);
    print("page, empty library and Beatbox", empty);
    std::printf("ratio full / empty (median, worst position): %.2f\n",
                std::max({top.median, middle.median, bottom.median}) / empty.median);
}

void rescan_case(const fs::path& data, const fs::path& tone) {
    for (int i = 0; i < 1024; ++i) {
        const fs::path folder = data / "songs" / ("Artist " + std::to_string(i / 64));
        fs::create_directories(folder);
        fs::copy_file(tone, folder / ("Song " + std::to_string(i) + ".wav"));
    }
    g_scroll_to = 0.0f;

    std::vector<double> scans, rescans, ordinary;
    app::SongsPageState& state = app::songs_page_state();
    // Wall-clock time here: the scan waits on the disk and on the kernel's ring, and a stall of the
    // window is time, not processor use.
    auto timed_frame = [] {
        const double start = wall_ms();
        one_frame();
        return wall_ms() - start;
    };
    for (int round = 0; round < 15; ++round) {
        const double start = wall_ms();
        app::rescan_song_library(data);
        scans.push_back(wall_ms() - start);

        app::request_song_rescan(state);  // as "Look for songs again": the next frame scans before it draws
        rescans.push_back(timed_frame());
        ordinary.push_back(timed_frame());
    }
    const Figures scan = figures(scans), rescan = figures(rescans), frame = figures(ordinary);
    print("scan of 1,024 files alone", scan);
    print("frame that scans", rescan);
    print("ordinary frame after it", frame);
    std::printf("ratio frame that scans / (scan + ordinary frame) (median): %.2f\n",
                rescan.median / (scan.median + frame.median));
}

}  // namespace

int main() {
    TempDir root;
    const fs::path data = root / "Data";
    fs::create_directories(data / "songs");
    ScopedEnv data_env("TARVO_DATA", data.string());
    ScopedEnv logs("TARVO_LOG_DIR", (root / "logs").string());
    app::open_settings("");
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().Fonts->AddFontDefault();
    ImGui::GetIO().Fonts->Build();

    page_case(data);

    // One second of tone, written as a 16-bit WAV file by hand: no tool needed.
    const fs::path tone = root / "tone.wav";
    std::string wav = "RIFF....WAVEfmt ";
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    auto u16 = [](uint16_t v) { return std::string{char(v), char(v >> 8)}; };
    wav += u32(16) + u16(1) + u16(2) + u32(44100) + u32(44100 * 4) + u16(4) + u16(16) + "data" + u32(44100 * 4);
    wav += std::string(44100 * 4, '\0');
    wav.replace(4, 4, u32(uint32_t(wav.size() - 8)));
    write_file(tone, wav);
    rescan_case(data, tone);

    ImGui::DestroyContext();
    return 0;
}
