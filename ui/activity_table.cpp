#include "ui/activity_table.h"

#include "app/app_update.h"
#include "app/self_install.h"
#include "mods/helper.h"
#include "mods/mod_journal.h"
#include "saves/save_import.h"
#include "setup/runner.h"
#include "setup/uninstall.h"
#include "songs/songs_page_state.h"
#include "steam/steam.h"

namespace app {

namespace {

// Rows whose texts block Play come first, in the order the home screen tells the reasons: an
// interrupted mod installation, then a finishing save import, then a running mod operation (which
// also keeps the window open: the helper may be moving pack folders). The other rows that keep the
// window open follow; a close request asks each busy one to stop. The frame loop polls every row
// before anything is drawn, so no row depends on a screen being shown or on another row's place.
const Activity kActivities[] = {
    {.name = "mod recovery",
     .busy = mod_recovery_busy,
     .request_cancel = nullptr,
     .play_blocked_text =
         "Play is unavailable until an interrupted mod installation is recovered. Open Mods to fix it.",
     .keeps_window_open = false,
     .start_due = mod_recovery_start_due,
     .start = start_mod_recovery},
    {.name = "save import",
     .busy = save_import_busy,
     .request_cancel = nullptr,
     .play_blocked_text = "Finishing save import. Play will be available when it finishes.",
     .keeps_window_open = false,
     .poll = poll_save_import},
    {.name = "mod operation",
     .busy = mod_operation_busy,
     .request_cancel = mod_operation_request_cancel,
     .play_blocked_text = "Finishing a mod operation. Play will be available when it finishes.",
     .keeps_window_open = true,
     .poll = mod_helper_poll},
    {.name = "setup run",
     .busy = setup_busy,
     .request_cancel = setup_request_cancel,
     .play_blocked_text = "",
     .keeps_window_open = true,
     .poll = poll_setup_operation,
     .start_due = setup_start_due,
     .start = start_due_setup},
    {.name = "app update",
     .busy = app_update_busy,
     .request_cancel = app_update_request_cancel,
     .play_blocked_text = "",
     .keeps_window_open = true,
     .poll = poll_app_download},
    // Part of the app update (whose row holds the window and cancels it): the downloaded app's
    // self-check, which must pass before the new app replaces this one.
    {.name = "app self-check",
     .busy = app_self_check_busy,
     .request_cancel = nullptr,
     .play_blocked_text = "",
     .keeps_window_open = false,
     .poll = poll_app_self_check},
    {.name = "self-install",
     .busy = self_install_busy,
     .request_cancel = nullptr,
     .play_blocked_text = "",
     .keeps_window_open = true,
     .poll = poll_self_install},
    {.name = "Steam run",
     .busy = steam_change_busy,
     .request_cancel = nullptr,
     .play_blocked_text = "",
     .keeps_window_open = true,
     .poll = poll_steam,
     .start_due = steam_status_start_due,
     .start = start_steam_status},
    {.name = "uninstall",
     .busy = uninstall_busy,
     .request_cancel = nullptr,
     .play_blocked_text = "",
     .keeps_window_open = true,
     .poll = settle_uninstall},
    {.name = "uninstall size",
     .busy = uninstall_measuring_busy,
     .request_cancel = nullptr,
     .play_blocked_text = "",
     .keeps_window_open = false,
     .poll = poll_uninstall_measuring},
    // Ended when the window closes instead of holding it open (their answers only feed the window).
    {.name = "update check",
     .busy = update_check_busy,
     .request_cancel = nullptr,
     .play_blocked_text = "",
     .keeps_window_open = false,
     .poll = poll_update_check,
     .start_due = update_check_start_due,
     .start = start_update_check},
    {.name = "Steam status",
     .busy = steam_status_busy,
     .request_cancel = nullptr,
     .play_blocked_text = "",
     .keeps_window_open = false},
    {.name = "mod update check",
     .busy = mod_background_check_busy,
     .request_cancel = mod_background_check_request_cancel,
     .play_blocked_text = "",
     .keeps_window_open = false,
     .start_due = mod_background_check_start_due,
     .start = start_mod_background_check},
    {.name = "song rescan",
     .busy = song_rescan_busy,
     .request_cancel = nullptr,
     .play_blocked_text = "",
     .keeps_window_open = false,
     .poll = poll_song_rescan},
};

}  // namespace

std::span<const Activity> activities() { return kActivities; }

const char* play_blocked() { return play_blocked_by(activities()); }

std::string make_way_for_uninstall() {
    if (setup_busy()) return "Wait until setup has finished, then uninstall.";
    if (mod_operation_busy()) return "Wait until the mod operation has finished, then uninstall.";
    if (save_import_busy()) return "Wait until the save import has finished, then uninstall.";
    if (steam_change_busy()) return "Wait until Steam's library has been changed, then uninstall.";
    mod_background_check_request_cancel();
    return {};
}

}  // namespace app
