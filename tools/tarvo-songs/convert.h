// tarvo-songs convert [--interactive] GAME_DIR SOURCE OUTPUT_DIR
// Converts one music file into the game's music on the template song from the dump at GAME_DIR.
#pragma once

// `argv` holds the arguments after the word "convert". Returns 0 when the song was converted,
// 1 with the reason on standard error when it was not, 2 when the command line is wrong.
int songs_tool_convert(int argc, char** argv);
