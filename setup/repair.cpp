/*
 * Turns the installed game's state, compared with this app's setup files, into version labels and
 * an operation name, and starts update, repair or rebuild through the runner.
 * same_version_other_build decides both whether the operation is "rebuild" or "update" and whether
 * a label carries a build commit. Every start passes the installation's own install and data
 * folders, an empty dump and the wizard's HD choice. Failures reach the pages only through
 * setup_error.
 */
#include "setup/repair.h"

#include "app/entry.h"
#include "app/records.h"
#include "app/versions.h"
#include "setup/runner.h"
#include "setup/wizard.h"

namespace app {

// Both parts must hold: a game that is not installed never needs an update, however new the setup
// files are.
bool game_update_needed() { return install_state().installed && update_available(install_state()); }

std::string update_target_label() {
    const EntryState& entry = entry_state();
    bool builds = same_version_other_build(install_state());
    // The commit is passed only for a same-version rebuild; otherwise an empty commit gives the
    // bare version, for example the label of 1.2 alone rather than 1.2 with a build.
    return version_label(entry.setup_files_version, builds ? entry.setup_files_commit : "");
}

std::string installed_label() {
    const InstallState& state = install_state();
    bool builds = same_version_other_build(state);
    return version_label(state.version, builds ? state.source_commit : "");
}

std::string game_update_operation() { return same_version_other_build(install_state()) ? "rebuild" : "update"; }

bool start_game_update() {
    // Cleared first so an older notice does not outlive this attempt; start_setup_operation writes
    // a new one if the start fails.
    setup_session().setup_error.clear();
    const InstallState& state = install_state();
    return start_setup_operation(game_update_operation(), "Updating to " + update_target_label(),
                                 state.install.string(), state.data.string(), "", setup_wizard().hd_textures);
}

bool start_repair_operation(bool rebuild) {
    const InstallState& state = install_state();
    return start_setup_operation(rebuild ? "rebuild" : "repair", rebuild ? "Rebuilding" : "Repairing",
                                 state.install.string(), state.data.string(), "", setup_wizard().hd_textures);
}

// Only sets the flag and the notice; the next repair or update start reads hd_textures from the
// wizard.
void select_hd_generation() {
    setup_wizard().hd_textures = true;
    SetupSession& session = setup_session();
    session.setup_error =
        "Upscaled Original Textures are selected. Repair game will generate any missing upscaled textures and keep "
        "your saves/settings. Allow 15 GiB extra working space.";
}

}  // namespace app
