// page_rules: what the Mods pages show, decided apart from drawing. The installed table's texts,
// the catalogue blocks, the Fighters tab's texts and the dropped-file slot that the window and
// the file dialog fill.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "mods/helper_files.h"
#include "mods/pack_list.h"

namespace app {

//--------------------------------------------------------------------------------------------------
// [SECTION] Installed table
//--------------------------------------------------------------------------------------------------

enum class ModsTab { textures, languages, fighters };

// Whether a group gets a row on the tab: generated, or its first member is installed; never a
// fighter pack; a language pack exactly on the Languages tab.
bool installed_row_shown(const PackList& list, size_t group, ModsTab tab);

// The installed mod whose folder is the group's first member, or null.
const InstalledMod* group_record(const PackList& list, size_t group, const std::vector<InstalledMod>& installed);

// "Needs attention", "Installed - off", "On next launch", "Partly enabled" or "Globally off".
const char* installed_status_text(const PackList& list, size_t group, bool textures_enabled);

// The dimmed line under the name: where the mod comes from.
const char* installed_source_text(const PackList& list, size_t group, bool has_record);

// The name shown in the "Mod" column.
std::string installed_row_name(const PackList& list, size_t group, const InstalledMod* record);

// "%zu component%s" of a generated group.
std::string component_count_text(size_t count);

//--------------------------------------------------------------------------------------------------
// [SECTION] Status line per tab
//--------------------------------------------------------------------------------------------------

// Each tab keeps the result of the last run it started until the user starts another there; a
// run that no tab started (the page's first "status", a recovery) reaches every tab.
struct TabResult {
    std::string text;
    bool failed = false;
};

struct TabResults {
    TabResult tabs[3];
    unsigned seen_runs = 0;  // the helper's count of ended runs already taken
};

// Takes the result of a run that ended since the last call (`finished_runs` moved on) into the tab
// that started it (`origin`, a ModsTab, or -1 for every tab).
void take_run_result(TabResults& results, unsigned finished_runs, int origin, const std::string& status, bool failed);

// A start refused with a reason (the status line changed): the tab that asked keeps the reason.
void note_refused_start(TabResults& results, ModsTab tab, const std::string& reason);

// What the tab shows: the live status line while a run it started (or a run no tab started) goes
// on, else its own last result.
TabResult tab_status(const TabResults& results, ModsTab tab, bool busy, int origin, const std::string& live);

//--------------------------------------------------------------------------------------------------
// [SECTION] Catalogue
//--------------------------------------------------------------------------------------------------

// Whether a catalogue category belongs to the tab (textures: neither "fighters" nor "language").
bool catalogue_in_tab(const std::string& category, ModsTab tab);

// "Available: %s / %.1f MB", or the no-compatible-version text when nothing is offered.
std::string catalogue_available_text(const CatalogueEntry& entry);

// The action: "Update" for an installed entry (operation "install"), else "Install and enable".
const char* catalogue_action_label(const CatalogueEntry& entry);
const char* catalogue_action_operation(const CatalogueEntry& entry);
bool catalogue_action_disabled(const CatalogueEntry& entry, bool helper_busy);

//--------------------------------------------------------------------------------------------------
// [SECTION] Fighters tab
//--------------------------------------------------------------------------------------------------

// "%s  |  %u fighter%s".
std::string fighter_pack_line(const std::string& version, unsigned fighters);

// The file name of a path: the text after the last '/' or '\'.
std::string zip_file_name(const std::string& path);

// "%d%%   %d:%02d" with a known fraction, "%d:%02d" without.
std::string fighter_progress_label(double fraction, long elapsed_seconds);

inline constexpr size_t kFighterZipPathSize = 2048;  // the ZIP path buffer, terminator included

// The slot through which a dropped file and the file dialog hand a path to the UI thread.
void offer_fighter_zip_path(const std::string& path);  // any thread
// Takes a waiting path (UI thread). False when none waits or it was too long (2048 bytes or more).
bool take_fighter_zip_path(std::string& path);

}  // namespace app
