/*
 * Tests that key names and key codes convert in both directions, and tests the pad-control names
 * built on them. parse_key_name is checked against a table of spellings, and key_name is
 * round-tripped over every code from 0 to 255. parse_key_list keeps at most four distinct keys and
 * reports the names it drops on standard error. format_key_list writes only whole names into a
 * bounded buffer. parse_pad_binding falls back to a per-control default and logs the rejected
 * text.
 */
#include "settings/key_names.h"

#include "settings/catalogue.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// One spelling and the code parse_key_name must return for it, where -1 means the text is
// rejected.
struct KeyNameCase {
    const char* text;
    int code;
};

// The table fixes the syntax. Single letters fold to the uppercase code, and names match in any
// case. F keys take 1 to 12 with no leading zero, and a bare "F" is the letter. Numpad takes one
// digit only. Names must match whole, so a trailing space or an extra letter fails, and so does an
// overlong string.
TEST(KeyNames, ParseFollowsTheBindingSyntax) {
    const KeyNameCase cases[] = {
        {"k", 'K'},
        {"K", 'K'},
        {"7", '7'},
        {"+", -1},
        {"", -1},
        {"F1", 112},
        {"f12", 123},
        {"F13", -1},
        {"F01", -1},
        {"F0", -1},
        {"F", 'F'},
        {"Numpad0", 96},
        {"NUMPAD9", 105},
        {"Numpad10", -1},
        {"Numpad05", -1},
        {"numpadAdd", 107},
        {"numpaddivide", 111},
        {"Return", 13},
        {"ESC", 27},
        {"control", 17},
        {"LShift", 160},
        {"Mouse3", 4},
        {"wheelup", 136},
        {"WheelDown", 137},
        {"quote", 222},
        {"space ", -1},
        {"shiftt", -1},
        {"abcdefghijklmnopqrstuvwxyzabcdef", -1},
    };
    // Streaming c.text names the failing spelling, since the loop otherwise gives no clue which
    // row broke.
    for (const KeyNameCase& c : cases) EXPECT_EQ(app::parse_key_name(c.text), c.code) << c.text;
    // A null pointer is rejected like any unknown name.
    EXPECT_EQ(app::parse_key_name(nullptr), -1);
}

TEST(KeyNames, EveryNamedCodeReadsBackAsItself) {
    int named = 0;
    // Only 0 to 255 are probed, because key_name gives nullptr outside that range (see the checks
    // on -1 and 300 below).
    for (int code = 0; code < 256; ++code) {
        const char* name = app::key_name(code);
        // Codes without a name are skipped. Every code that has one must parse back to itself, so
        // no name can be shadowed by an alias.
        if (!name) continue;
        ++named;
        EXPECT_EQ(app::parse_key_name(name), code) << name;
    }
    // 36 letters and digits, 12 function keys, 10 numpad digits, 52 named keys less 3 aliases.
    EXPECT_EQ(named, 36 + 12 + 10 + 49);
    // Aliases give the first name of their code.
    EXPECT_STREQ(app::key_name(13), "enter");
    // "control" also parses to 17 (see the parse table), but key_name returns the first name
    // listed for the code.
    EXPECT_STREQ(app::key_name(17), "ctrl");
    EXPECT_STREQ(app::key_name(27), "escape");
    // Letters come back uppercase even though the lowercase spelling parses to the same code.
    EXPECT_STREQ(app::key_name('Q'), "Q");
    EXPECT_STREQ(app::key_name(123), "F12");
    // Code 0 has no name, and -1 and 300 are out of range, so all three give nullptr.
    EXPECT_EQ(app::key_name(0), nullptr);
    EXPECT_EQ(app::key_name(-1), nullptr);
    EXPECT_EQ(app::key_name(300), nullptr);
}

// One comma-separated list, the codes it must leave in order, and the count parse_key_list must
// return as ignored.
struct KeyListCase {
    const char* text;
    std::vector<int> codes;
    int ignored;
};

