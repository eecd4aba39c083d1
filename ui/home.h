// home: the launcher's home screen (header, hero, home tasks, last game error, destinations) and
// the rules behind it: the game's last error. What blocks Play is the activity table's
// (ui/activity_table.h).
#pragma once

#include <filesystem>
#include <string>

namespace app {

//--------------------------------------------------------------------------------------------------
// [SECTION] Rules
//--------------------------------------------------------------------------------------------------

// The game's last error, read once from `file` (a regular file of at most 8192 bytes, trailing
// line breaks removed) and kept. Dismissing removes the file and forgets the text.
struct LastGameError {
    bool loaded = false;
    std::string text;
};
const std::string& read_last_game_error(LastGameError& state, const std::filesystem::path& file, bool dismiss);

// The same for the data folder's "last-error.txt", kept for the whole process.
const std::string& last_game_error(bool dismiss);

//--------------------------------------------------------------------------------------------------
// [SECTION] Drawing
//--------------------------------------------------------------------------------------------------

// Destination codes draw_home returns (0: none pressed).
enum HomeDestination {
    kHomeNone = 0,
    kHomeSettings = 1,
    kHomeControls = 2,
    kHomeMods = 3,
    kHomeHelp = 4,
    kHomeSongs = 5
};

// Below this height (times the UI scale) the header shortens the product name and the launcher
// screen keeps its vertical item spacing at most 8 (times the UI scale).
inline constexpr float kShortWindowHeight = 250.0f;

// The top of the launcher screen: product name, version, separator.
void draw_header(float width, float height);

// The home body; returns the destination pressed this frame. The button whose script id equals
// `return_focus` takes the keyboard focus.
int draw_home(const std::string& return_focus, float width, float height);

}  // namespace app
