/*
 * Keeps a bounded set of timestamped play logs. start_play_logs first prunes the old "play-*.log"
 * files, then redirects output under a new base name built from the current local time.
 */
#include "app/play_logs.h"

#include <algorithm>
#include <vector>

#include "app/process.h"

namespace app {

namespace fs = std::filesystem;

void prune_play_logs(const fs::path& dir, size_t keep) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        // Nine characters is "play-" plus ".log", the shortest matching name.
        if (name.size() >= 9 && name.compare(0, 5, "play-") == 0 && name.compare(name.size() - 4, 4, ".log") == 0)
            names.push_back(name);
    }
    if (names.size() <= keep) return;
    // The zero-padded, fixed-width stamps sort by name in time order, so the oldest come first.
    std::sort(names.begin(), names.end());
    // Removes the first size − keep names; for example, 12 logs with keep 9 removes indices 0 to
    // 2.
    for (size_t i = 0; i + keep < names.size(); ++i) {
        fs::remove(dir / names[i], ec);
        fs::remove(dir / (names[i] + ".err"), ec);
    }
}

std::string play_log_base_name(std::time_t when) {
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, "play-%Y%m%d-%H%M%S", &local);
    return buffer;
}

void start_play_logs(const fs::path& dir) {
    // Pruning happens before the new pair is started.
    prune_play_logs(dir, 9);
    redirect_output_to_log(dir / play_log_base_name(std::time(nullptr)));
}

}  // namespace app