// Per the cases, empty items and "none" vanish silently, and so do repeats such as "K" after "k".
// Unknown names and any distinct key after the fourth are counted as ignored. So "a,b,c,d,e,a"
// ignores only "e".
TEST(KeyNames, KeyListsKeepFourDistinctKeysAndReportTheRest) {
    const KeyListCase cases[] = {
        {"k, K, space, none, F13", {'K', 32}, 1},
        {" , ,Q,, ", {'Q'}, 0},
        {"", {}, 0},
        {"NONE", {}, 0},
        {"a,b,c,d,e,a", {'A', 'B', 'C', 'D'}, 1},
        {"Mouse1, nope, also nope, Esc", {1, 27}, 2},
    };
    for (const KeyListCase& c : cases) {
        SCOPED_TRACE(c.text);
        app::KeyList keys;
        keys.count = 3;  // stale contents are replaced
        ::testing::internal::CaptureStderr();
        // The first argument is a control index. The message names control 8 "a", the same control
        // that parse_pad_binding(8, ...) binds below.
        EXPECT_EQ(app::parse_key_list(8, c.text, keys), c.ignored);
        std::string err = ::testing::internal::GetCapturedStderr();
        // Building a vector from the first count codes compares the whole list at once. It also
        // shows that the stale count of 3 was overwritten.
        EXPECT_EQ(std::vector<int>(keys.codes, keys.codes + keys.count), c.codes);
        // Any ignored name gives exactly one line with the count. A clean list must leave standard
        // error empty.
        EXPECT_EQ(err, c.ignored ? "[INPUT] [keyboard] a: " + std::to_string(c.ignored) +
                                       " name(s) are not keys and were ignored\n"
                                 : "");
    }
}

// Every built-in default binding must parse with nothing ignored and give at least one key.
// Otherwise a fresh settings file would log on first start.
TEST(KeyNames, DefaultKeyboardBindingsAreAllKeys) {
    for (int control = 0; control < app::kXboxControlCount; ++control) {
        app::KeyList keys;
        EXPECT_EQ(app::parse_key_list(control, app::kDefaultKeyBindings[control], keys), 0);
        EXPECT_GE(keys.count, 1) << app::xbox_control_name(control);
    }
}

TEST(KeyNames, FormatsListsWithinTheBuffer) {
    app::KeyList keys;
    char buffer[64];
    // A default-constructed KeyList formats as the word "none", the same word parse_key_list
    // accepts as empty.
    EXPECT_STREQ(app::format_key_list(keys, buffer, sizeof buffer), "none");
    // Code 255 has no name, so it is written as "?".
    keys = {3, {'K', 32, 255}};
    EXPECT_STREQ(app::format_key_list(keys, buffer, sizeof buffer), "K, space, ?");
    // Stops before a name that does not fit.
    EXPECT_STREQ(app::format_key_list(keys, buffer, 8), "K");
    // Nine bytes fit "K, space" exactly, and ", ?" is left out whole.
    EXPECT_STREQ(app::format_key_list(keys, buffer, 9), "K, space");
    // A null buffer gives an empty string, not a null pointer.
    EXPECT_STREQ(app::format_key_list(keys, nullptr, 0), "");
}

TEST(PadControlNames, NamesAndBindings) {
    EXPECT_EQ(app::parse_pad_control_name("SOUTH"), 1);
    EXPECT_EQ(app::parse_pad_control_name("none"), 0);
    EXPECT_EQ(app::parse_pad_control_name("Right_Stick_Right"), 31);
    EXPECT_EQ(app::parse_pad_control_name("south "), -1);
    EXPECT_EQ(app::parse_pad_control_name(""), -1);
    EXPECT_EQ(app::parse_pad_control_name(nullptr), -1);
    // pad_control_name and parse_pad_control_name must be exact inverses over every index below
    // kPadControlCount, and 32 is past the end.
    for (int i = 0; i < app::kPadControlCount; ++i) EXPECT_EQ(app::parse_pad_control_name(app::pad_control_name(i)), i);
    EXPECT_EQ(app::pad_control_name(32), nullptr);
    EXPECT_STREQ(app::xbox_control_name(23), "right_stick_right");
    EXPECT_EQ(app::xbox_control_name(24), nullptr);
    // The display names form a separate table of readable labels, indexed like the xbox control
    // names.
    EXPECT_STREQ(app::kXboxControlDisplayNames[6], "Left stick click");
}

// A valid name returns its code without a message. An invalid one logs the control's name and
// returns that control's default, here 12 for dpad_up (0) and 22 for left_trigger (14).
TEST(PadControlNames, BindingFallsBackToTheBuiltInDefault) {
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app::parse_pad_binding(8, "SOUTH"), 1);
    EXPECT_EQ(app::parse_pad_binding(9, "north"), 4);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app::parse_pad_binding(0, "up"), 12);
    // Empty text is not a pad control either, and the message shows it as nothing between "=" and
    // "is".
    EXPECT_EQ(app::parse_pad_binding(14, ""), 22);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[INPUT] [gamepad] dpad_up = up is not a pad control; the default stays\n"
              "[INPUT] [gamepad] left_trigger =  is not a pad control; the default stays\n");
}

}  // namespace
