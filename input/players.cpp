/*
 * Decides over the hub's player tables without changing them. plan_players fixes where the
 * keyboard plays and how many players exist; free_player and valve_player pick a slot from which
 * players hold a device and which one is the keyboard's. steam_rule_drops filters Valve devices,
 * and describe_player gives a player's kind and text.
 */
#include "input/players.h"

#include <algorithm>
#include <cstdio>

namespace app {

KeyboardPlan plan_players(int mode, int pads_found, int configured) {
    KeyboardPlan plan;
    const int pads = std::clamp(pads_found, 0, kMaxPlayers);
    if (mode == kKeyboardMerge) {
        plan.merged = true;
    } else if (mode == kKeyboardAuto) {
        if (pads < kMaxPlayers)
            plan.keyboard_player = pads;
        else
            plan.merged = true;
    } else if (mode >= kKeyboardPlayer1 && mode < kKeyboardPlayer1 + kMaxPlayers) {
        plan.keyboard_player = mode - kKeyboardPlayer1;
    }
    // Example: automatic mode with 2 pads puts the keyboard on index 2 and needs 3 players; player
    // 4 with 1 pad needs 4. Merged or unknown modes count only the pads. configured can raise the
    // count, which is clamped to 1-4.
    const int needed = plan.keyboard_player >= 0 ? std::max(pads + 1, plan.keyboard_player + 1) : pads;
    plan.player_count = std::clamp(std::max(needed, configured), 1, kMaxPlayers);
    return plan;
}

int free_player(const int player_device[kMaxPlayers], int keyboard_player) {
    for (int p = 0; p < kMaxPlayers; ++p)
        if (p != keyboard_player && player_device[p] < 0) return p;
    return -1;
}

// Scans only below current, so a device never moves to a higher player.
int valve_player(const int player_device[kMaxPlayers], int keyboard_player, int current) {
    for (int p = 0; p < current && p < kMaxPlayers; ++p)
        if (p != keyboard_player && player_device[p] < 0) return p;
    return current;
}

bool is_steam_virtual_pad(std::string_view name) { return name.starts_with("Steam Virtual Gamepad"); }

bool steam_rule_drops(uint16_t vendor, std::string_view name, bool steam_virtual_connected) {
    return vendor == kValveVendor && !is_steam_virtual_pad(name) && steam_virtual_connected;
}

int describe_player(int player, const char* pad_name, const KeyboardPlan& plan, char* buffer, size_t size) {
    // When merged, player 0 counts as the keyboard's even though keyboard_player is -1; a pad name
    // then decides between the pad kinds.
    const bool keyboard = player == plan.keyboard_player || (plan.merged && player == 0);
    int kind = kPlayerNobody;
    if (pad_name)
        kind = keyboard ? kPlayerPadAndKeyboard : kPlayerPad;
    else if (keyboard)
        kind = kPlayerKeyboard;
    if (!buffer || size == 0) return kind;
    switch (kind) {
    case kPlayerPad: std::snprintf(buffer, size, "%s", pad_name); break;
    case kPlayerKeyboard: std::snprintf(buffer, size, "%s", "Keyboard and mouse"); break;
    case kPlayerPadAndKeyboard: std::snprintf(buffer, size, "%s + keyboard", pad_name); break;
    default: buffer[0] = '\0';
    }
    return kind;
}

}  // namespace app
