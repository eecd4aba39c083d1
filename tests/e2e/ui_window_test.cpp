// The launcher window under a virtual X server: closing, Play, the automation script, screenshots,
// fonts, and the home screen's last-error block.
#include <stb/stb_image.h>

#include "ui_fixture.h"

namespace ui_e2e {
namespace {

// The accent colour of the PLAY button, as it appears on screen.
constexpr int kGold[3] = {214, 173, 82};

TEST_F(LauncherWindow, QuitAndPlayEndTheWindow) {
    install_stand_in_game();
    struct Case {
        const char* script;
        const char* closed;
        bool game_started;
    };
    const Case cases[] = {
        {"300:quit", "[UI] launcher closed: quit\n", false},
        {"300:ui:Quit;5000:play", "[UI] launcher closed: quit\n", false},
        {"300:play", "[UI] launcher closed: play\n", true},
        {"300:ui:Play;5000:quit", "[UI] launcher closed: play\n", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        fs::remove(home / "game-report.txt");
        run(c.script);
        EXPECT_EQ(result.status, 0) << log();
        EXPECT_TRUE(logged("[UI] launcher shown\n")) << log();
        EXPECT_TRUE(logged(c.closed)) << log();
        EXPECT_EQ(game_report().find("arg=--no-launcher") != std::string::npos, c.game_started) << game_report();
    }
}

TEST_F(LauncherWindow, PlayWithoutAnInstallationJustCloses) {
    run("300:play;5000:quit");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(logged("[UI] launcher closed: play\n")) << log();
    EXPECT_EQ(game_report(), "");
}

TEST_F(LauncherWindow, ScriptStepsThatFindNoControl) {
    run("100:uiopt:never.drawn;100:ui:nowhere;100:hover:" + std::string(600, 'x') + ";5000:quit");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(logged("[UI] script target missing: nowhere\n")) << log();
    EXPECT_TRUE(logged("[UI] script target missing: " + std::string(511, 'x') + "\n")) << log();
    EXPECT_FALSE(logged("never.drawn")) << "an optional step is dropped silently";
}

TEST_F(LauncherWindow, GarbageAndLongScriptsAreSurvived) {
    std::string script = "\x01\xfe;;;:::;99999999999999999999999:quit;5:resize:-5:-5;6:click:1e30:nan;";
    for (int i = 0; i < 10000; ++i) script += std::to_string(i % 700) + (i % 2 ? ":move:10:10;" : ":bogus;");
    run(script + "1500:quit");
    EXPECT_EQ(result.status, 0) << log();
    EXPECT_TRUE(logged("[UI] launcher closed: quit\n")) << log();
}

TEST_F(LauncherWindow, ScreenshotsOfDrawnFrames) {
    const fs::path shot = home / "first.bmp", window_shot = home / "window.bmp", nowhere = home / "no/such/dir/x.bmp";
    env["RECOMP_WINDOW_SHOT"] = window_shot.string();
    install_stand_in_game();
    run("0:shot:" + shot.string() + ";0:shot:" + nowhere.string() + ";1500:quit");
    EXPECT_EQ(result.status, 0);
    for (const auto& path : {shot, window_shot}) {
        SCOPED_TRACE(path.string());
        EXPECT_TRUE(logged("[UI] launcher: frame written to " + path.string() + " (1100x720)\n")) << log();
        const Bitmap bmp(path);
        EXPECT_EQ(bmp.width, 1100);
        EXPECT_EQ(bmp.height, 720);
        // A drawn home screen, not an empty first frame: the PLAY button is there.
        EXPECT_GT(bmp.count(kGold[0], kGold[1], kGold[2]), 2000);
    }
    EXPECT_TRUE(logged("[UI] launcher: cannot write " + nowhere.string() + ": ")) << log();

    // A name ending in ".png" gets a PNG file of the same frame, pixel for pixel.
    const fs::path png = home / "first.PNG";
    run("0:shot:" + shot.string() + ";0:shot:" + png.string() + ";1500:quit");
    const std::string bytes = read_file(png);
    EXPECT_EQ(bytes.substr(0, 8), "\x89PNG\r\n\x1a\n") << log();
    int width = 0, height = 0, channels = 0;
    unsigned char* rgb = stbi_load_from_memory(reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()),
                                               &width, &height, &channels, 3);
    ASSERT_NE(rgb, nullptr) << log();
    const Bitmap bmp(shot);
    ASSERT_EQ(width, bmp.width);
    ASSERT_EQ(height, bmp.height);
    int differing = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned char* p = rgb + 3 * (size_t(y) * width + x);
            differing += bmp.pixel(x, y) != std::array<int, 3>{p[0], p[1], p[2]};
        }
    stbi_image_free(rgb);
    EXPECT_EQ(differing, 0);
}

TEST_F(LauncherWindow, OpensWithTheBuiltInFontWhenNoFontFileExists) {
    // A private mount namespace in which the system's font folder is empty.
    fs::create_directories(home / "no-fonts");
    install_stand_in_game();
    const fs::path shot = home / "shot.bmp";
    const std::string hide_fonts =
        "mount --bind '" + (home / "no-fonts").string() + "' /usr/share/fonts 2>/dev/null || exit 97; exec \"$0\"";
    run("0:shot:" + shot.string() + ";1500:quit", {"/usr/bin/unshare", "-rm", "/bin/sh", "-c", hide_fonts});
    if (result.status == 97 || result.err.find("unshare") != std::string::npos)
        GTEST_SKIP() << "no private mount namespace here: " << result.err;
    EXPECT_EQ(result.status, 0) << log();
    EXPECT_TRUE(logged("[UI] launcher closed: quit\n")) << log();
    EXPECT_GT(Bitmap(shot).count(kGold[0], kGold[1], kGold[2]), 2000);
}

TEST_F(LauncherWindow, LastGameErrorIsShownUntilDismissed) {
    install_stand_in_game();
    write_file(data / "last-error.txt", "The game stopped: out of memory\n");
    run("500:ui:Dismiss error;1500:quit");
    EXPECT_FALSE(logged("script target missing")) << log();
    EXPECT_FALSE(fs::exists(data / "last-error.txt"));

    // Too large to be a message: nothing to dismiss, and the file stays.
    write_file(data / "last-error.txt", std::string(8193, 'e'));
    run("100:ui:Dismiss error;5000:quit");
    EXPECT_TRUE(logged("[UI] script target missing: Dismiss error\n")) << log();
    EXPECT_TRUE(fs::exists(data / "last-error.txt"));
}

// An idle home screen builds a frame only when something can have changed (an event, the script's
// next step, or the longest wait running out), yet a scripted click after a long idle spell still
// lands: Play is pressed and the game starts. Drawing continuously would be about 360 frames.
TEST_F(LauncherWindow, IdleHomeScreenWaitsForEventsAndAScriptedClickStillLands) {
    install_stand_in_game();
    run("6000:ui:Play;9000:quit");
    EXPECT_EQ(result.status, 0) << log();
    EXPECT_TRUE(logged("[UI] launcher closed: play\n")) << log();
    EXPECT_NE(game_report().find("arg=--no-launcher"), std::string::npos) << game_report();
    const std::string text = log();
    const size_t at = text.find("[UI] launcher: ");
    ASSERT_NE(at, std::string::npos) << text;
    int frames = -1, after_waiting = -1;
    ASSERT_EQ(
        std::sscanf(text.c_str() + at, "[UI] launcher: %d frames, %d of them after waiting", &frames, &after_waiting),
        2)
        << text;
    EXPECT_LT(frames, 150) << text;
    EXPECT_GT(after_waiting, 10) << text;
}

}  // namespace
}  // namespace ui_e2e
