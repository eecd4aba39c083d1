// play_logs: the launcher keeps the play logs of its last runs in the log folder. One pair of
// files (play-YYYYmmdd-HHMMSS.log and .log.err) covers a launcher run and the game run after it.
#pragma once

#include <ctime>
#include <filesystem>
#include <string>

namespace app {

// Removes the oldest "play-*.log" files (and their ".err" companions) until at most `keep` remain.
void prune_play_logs(const std::filesystem::path& dir, size_t keep);

// "play-%Y%m%d-%H%M%S" for the given local time.
std::string play_log_base_name(std::time_t when);

// Prunes to 9 logs, then, when standard error is not a terminal, sends standard output and error
// to a new pair of play logs in `dir`.
void start_play_logs(const std::filesystem::path& dir);

}  // namespace app
