/*
 * Records the stored values of the settings that take effect only when the game next starts, plus
 * display.aspect, and later lists the labels of those whose value has changed.
 * take_startup_snapshot walks the catalogue in table order and keeps each value in text form.
 * refresh_startup_snapshot retakes it only when settings_open_count() has moved on.
 * startup_changes looks each row up again by section and key, and compares the text now stored
 * with the text recorded.
 */
#include "ui/startup_summary.h"

#include <cstring>

#include "settings/catalogue.h"
#include "settings/launcher_settings.h"
#include "settings/store.h"

namespace app {

namespace {

bool is_aspect(const std::string& section, const std::string& key) { return section == "display" && key == "aspect"; }

// Formats the entry's atomic stored value through a buffer on the stack, so two values compare
// equal exactly when their text forms match.
std::string stored_text(const SettingEntry* entry) {
    char buffer[kSettingTextSize];
    return settings_format_value(entry, entry->stored_value.load(), buffer, sizeof buffer);
}

// 4:3 and stretch both keep the console's picture shape for the game's start-up.
bool is_narrow_aspect(const std::string& choice) { return choice == "4:3" || choice == "stretch"; }

}  // namespace

std::vector<SnapshotRow> take_startup_snapshot() {
    std::vector<SnapshotRow> rows;
    for (int i = 0; i < settings_count(); ++i) {
        const SettingEntry* entry = settings_entry_at(i);
        // display.aspect is kept even when it is not next-start, so that startup_changes can apply
        // its 4:3/stretch exception.
        if (!entry->next_start && !is_aspect(entry->section, entry->key)) continue;
        rows.push_back(SnapshotRow{entry->section, entry->key, stored_text(entry)});
    }
    return rows;
}

void refresh_startup_snapshot(std::vector<SnapshotRow>& snapshot, uint64_t& taken_at) {
    // For example, with taken_at 3 and an open count of 3 the snapshot stays; a count of 4 retakes
    // it and records 4.
    if (taken_at == settings_open_count()) return;
    snapshot = take_startup_snapshot();
    taken_at = settings_open_count();
}

std::string startup_changes(const std::vector<SnapshotRow>& snapshot) {
    std::string labels;
    for (const auto& row : snapshot) {
        const SettingEntry* entry = settings_find(row.section.c_str(), row.key.c_str());
        // A row whose entry can no longer be found is skipped, not reported.
        if (!entry) continue;
        const std::string now = stored_text(entry);
        if (now == row.value) continue;
        // For example, "4:3" then "stretch" is skipped, while "4:3" then any other choice is
        // listed.
        if (is_aspect(row.section, row.key) && is_narrow_aspect(row.value) && is_narrow_aspect(now)) continue;
        if (!labels.empty()) labels += ", ";
        labels += setting_label(row.section.c_str(), row.key.c_str());
    }
    return labels;
}

}  // namespace app
