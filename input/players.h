// players: which device and which keyboard is which player. The keyboard player and the player
// count, the next free player for a device, the Steam rule, the Valve re-ordering and the players'
// descriptions, as plain functions of the tables they decide over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "input/config.h"

namespace app {

// Where the keyboard plays and how many players the hub serves.
struct KeyboardPlan {
    int keyboard_player = -1;  // player index of the keyboard's own player, or -1
    bool merged = false;       // the keyboard is merged into player 1
    int player_count = 1;      // 1-4
};

// The plan for `pads_found` pads (counted up to four) with keyboard `mode` and `configured` players.
KeyboardPlan plan_players(int mode, int pads_found, int configured);

// The first player 0-3 that is not the keyboard's and has no device (`player_device[p]` < 0), or -1.
int free_player(const int player_device[kMaxPlayers], int keyboard_player);

// The player a Valve device at `current` moves to: the lowest free player below it that is not the
// keyboard's, or `current` when there is none.
int valve_player(const int player_device[kMaxPlayers], int keyboard_player, int current);

inline constexpr uint16_t kValveVendor = 0x28DE;

// True when the name begins with "Steam Virtual Gamepad" (the pad Steam Input creates).
bool is_steam_virtual_pad(std::string_view name);

// The Steam rule: a Valve device that is not Steam's virtual gamepad is dropped while any connected
// gamepad is Steam's virtual gamepad (which stands for it).
bool steam_rule_drops(uint16_t vendor, std::string_view name, bool steam_virtual_connected);

// What player_description reports: 0 nobody, 1 a pad, 2 the keyboard and mouse alone, 3 both.
enum PlayerKind : int { kPlayerNobody = 0, kPlayerPad = 1, kPlayerKeyboard = 2, kPlayerPadAndKeyboard = 3 };

// The kind of `player` and its text in `buffer` (the pad's name, "Keyboard and mouse" or
// "%s + keyboard"; empty for nobody).
int describe_player(int player, const char* pad_name, const KeyboardPlan& plan, char* buffer, size_t size);

}  // namespace app
