// read_input_config over real settings: every field from its setting or variable, the bad
// bindings' log lines, and the variables' number rules.
#include <gtest/gtest.h>

#include "input/config.h"
#include "settings/settings_fixture.h"

namespace {

using namespace app;
using testing_support::ScopedEnv;

// Every variable the reader consults is unset for each test's life, and load() from StoreTest
// seeds settings.ini. The results therefore come only from what each test sets.
class InputConfigTest : public settings_test::StoreTest {
protected:
    // No input variable of the test's own environment leaks in.
    ScopedEnv usb{"RECOMP_USB_PADS", std::nullopt}, focus{"RECOMP_INPUT_IGNORE_FOCUS", std::nullopt},
        no_pads{"RECOMP_INPUT_NO_PADS", std::nullopt}, pads{"RECOMP_INPUT_VIRTUAL_PADS", std::nullopt},
        late{"RECOMP_INPUT_VIRTUAL_LATE_MS", std::nullopt}, chord{"RECOMP_INPUT_VIRTUAL_CHORD_MS", std::nullopt},
        kb{"RECOMP_KEYBOARD_PLAYER", std::nullopt}, backend{"RECOMP_INPUT_BACKEND", std::nullopt};
};

// Nothing is loaded, so every field shows its built-in default. keys[8] is the keyboard's "a" row.
TEST_F(InputConfigTest, DefaultsMatchTheCatalogue) {
    const InputConfig c = read_input_config();
    EXPECT_EQ(c.keyboard_mode, kKeyboardAuto);
    EXPECT_EQ(c.players, 0);
    EXPECT_TRUE(c.use_sdl);
    EXPECT_EQ(c.rumble_strength, 100);
    EXPECT_EQ(c.rumble_floor, 60);
    EXPECT_EQ(c.rumble_min_ms, 200);
    EXPECT_TRUE(c.rumble_on_connect);
    EXPECT_FALSE(c.ignore_focus);
    EXPECT_FALSE(c.no_pads);
    EXPECT_EQ(c.virtual_pads, 0);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(c.pad.controls[i], kDefaultPadControls[i]) << i;
    EXPECT_EQ(c.pad.left_stick, kStickLeft);
    EXPECT_EQ(c.pad.right_stick, kStickRight);
    EXPECT_EQ(c.pad.left_deadzone, 15);
    EXPECT_EQ(c.pad.trigger_threshold, 5);
    EXPECT_EQ(c.pad.button_threshold, 50);
    EXPECT_EQ(c.keyboard.keys[8].count, 3);  // a: K, Space, Mouse1
    EXPECT_EQ(c.keyboard.keys[8].codes[2], 1);
    EXPECT_TRUE(c.keyboard_diagonal);
}

// backend = xinput turns off use_sdl. "a = EAST" shows pad control names are matched in any case,
// and "b = none" leaves both the pad's and the keyboard's B with nothing bound.
TEST_F(InputConfigTest, SettingsAndVariables) {
    load(
        "[input]\nkeyboard_player = 3\nplayers = 2\nbackend = xinput\nrumble = 40\nrumble_floor = 0\n"
        "rumble_min_ms = 0\nrumble_on_connect = false\n"
        "[gamepad]\nright_deadzone = 30\nleft_stick = right\nright_stick = none\na = EAST\nb = none\n"
        "[keyboard]\nb = none\n");
    // "yes" turns a flag on and "0" leaves it off. " 700ms" still reads as 700, because leading
    // blanks and trailing text are skipped by the number rule.
    ScopedEnv a("RECOMP_INPUT_IGNORE_FOCUS", "yes"), b("RECOMP_INPUT_NO_PADS", "0"),
        c1("RECOMP_INPUT_VIRTUAL_PADS", "2"), d("RECOMP_INPUT_VIRTUAL_LATE_MS", "1500"),
        e("RECOMP_INPUT_VIRTUAL_CHORD_MS", " 700ms");
    const InputConfig c = read_input_config();
    EXPECT_EQ(c.keyboard_mode, 5);  // "3": player 3
    EXPECT_EQ(c.players, 2);
    EXPECT_FALSE(c.use_sdl);
    EXPECT_EQ(c.rumble_strength, 40);
    EXPECT_EQ(c.rumble_floor, 0);
    EXPECT_EQ(c.rumble_min_ms, 0);
    EXPECT_FALSE(c.rumble_on_connect);
    EXPECT_TRUE(c.ignore_focus);
    EXPECT_FALSE(c.no_pads);
    EXPECT_EQ(c.virtual_pads, 2);
    EXPECT_EQ(c.virtual_late_ms, 1500);
    EXPECT_EQ(c.virtual_chord_ms, 700);
    EXPECT_EQ(c.pad.right_deadzone, 30);
    EXPECT_EQ(c.pad.left_stick, kStickRight);
    EXPECT_EQ(c.pad.right_stick, kStickNone);
    EXPECT_EQ(c.pad.controls[8], 2);  // A from east, written in capitals
    EXPECT_EQ(c.pad.controls[9], 0);  // B unbound
    EXPECT_EQ(c.keyboard.keys[9].count, 0);
}

// RECOMP_USB_PADS can only raise the players from the settings' 2. Lower, empty, negative and
// non-numeric values keep 2, and a value past the int range is clamped to INT32_MAX.
TEST_F(InputConfigTest, UsbPadsRaisesThePlayersOnly) {
    load("[input]\nplayers = 2\n");
    struct Case {
        const char* value;
        int players;
    };
    const Case cases[] = {{"3", 3}, {"1", 2}, {"", 2}, {"-3", 2}, {"abc", 2}, {"9999999999", INT32_MAX}};
    for (const Case& c : cases) {
        ScopedEnv usb_value("RECOMP_USB_PADS", c.value);
        EXPECT_EQ(read_input_config().players, c.players) << c.value;
    }
}

// An unknown pad name and an empty one both keep the default. A keyboard list keeps its good names
// (K and Space, so a count of 2) and logs how many names it dropped.
TEST_F(InputConfigTest, BadBindingsKeepTheirDefaultsAndAreLogged) {
    load("[gamepad]\ndpad_up = jump\nx =\n[keyboard]\na = K, Bogus, Space, Nope\n");
    testing::internal::CaptureStderr();
    const InputConfig c = read_input_config();
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(c.pad.controls[0], kDefaultPadControls[0]);
    EXPECT_EQ(c.pad.controls[10], kDefaultPadControls[10]);
    EXPECT_NE(err.find("[INPUT] [gamepad] dpad_up = jump is not a pad control; the default stays\n"), std::string::npos)
        << err;
    // The empty value prints as nothing between "=" and " is", which leaves two spaces in the
    // expected line.
    EXPECT_NE(err.find("[INPUT] [gamepad] x =  is not a pad control; the default stays\n"), std::string::npos) << err;
    EXPECT_NE(err.find("[INPUT] [keyboard] a: 2 name(s) are not keys and were ignored\n"), std::string::npos) << err;
    EXPECT_EQ(c.keyboard.keys[8].count, 2);

    // The page's quiet reading gives the same mapping without a word.
    testing::internal::CaptureStderr();
    // Passing false gives the same mapping with nothing written to standard error.
    const PadMapping quiet = read_pad_mapping(false);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(quiet.controls[0], kDefaultPadControls[0]);
}

TEST(InputVariables, NumbersAndFlags) {
    struct Case {
        const char* text;
        int value;
    };
    // Blanks before the number are skipped, trailing text is ignored, and a leading + or - is
    // read. A value with no digits gives 0, and values outside the int range clamp to INT32_MIN or
    // INT32_MAX.
    const Case cases[] = {{"4", 4},
                          {"  12x", 12},
                          {"-3", -3},
                          {"+7", 7},
                          {"abc", 0},
                          {"", 0},
                          {"9999999999", INT32_MAX},
                          {"-99999999999999999999", INT32_MIN},
                          {"1000", 1000}};
    for (const Case& c : cases) EXPECT_EQ(env_integer(c.text), c.value) << c.text;
    // Null, empty, "0" and "0yes" read as off, while "1" and even "no" read as on.
    EXPECT_FALSE(env_flag_on(nullptr));
    EXPECT_FALSE(env_flag_on(""));
    EXPECT_FALSE(env_flag_on("0"));
    EXPECT_FALSE(env_flag_on("0yes"));
    EXPECT_TRUE(env_flag_on("1"));
    EXPECT_TRUE(env_flag_on("no"));
    // Choice 0 gives auto, 2 gives merge and 6 passes through unchanged, while 7 falls back to
    // auto.
    EXPECT_EQ(keyboard_mode_from_choice(0), kKeyboardAuto);
    EXPECT_EQ(keyboard_mode_from_choice(2), kKeyboardMerge);
    EXPECT_EQ(keyboard_mode_from_choice(6), 6);
    EXPECT_EQ(keyboard_mode_from_choice(7), kKeyboardAuto);
}

}  // namespace
