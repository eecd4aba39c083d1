// tarvo-songs convert [--interactive] GAME_DIR SOURCE OUTPUT_DIR
// Converts one music file into the game's music on the template song from the dump at GAME_DIR.
#pragma once

// `argv` holds the arguments after the word "convert". Returns 0 when the song was converted, or 1
// with the reason (or the usage) on standard error.
int songs_tool_convert(int argc, char** argv);
