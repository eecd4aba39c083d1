// pack_list: the launcher's list of texture and language packs. It follows the settings
// textures.packs (active texture packs, lowest priority first), language.pack (the one language
// pack) and the folders in the mods folder; it lets the user switch packs, reorder the active ones
// and saves the choice back. Everything runs on the UI thread and needs no window: the Mods pages
// and the home screen only draw what these functions return.
//
// Typical frame:   refresh_pack_list();   then read pack_list() and call the operations below.
// Home screen:     texture_mods_summary() gives the "Texture mods: ..." line, list refreshed.
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "mods/manifests.h"

namespace app {

namespace fs = std::filesystem;

// Notices of the Mods page.
inline constexpr const char* pack_notice_saved =
    "Selections saved for next launch. Higher priority overrides lower priority.";
inline constexpr const char* pack_notice_save_failed = "Could not save mod selections. Retry save below.";
inline constexpr const char* pack_notice_too_long = "Pack list is too long; change was not saved.";
inline constexpr const char* packs_locked_notice = "Pack selection is set for this run by RECOMP_TEXTURE_PACKS.";
inline constexpr const char* language_locked_notice = "The language is set for this run by RECOMP_LANGUAGE_PACK.";
inline constexpr const char* master_locked_notice =
    "Texture mod activation is locked by a launch environment override.";

// The process-wide pack list and what is derived from it.
struct PackList {
    std::vector<PackEntry> entries;
    std::vector<PackGroup> groups;
    std::map<std::string, std::string> override_notes;  // folder -> note; only non-empty notes
    std::string notice;                                 // the Mods page notice; empty for none

    // What the list was built from. `built` false forces the next refresh to rebuild.
    bool built = false;
    std::string built_packs;
    std::string built_language;
    std::string built_mods;
};

PackList& pack_list();

// Enabled, not a language pack, not a fighter pack: a texture pack the game will load.
bool pack_active(const PackEntry& entry);

//--------------------------------------------------------------------------------------------------
// [SECTION] Building
//--------------------------------------------------------------------------------------------------

// The items of a `packs` value: split at ';', trimmed, empty ones dropped, each at the place of
// its last occurrence.
std::vector<std::string> split_pack_selection(std::string_view packs);

// Builds the entries from the two setting values and the mods folder, and examines each.
std::vector<PackEntry> build_pack_entries(std::string_view packs, std::string_view language_pack, const fs::path& mods);

// Per active pack without a problem, which later packs hide how many of its textures:
// "N texture(s) overridden by FOLDER", joined by "; ", in byte order of FOLDER.
std::map<std::string, std::string> compute_override_notes(const fs::path& mods, const std::vector<PackEntry>& entries);

// The note of `folder`, empty when none of its textures is hidden.
const std::string& override_note(const PackList& list, const std::string& folder);

// Rebuilds the process-wide list when the settings or the mods folder changed since the last
// build, or a rebuild was forced. Opens no file otherwise. True when it rebuilt.
bool refresh_pack_list();

// The next refresh rebuilds ("Refresh local mods", after a mod-helper result).
void force_pack_list_rebuild();

//--------------------------------------------------------------------------------------------------
// [SECTION] Selection
//--------------------------------------------------------------------------------------------------

// The group's checkbox: switches every member, keeps one language at most, turns the master
// switch on for texture packs, and saves.
void set_pack_group_enabled(size_t group, bool on);

// The checkbox of an unavailable saved selection: switches that entry only, and saves.
void set_pack_entry_enabled(size_t entry, bool on);

// Writes the selection to the settings and settings.ini and sets the page notice. False when
// the selection was refused as too long or the file could not be written.
bool save_pack_selection();

//--------------------------------------------------------------------------------------------------
// [SECTION] Load Order
//--------------------------------------------------------------------------------------------------

struct LoadOrderRow {
    std::string key;
    std::string title;
    std::vector<size_t> members;  // indices into the entries, in list order
    bool generated = false;
    std::string priority;  // "3" or "2 - 1"
};

// The rows of the Load Order table, highest priority first.
std::vector<LoadOrderRow> load_order_rows(const std::vector<PackEntry>& entries, const std::vector<PackGroup>& groups);

// Reorders the active entries of `entries` by swapping rows `row` and `row + step` (step -1 is
// "Higher", +1 "Lower"); inactive entries keep their places. False when there is no such row.
bool reorder_pack_entries(std::vector<PackEntry>& entries, const std::vector<PackGroup>& groups, size_t row, int step);

// "Higher" (step -1) or "Lower" (+1) on a Load Order row of the process-wide list: reorders,
// saves and rebuilds.
void move_load_order_row(size_t row, int step);

//--------------------------------------------------------------------------------------------------
// [SECTION] Summary and locks
//--------------------------------------------------------------------------------------------------

// The home screen's quick-graphics line "Texture mods: ...". Brings the list up to date first.
std::string texture_mods_summary();

// The same line for given entries and master switch (textures.enabled).
std::string texture_mods_summary(const std::vector<PackEntry>& entries, bool textures_enabled);

// Whether texture mods are on for the next launch: textures.enabled, unless RECOMP_TEXTURE_PACKS
// sets the pack list for this run (then: whether that list names a pack).
bool textures_effectively_on();

// Which of the three settings are set by the environment for this run.
struct PackLocks {
    bool packs = false;     // textures.packs (RECOMP_TEXTURE_PACKS)
    bool language = false;  // language.pack (RECOMP_LANGUAGE_PACK)
    bool master = false;    // textures.enabled
};

PackLocks pack_locks();

// Whether a group's checkbox is disabled: its setting is locked, a mod-helper operation runs, or
// no member is enabled while some member has a problem (a broken pack can only be switched off).
bool pack_group_checkbox_disabled(const PackList& list, size_t group, const PackLocks& locks, bool helper_running);

// Whether the checkbox of an unavailable saved selection is disabled.
bool pack_entry_checkbox_disabled(const PackEntry& entry, const PackLocks& locks, bool helper_running);

}  // namespace app
