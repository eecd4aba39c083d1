// The real launcher window in a private home, driven by RECOMP_LAUNCHER_SCRIPT through the script
// ids, with its play log, settings.ini and screenshots to look at afterwards.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>

#include "support/test_support.h"

namespace ui_e2e {

namespace fs = std::filesystem;
using namespace testing_support;

// A 32-bit BMP as the launcher writes it: its size and how many pixels have a colour.
struct Bitmap {
    int width = 0, height = 0;
    std::string bytes;

    explicit Bitmap(const fs::path& path) : bytes(read_file(path)) {
        if (bytes.size() < 70 || bytes.compare(0, 2, "BM") != 0 || u16(28) != 32) return;
        width = int32_t(u32(18));
        height = std::abs(int32_t(u32(22)));
    }
    uint32_t u32(size_t at) const {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    }
    uint16_t u16(size_t at) const {
        uint16_t v;
        std::memcpy(&v, bytes.data() + at, 2);
        return v;
    }
    static int channel(uint32_t pixel, uint32_t mask) {
        if (!mask) return 0;
        return int((pixel & mask) >> __builtin_ctz(mask));
    }
    // The (r, g, b) of the pixel at column x, row y counted from the top.
    std::array<int, 3> pixel(int x, int y) const {
        const int row = int32_t(u32(22)) < 0 ? y : height - 1 - y;
        const uint32_t p = u32(u32(10) + 4 * (size_t(row) * size_t(width) + size_t(x)));
        return {channel(p, u32(54)), channel(p, u32(58)), channel(p, u32(62))};
    }
    // Pixels within 3 of (r, g, b) on every channel.
    int count(int r, int g, int b) const {
        if (width == 0) return 0;
        const uint32_t rm = u32(54), gm = u32(58), bm = u32(62);
        const size_t offset = u32(10);
        int n = 0;
        for (size_t i = 0; i < size_t(width) * size_t(height) && offset + 4 * i + 4 <= bytes.size(); ++i) {
            const uint32_t p = u32(offset + 4 * i);
            n += std::abs(channel(p, rm) - r) <= 3 && std::abs(channel(p, gm) - g) <= 3 &&
                 std::abs(channel(p, bm) - b) <= 3;
        }
        return n;
    }
};

class LauncherWindow : public ::testing::Test {
protected:
    TempDir home;
    std::map<std::string, std::string> env = isolated_env(home.path());
    fs::path install = home / "Games/TarvoRecompiled/App";
    fs::path game = install / "game";
    fs::path data = home / "Games/TarvoRecompiled/Data";
    fs::path settings_file = data / "settings.ini";
    RunResult result;

    LauncherWindow() {
        env["TARVO_STAND_IN_REPORT"] = (home / "game-report.txt").string();
        // The launcher's work folders land here rather than in the shared temporary folder, so that
        // what it leaves behind shows.
        env["TMPDIR"] = (home / "tmp").string();
        fs::create_directories(home / "tmp");
    }

    // Every process the test started has ended, and nothing is left in the temporary folder: a
    // process that outlived its launcher would go on writing into a folder the test removes.
    void TearDown() override {
        for (const std::string& process : end_leftover_processes())
            ADD_FAILURE() << "still running after the test: " << process;
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(home / "tmp", ec))
            ADD_FAILURE() << "left in the temporary folder: " << entry.path();
    }

    // An installation whose game is the payload's stand-in program, built from the payload's own
    // version and commit (so no game update is due); its settings live in `data`.
    void install_stand_in_game() { make_stand_in_installation(install, data); }

    // Runs the launcher with `script` (steps separated by ";") and keeps its result and log. `wrapper`
    // goes before the launcher's path, `args` after it.
    const RunResult& run(const std::string& script, const std::vector<std::string>& wrapper = {},
                         const std::vector<std::string>& args = {}) {
        fs::remove_all(home / "logs");
        env["RECOMP_LAUNCHER_SCRIPT"] = script;
        RunOptions options;
        options.env = env;
        options.timeout = std::chrono::seconds(60);
        std::vector<std::string> argv = wrapper;
        argv.push_back(launcher_path().string());
        argv.insert(argv.end(), args.begin(), args.end());
        result = run_program(argv, options);
        return result;
    }

    // Everything the runs wrote to standard error (the play logs, standard error being a pipe).
    std::string log() const { return result.err + read_play_logs(home / "logs"); }

    bool logged(const std::string& line) const { return log().find(line) != std::string::npos; }

    // The value line of `key` in settings.ini ("key = value"), or "" when absent.
    std::string setting_line(const std::string& key) const {
        const std::string text = read_file(settings_file);
        const size_t at = text.find("\n" + key + " = ");
        if (at == std::string::npos) return "";
        return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    }

    std::string game_report() const { return read_file(home / "game-report.txt"); }
};

}  // namespace ui_e2e
