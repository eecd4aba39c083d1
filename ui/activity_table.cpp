#include "ui/activity_table.h"

#include "app/app_update.h"
#include "app/self_install.h"
#include "mods/helper.h"
#include "mods/mod_journal.h"
#include "saves/save_import.h"
#include "setup/runner.h"
#include "setup/uninstall.h"
#include "steam/steam.h"

namespace app {

namespace {

// Rows whose texts block Play come first, in the order the home screen tells the reasons: an
// interrupted mod installation, then a finishing save import, then a running mod operation (which
// also keeps the window open: the helper may be moving pack folders). The other rows that keep the
// window open follow; a close request asks each busy one to stop.
const Activity kActivities[] = {
    {"mod recovery", mod_recovery_busy, nullptr,
     "Play is unavailable until an interrupted mod installation is recovered. Open Mods to fix it.", false},
    {"save import", save_import_busy, nullptr, "Finishing save import. Play will be available when it finishes.",
     false},
    {"mod operation", mod_operation_busy, mod_operation_request_cancel,
     "Finishing a mod operation. Play will be available when it finishes.", true},
    {"setup run", setup_busy, setup_request_cancel, "", true},
    {"app update", app_update_busy, app_update_request_cancel, "", true},
    {"self-install", self_install_busy, nullptr, "", true},
    {"Steam run", steam_busy, nullptr, "", true},
    {"uninstall", uninstall_busy, nullptr, "", true},
};

}  // namespace

std::span<const Activity> activities() { return kActivities; }

const char* play_blocked() { return play_blocked_by(activities()); }

std::string make_way_for_uninstall() {
    if (setup_busy()) return "Wait until setup has finished, then uninstall.";
    if (mod_operation_busy()) return "Wait until the mod operation has finished, then uninstall.";
    if (save_import_busy()) return "Wait until the save import has finished, then uninstall.";
    const SteamState& steam = steam_state();
    if (steam.pid != 0 && steam.current_operation != "status")
        return "Wait until Steam's library has been changed, then uninstall.";
    mod_background_check_request_cancel();
    return {};
}

}  // namespace app
