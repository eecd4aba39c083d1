/*
 * Decides, without drawing anything, what the Mods pages show: whether a pack group gets a row in
 * the installed table and that row's name, source and status texts, how helper run results are
 * kept per tab, which catalogue entries belong on which tab and what their action does, and the
 * Fighters tab's labels. The installed-table helpers reach a group through its first member, so a
 * group index out of range, an empty group, or a first-member index past the entry list gives the
 * empty or false answer. The run-result helpers share a TabResults value that the caller keeps
 * across frames. A static slot guarded by a mutex carries one file path from any thread to the UI
 * thread.
 */
#include "mods/page_rules.h"

#include <algorithm>
#include <cstdio>

namespace app {

//--------------------------------------------------------------------------------------------------
// [SECTION] Installed table
//--------------------------------------------------------------------------------------------------

namespace {

// Checks both the group index and the stored member index, so callers can pass any group number;
// every installed-table rule is decided from this one entry.
const PackEntry* first_member(const PackList& list, size_t group) {
    if (group >= list.groups.size() || list.groups[group].members.empty()) return nullptr;
    const size_t m = list.groups[group].members.front();
    return m < list.entries.size() ? &list.entries[m] : nullptr;
}

}  // namespace

// A non-generated group whose first member is pack_not_installed gets no row, while a generated
// group is shown despite that problem. The last test is an equality, so on any tab other than
// Languages every non-language group passes.
bool installed_row_shown(const PackList& list, size_t group, ModsTab tab) {
    const PackEntry* first = first_member(list, group);
    if (!first) return false;
    if (!list.groups[group].generated && first->problem == pack_not_installed) return false;
    if (first->fighter) return false;
    return first->language == (tab == ModsTab::languages);
}

// Linear search on the first member's folder; if folders repeat, the first match wins. The pointer
// points into `installed` and stays valid only while that vector is unchanged.
const InstalledMod* group_record(const PackList& list, size_t group, const std::vector<InstalledMod>& installed) {
    const PackEntry* first = first_member(list, group);
    if (!first) return nullptr;
    for (const InstalledMod& mod : installed)
        if (mod.folder == first->folder) return &mod;
    return nullptr;
}

// Precedence: a problem on any member beats everything, then no member on, then textures globally
// off (never applied to language packs), then all on versus some on. Example: 3 members, 2
// enabled, no problems, textures on gives "Partly enabled".
const char* installed_status_text(const PackList& list, size_t group, bool textures_enabled) {
    const PackEntry* first = first_member(list, group);
    if (!first) return "";
    size_t on = 0;
    bool problem = false;
    const std::vector<size_t>& members = list.groups[group].members;
    for (size_t m : members) {
        on += list.entries[m].enabled ? 1 : 0;
        problem = problem || !list.entries[m].problem.empty();
    }
    if (problem) return "Needs attention";
    if (on == 0) return "Installed - off";
    if (!first->language && !textures_enabled) return "Globally off";
    return on == members.size() ? "On next launch" : "Partly enabled";
}

// Language wins over generated, and the record decides the rest; unlike the other helpers, an
// unknown group still gets "Project catalogue" or "Local mod".
const char* installed_source_text(const PackList& list, size_t group, bool has_record) {
    const PackEntry* first = first_member(list, group);
    if (first && first->language) return has_record ? "Language mod (project catalogue)" : "Language mod (local)";
    if (group < list.groups.size() && list.groups[group].generated) return "Built-in / generated locally";
    return has_record ? "Project catalogue" : "Local mod";
}

// Generated groups always use their title; otherwise a non-empty record name comes first, then a
// language pack's own name, then the title.
std::string installed_row_name(const PackList& list, size_t group, const InstalledMod* record) {
    if (group >= list.groups.size()) return {};
    const PackGroup& g = list.groups[group];
    if (g.generated) return g.title;
    if (record && !record->name.empty()) return record->name;
    const PackEntry* first = first_member(list, group);
    if (first && first->language && !first->name.empty()) return first->name;
    return g.title;
}

// Example: 1 gives "1 component" and 0 gives "0 components".
std::string component_count_text(size_t count) {
    return std::to_string(count) + " component" + (count == 1 ? "" : "s");
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Status line per tab
//--------------------------------------------------------------------------------------------------

void take_run_result(TabResults& results, unsigned finished_runs, int origin, const std::string& status, bool failed) {
    // The count is only compared for change, so calling this every frame with the same count does
    // nothing, and a counter that wraps still counts as moved on.
    if (finished_runs == results.seen_runs) return;
    results.seen_runs = finished_runs;
    // A negative origin overwrites all three tabs and 0 to 2 overwrites just that tab; any larger
    // origin overwrites none, but the count is still recorded.
    for (int t = 0; t < 3; ++t)
        if (origin < 0 || origin == t) results.tabs[t] = TabResult{status, failed};
}

void note_refused_start(TabResults& results, ModsTab tab, const std::string& reason) {
    // Marked failed, and seen_runs is left alone, so the next ended run that reaches this tab
    // replaces the reason.
    results.tabs[int(tab)] = TabResult{reason, true};
}

TabResult tab_status(const TabResults& results, ModsTab tab, bool busy, int origin, const std::string& live) {
    // While busy, the live status stands in for the stored result, never marked failed, on the tab
    // that started the run or on every tab when origin is negative.
    if (busy && (origin < 0 || origin == int(tab))) return TabResult{live, false};
    return results.tabs[int(tab)];
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Catalogue
//--------------------------------------------------------------------------------------------------

bool catalogue_in_tab(const std::string& category, ModsTab tab) {
    // Textures is the catch-all: any other category, an empty one included, lands there.
    switch (tab) {
    case ModsTab::fighters: return category == "fighters";
    case ModsTab::languages: return category == "language";
    case ModsTab::textures: return category != "fighters" && category != "language";
    }
    // Reached only for a value outside the enum.
    return false;
}

std::string catalogue_available_text(const CatalogueEntry& entry) {
    // An empty latest version means nothing is offered; the byte size is then ignored.
    if (entry.latest.empty()) return "No compatible version for this runtime and selected channel.";
    char size[64];
    // Decimal megabytes with one decimal place: 2500000 bytes gives " / 2.5 MB".
    std::snprintf(size, sizeof size, " / %.1f MB", double(entry.bytes) / 1000000.0);
    return "Available: " + entry.latest + size;
}

// Uses the same test as catalogue_action_operation, so the button text always matches the
// operation it starts.
const char* catalogue_action_label(const CatalogueEntry& entry) {
    return entry.installed.empty() ? "Install and enable" : "Update";
}

const char* catalogue_action_operation(const CatalogueEntry& entry) {
    return entry.installed.empty() ? "install-enable" : "install";
}

// When idle, a compatible entry that is not installed is always clickable; an installed one is
// clickable only when an update is offered.
bool catalogue_action_disabled(const CatalogueEntry& entry, bool helper_busy) {
    return helper_busy || !entry.compatible || (!entry.installed.empty() && !entry.update);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Fighters tab
//--------------------------------------------------------------------------------------------------

std::string fighter_pack_line(const std::string& version, unsigned fighters) {
    // Example: ("1.2", 1) gives "1.2  |  1 fighter".
    return version + "  |  " + std::to_string(fighters) + " fighter" + (fighters == 1 ? "" : "s");
}

std::string zip_file_name(const std::string& path) {
    // Both separators are searched, so Windows and POSIX paths work; a path ending in a separator
    // gives an empty name.
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Negative elapsed time is clamped to 0 and fractions above 1 to 100%; a negative fraction means
// unknown progress. Example: (0.456, 125) gives "45%   2:05".
std::string fighter_progress_label(double fraction, long elapsed_seconds) {
    const long seconds = std::max(0L, elapsed_seconds);
    char label[64];
    if (fraction >= 0) {
        std::snprintf(label, sizeof label, "%d%%   %ld:%02ld", int(std::min(fraction, 1.0) * 100.0), seconds / 60,
                      seconds % 60);
    } else {
        std::snprintf(label, sizeof label, "%ld:%02ld", seconds / 60, seconds % 60);
    }
    return label;
}

namespace {

// Holds one pending path; a later offer overwrites one not yet taken, so only the newest survives.
struct ZipSlot {
    std::mutex mutex;
    std::string path;
    bool waiting = false;
};

// A function-local static, so its mutex is constructed on first use from whichever thread calls
// first.
ZipSlot& zip_slot() {
    static ZipSlot slot;
    return slot;
}

}  // namespace

void offer_fighter_zip_path(const std::string& path) {
    ZipSlot& slot = zip_slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    slot.path = path;
    slot.waiting = true;
}

// The waiting flag is cleared before the length check, so a path that is too long is dropped
// rather than offered again; the limit keeps room for the terminator in a kFighterZipPathSize
// buffer.
bool take_fighter_zip_path(std::string& path) {
    ZipSlot& slot = zip_slot();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (!slot.waiting) return false;
    slot.waiting = false;
    if (slot.path.size() >= kFighterZipPathSize) return false;
    path = slot.path;
    return true;
}

}  // namespace app
