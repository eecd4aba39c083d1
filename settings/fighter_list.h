// fighter_list: the game's fighters (game/fighter.xml), for the Story-fights cheat.
#pragma once

#include <string>
#include <vector>

namespace app {

struct Fighter {
    int id = 0;
    std::string name;  // the display name: <dispname>, else <name>
};

inline constexpr size_t kMaxFighters = 512;

// The fighters of a fighter.xml text: every <fighter> block up to the first without an end tag
// whose <ID> is 1 to 3 digits and whose <name> does not begin with "CP ", named by its <dispname>
// (else its <name>; nameless blocks are skipped). At most 512, sorted by name in byte order.
std::vector<Fighter> parse_fighter_list(const std::string& xml);

// The fighters of game/fighter.xml (relative to the current folder, the game folder); an empty
// list when the file is missing or unreadable.
std::vector<Fighter> read_fighter_list();

}  // namespace app
