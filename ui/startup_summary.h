// startup_summary: which settings that the game reads only when it starts were changed since the
// launcher window opened ("Applies on Play: Aspect ratio, Render resolution").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace app {

struct SnapshotRow {
    std::string section;
    std::string key;
    std::string value;  // stored value in text form
};

// The stored value of every next-start entry, and of display.aspect, in table order.
std::vector<SnapshotRow> take_startup_snapshot();

// Takes the snapshot again when the settings were opened anew since it was taken (`taken_at`, a
// settings_open_count()): values that came with another file are no change the user made.
void refresh_startup_snapshot(std::vector<SnapshotRow>& snapshot, uint64_t& taken_at);

// The labels of the snapshot rows whose stored value differs now, joined with ", " in snapshot
// order; empty when none does. A change of display.aspect between "4:3" and "stretch" does not
// count: only a change to or from a widescreen shape does.
std::string startup_changes(const std::vector<SnapshotRow>& snapshot);

}  // namespace app
