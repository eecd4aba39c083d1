// The input hub in the real launcher with virtual test pads: who plays and what the game is told,
// a pad plugged in late, the Controls page seeing and binding a pad, a key bound through Add, the
// launcher driven back by a pad, a pad that steers nothing while a key is bound, and settings full
// of garbage.
#include "ui_fixture.h"

namespace ui_e2e {
namespace {

class InputWindow : public LauncherWindow {
protected:
    InputWindow() {
        install_stand_in_game();
        env["RECOMP_INPUT_NO_PADS"] = "1";  // only the hub's own virtual pads, whatever is plugged in
    }
    std::string game_env(const std::string& name) const {
        const std::string report = game_report();
        const size_t at = report.find("\nenv=" + name + "=");
        if (at == std::string::npos) return "<unset>";
        const size_t from = at + 6 + name.size();
        return report.substr(from, report.find('\n', from) - from);
    }
};

TEST_F(InputWindow, TwoPadsTheKeyboardAndALatePadPlay) {
    env["RECOMP_INPUT_VIRTUAL_PADS"] = "2";
    env["RECOMP_INPUT_VIRTUAL_LATE_MS"] = "300";
    run("1500:play");
    EXPECT_EQ(result.status, 0) << log();
    for (const char* line :
         {"[INPUT] Virtual test pad is player 1\n", "[INPUT] Virtual test pad is player 2\n",
          "[INPUT] 2 pad(s) found (SDL); keyboard its own player; 3 player(s)\n",
          "[INPUT] keyboard and mouse are player 3\n", "[INPUT] 2 pad(s), 3 controller(s) on the hub\n",
          "[INPUT] a virtual pad was plugged in\n", "[INPUT] Virtual test pad is player 4\n"})
        EXPECT_TRUE(logged(line)) << line << log();
    EXPECT_EQ(game_env("RECOMP_USB_PADS"), "3");
}

TEST_F(InputWindow, ControlsPageSeesAndBindsAPadAndThePadGoesBack) {
    env["RECOMP_INPUT_VIRTUAL_PADS"] = "1";
    env["RECOMP_INPUT_VIRTUAL_CHORD_MS"] = "5000";  // stick clicks from 5 s to 6.8 s, east from 8.5 s
    run("300:ui:Configure;800:ui:controls.mapping;1400:ui:gamepad.x.detect;"
        "3500:hover:players.1.sees.LS;3600:hover:players.1.sees.RS;9800:ui:Back;12500:quit");
    EXPECT_EQ(result.status, 0) << log();
    EXPECT_FALSE(logged("script target missing: players.1.sees")) << log();
    EXPECT_FALSE(logged("script target missing: gamepad")) << log();
    EXPECT_TRUE(logged("script target missing: Back\n")) << "the pad's east button left the settings\n" << log();
    EXPECT_NE(read_file(settings_file).find("\nx = left_stick_click\n"), std::string::npos) << log();
}

// The Controls page with a pad open and resting builds frames only when something changed (its
// open, the script's steps), not continuously for the live readings: drawing all the time would
// be about 270 frames.
TEST_F(InputWindow, ControlsPageWithARestingPadWaitsForEvents) {
    env["RECOMP_INPUT_VIRTUAL_PADS"] = "1";
    run("300:ui:Configure;4200:hover:gamepad.x.detect;4500:quit");
    EXPECT_EQ(result.status, 0) << log();
    EXPECT_FALSE(logged("script target missing")) << log();
    const std::string text = log();
    const size_t at = text.find("[UI] launcher: ");
    ASSERT_NE(at, std::string::npos) << text;
    int frames = -1;
    ASSERT_EQ(std::sscanf(text.c_str() + at, "[UI] launcher: %d frames", &frames), 1) << text;
    EXPECT_LT(frames, 130) << text;
}

TEST_F(InputWindow, KeysByAddAndClear) {
    // "Left click" comes well after the capture's guard time even when the launcher's first frame
    // is late and the earlier steps run together.
    run("300:ui:Configure;800:ui:controls.keyboard;1300:ui:keyboard.x.add;2800:ui:keyboard.x.left-click;"
        "3300:ui:keyboard.y.clear;4300:quit");
    EXPECT_FALSE(logged("script target missing")) << log();
    const std::string ini = read_file(settings_file);
    const std::string keyboard = ini.substr(std::min(ini.size(), ini.find("[keyboard]")));
    EXPECT_NE(keyboard.find("\nx = J, Mouse1\n"), std::string::npos) << keyboard << log();
    EXPECT_NE(keyboard.find("\ny = none\n"), std::string::npos) << keyboard;
}

// While a key is being bound the pad steers nothing: its east button (Back everywhere else) neither
// leaves Settings nor ends the capture, which the row's own Cancel then ends.
TEST_F(InputWindow, PadEastDuringKeyCaptureLeavesNothing) {
    env["RECOMP_INPUT_VIRTUAL_PADS"] = "1";
    env["RECOMP_INPUT_VIRTUAL_CHORD_MS"] = "1500";  // stick clicks from 1.5 s to 3.3 s, east from 5 s to 5.3 s
    run("300:ui:Configure;800:ui:controls.keyboard;1300:ui:keyboard.x.add;6500:ui:keyboard.x.cancel;"
        "6700:ui:Back;10000:quit");
    EXPECT_EQ(result.status, 0) << log();
    EXPECT_FALSE(logged("script target missing: keyboard.x.cancel")) << "the capture ended\n" << log();
    EXPECT_FALSE(logged("script target missing: Back")) << "the pad's east button left Settings\n" << log();
}

// The script's "pad" step presses a button of the first virtual pad as a player would: east leaves
// Settings, and south presses the home screen button the focus went back to.
TEST_F(InputWindow, ScriptedPadButtonsSteerTheWindow) {
    env["RECOMP_INPUT_VIRTUAL_PADS"] = "1";
    run("300:ui:Configure;1200:pad:east;1700:ui:Back;4500:quit");
    EXPECT_EQ(result.status, 0) << log();
    EXPECT_TRUE(logged("script target missing: Back\n")) << "east did not leave Settings\n" << log();
    EXPECT_FALSE(logged("no virtual test pad")) << log();

    // Back on the home screen the focus is on the button that opened Settings: south opens it again.
    run("300:ui:Configure;1200:pad:east;2000:pad:south;2800:ui:Back;5000:quit");
    EXPECT_FALSE(logged("script target missing")) << log();
}

TEST_F(InputWindow, GarbageSettingsAndVariables) {
    std::string ini = "[gamepad]\n";
    for (const char* key : {"dpad_up", "a", "b", "left_trigger"}) ini += std::string(key) + " = \x01garbage\xff\n";
    ini += "left_deadzone = -40\nleft_stick = sideways\n[keyboard]\na = " + std::string(100 * 1024, 'Q') + "\n";
    ini += "b = ,,,;;;\n[input]\nkeyboard_player = 99\nplayers = banana\n";
    write_file(settings_file, ini);
    env["RECOMP_INPUT_VIRTUAL_PADS"] = "1000";
    env["RECOMP_USB_PADS"] = "9999999999";
    run("300:ui:Configure;600:ui:controls.mapping;1200:quit");
    EXPECT_EQ(result.status, 0) << log();
    EXPECT_TRUE(logged("[INPUT] [gamepad] a = \x01garbage\xff is not a pad control; the default stays\n")) << log();
    EXPECT_TRUE(logged("[INPUT] [keyboard] b: 1 name(s) are not keys and were ignored\n")) << log();
    EXPECT_TRUE(logged("[INPUT] 4 pad(s) found (SDL); keyboard merged into player 1; 4 player(s)\n")) << log();
    EXPECT_TRUE(logged("[INPUT] 4 pad(s), 4 controller(s) on the hub\n")) << log();
    EXPECT_TRUE(logged("[UI] launcher closed: quit\n")) << log();
}

}  // namespace
}  // namespace ui_e2e
