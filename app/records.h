// records: the installation's state (installed.json) and the small records the launcher writes
// (install.json, app-location.txt), plus the payload's manifest.json.
#pragma once

#include <filesystem>
#include <string>

namespace app {

namespace fs = std::filesystem;

// The one record of the installation.
struct InstallState {
    fs::path install;           // the installation folder
    fs::path data;              // "data" of installed.json
    fs::path source;            // "source": the game folder, the game's working directory
    fs::path executable;        // "executable": the built game's program
    std::string version;        // "version"
    std::string source_commit;  // "source_commit"
    bool installed = false;     // true only after load_install_state found a usable installation
    std::string problem;        // why the installation is not usable, or empty
};

InstallState& install_state();  // the process-wide instance

// Reads installed.json, checks the installation, sets TARVO_DATA/TARVO_INSTALL_DIR, opens the
// settings. False when nothing usable is installed (`problem` says why, or is empty).
bool load_install_state();

// The installation folder: --install, TARVO_INSTALL_DIR, the program's folder or one of its five
// nearest parents holding installed.json (not searched from an AppImage), the folder remembered in
// install.json, the default; a relative folder is made absolute from the current working folder.
fs::path find_install_folder(const std::string& from_command_line);

// The program's `folder`, or one of its five nearest parents, that holds installed.json; empty when
// none does. A parent lies outside the app's own tree and counts only when trusted_candidate. From
// an AppImage (`app_image`) nothing is searched: its folder is the image's mount in the shared
// temporary folder, and its installation comes from the user's own records.
fs::path installation_beside(const fs::path& folder, bool app_image);

// The settings file for a data folder: RECOMP_SETTINGS ("none" in any case: no file, ""), else
// data/settings.ini.
std::string settings_file_for(const fs::path& data);

std::string installed_version(const fs::path& folder);  // "version" of folder/installed.json
void remember_install_folder(const fs::path& folder);   // writes or removes install.json
void forget_install_folder();                           // removes install.json
fs::path remembered_install_folder();                   // "install" of install.json, or empty
void record_app_location();                             // writes app-location.txt when it changed

// The string `name` of the payload's manifest.json; empty without a payload, file or key.
std::string payload_manifest_value(const std::string& name);

}  // namespace app
