// entry: the values the entry point settles during start-up and keeps for the whole run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace app {

namespace fs = std::filesystem;

inline constexpr const char* app_version = TARVO_APP_VERSION;

// The setup wizard's starting values.
struct SetupChoices {
    std::string dump;
    std::string install;
    std::string data;
};

struct EntryState {
    std::vector<std::string> kept_arguments;   // every argument but a --resume-setup group
    std::vector<std::string> restart_command;  // program path first; empty unless a restart is due
    fs::path setup_payload_dir;                // empty when this copy has none
    std::string setup_files_version;           // "version" of the payload's manifest.json
    std::string setup_files_commit;            // "source_commit" of the payload's manifest.json
    bool just_updated = false;                 // --updated
    SetupChoices setup_choices;
};

EntryState& entry_state();

// Writes "[APP] message" to standard error, shows a warning box titled "Tarvo Recompiled" unless
// RECOMP_APP_NO_DIALOG is set, and ends the process with status 1.
[[noreturn]] void fatal_error(const std::string& message);

}  // namespace app
