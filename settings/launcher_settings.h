// launcher_settings: the launcher's side of the settings store. Builds the catalogue into the
// launcher's table, opens settings.ini (or no file), and saves after each change.
#pragma once

#include <cstdint>
#include <string>

namespace app {

// Opens the store on `path` (empty: defaults and environment overrides only, no file touched).
void open_settings(const std::string& path);

// How many times the store was opened in this process: a new count means every stored value may
// have changed without the user (the end of a setup run, another installation chosen).
uint64_t settings_open_count();

// The file the store was opened on; empty when there is none.
const std::string& settings_path();

// Saves to the open file. 0 on success or with no file; 1 (after logging) when the write failed,
// or when the file exists but could not be read: it is never written over then, and the changes
// stay in memory until it can be read. Before that, each save looks again: a file that has gone
// is written anew, one that can now be read is loaded (its values replace the unsaved ones).
int save_settings();

// Why saving is held back: "settings.ini could not be read (<reason>); changes are not saved
// until it can be." while the open file exists but could not be read; empty otherwise.
const std::string& settings_save_problem();

}  // namespace app
