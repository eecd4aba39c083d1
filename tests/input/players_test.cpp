// Who plays: the keyboard player and the player count, free players, the Steam rule, the Valve
// re-ordering and the players' descriptions.
#include <gtest/gtest.h>

#include <string>

#include "input/players.h"

namespace {

using namespace app;

TEST(PlayerPlan, KeyboardModesAndCounts) {
    struct Case {
        int mode, pads, configured, keyboard, merged, count;
    };
    const Case cases[] = {
        {kKeyboardAuto, 2, 0, 2, false, 3},  // two pads: the keyboard is player 3
        {kKeyboardAuto, 4, 0, -1, true, 4},  // four pads: merged into player 1
        {kKeyboardAuto, 6, 0, -1, true, 4},  // more pads than players
        {kKeyboardAuto, 0, 0, 0, false, 1},  // no pad: the keyboard is player 1
        {4, 0, 0, 1, false, 2},              // mode "2" with no pads
        {kKeyboardAuto, 1, 4, 1, false, 4},  // four reserved players with one pad
        {kKeyboardOff, 0, 0, -1, false, 1},  // nobody still counts one player
        {kKeyboardOff, 3, 0, -1, false, 3},
        {kKeyboardMerge, 2, 0, -1, true, 2},
        {6, 1, 0, 3, false, 4},              // player 4
        {3, 2, 0, 0, false, 3},              // player 1 with two pads: pads take 2 and 3
        {kKeyboardOff, 1, 9, -1, false, 4},  // reserved players stop at four
    };
    for (const Case& c : cases) {
        const KeyboardPlan plan = plan_players(c.mode, c.pads, c.configured);
        EXPECT_EQ(plan.keyboard_player, c.keyboard) << c.mode << "/" << c.pads << "/" << c.configured;
        EXPECT_EQ(plan.merged, c.merged) << c.mode << "/" << c.pads << "/" << c.configured;
        EXPECT_EQ(plan.player_count, c.count) << c.mode << "/" << c.pads << "/" << c.configured;
    }
}

TEST(PlayerPlan, FreePlayersSkipTheKeyboard) {
    int devices[4] = {-1, -1, -1, -1};
    EXPECT_EQ(free_player(devices, 0), 1);
    devices[1] = 3;
    EXPECT_EQ(free_player(devices, 0), 2);
    devices[2] = devices[3] = 5;
    EXPECT_EQ(free_player(devices, 0), -1);
    EXPECT_EQ(free_player(devices, -1), 0);

    // A Valve device moves down to the lowest free player below its own, never the keyboard's.
    int table[4] = {-1, -1, 2, 7};
    EXPECT_EQ(valve_player(table, 0, 3), 1);
    EXPECT_EQ(valve_player(table, -1, 3), 0);
    EXPECT_EQ(valve_player(table, -1, 0), 0);
    int full[4] = {1, 2, 3, 4};
    EXPECT_EQ(valve_player(full, -1, 2), 2);
}

TEST(SteamRule, PhysicalValveDevicesGiveWayToSteamsVirtualPad) {
    struct Case {
        uint16_t vendor;
        const char* name;
        bool steam_virtual;
        bool dropped;
    };
    const Case cases[] = {
        {kValveVendor, "Steam Deck", true, true},
        {kValveVendor, "Steam Deck", false, false},
        {kValveVendor, "Steam Virtual Gamepad", true, false},
        {kValveVendor, "Steam Virtual Gamepad 2", true, false},
        {0x045E, "Xbox Controller", true, false},
        {kValveVendor, "steam virtual gamepad", true, true},  // the name is compared as Steam writes it
    };
    for (const Case& c : cases) EXPECT_EQ(steam_rule_drops(c.vendor, c.name, c.steam_virtual), c.dropped) << c.name;
}

TEST(PlayerDescription, PadKeyboardOrBoth) {
    char text[64];
    const KeyboardPlan auto_two = plan_players(kKeyboardAuto, 2, 0);
    EXPECT_EQ(describe_player(0, "Pad A", auto_two, text, sizeof text), kPlayerPad);
    EXPECT_STREQ(text, "Pad A");
    EXPECT_EQ(describe_player(2, nullptr, auto_two, text, sizeof text), kPlayerKeyboard);
    EXPECT_STREQ(text, "Keyboard and mouse");
    EXPECT_EQ(describe_player(3, nullptr, auto_two, text, sizeof text), kPlayerNobody);
    EXPECT_STREQ(text, "");

    const KeyboardPlan merged = plan_players(kKeyboardMerge, 1, 0);
    EXPECT_EQ(describe_player(0, "Pad A", merged, text, sizeof text), kPlayerPadAndKeyboard);
    EXPECT_STREQ(text, "Pad A + keyboard");
    EXPECT_EQ(describe_player(0, nullptr, merged, text, sizeof text), kPlayerKeyboard);

    const KeyboardPlan second = plan_players(4, 0, 0);  // mode "2", no pads
    EXPECT_EQ(describe_player(0, nullptr, second, text, sizeof text), kPlayerNobody);
    EXPECT_EQ(describe_player(1, nullptr, second, text, sizeof text), kPlayerKeyboard);

    char tiny[6];
    describe_player(0, "A long pad name", merged, tiny, sizeof tiny);
    EXPECT_STREQ(tiny, "A lon");
}

}  // namespace
