// mod_journal: whether an interrupted mod installation waits to be recovered. The mod helper keeps
// journal.json in the data folder's "mod-manager" folder while a change is in progress.
#pragma once

namespace app {

bool mod_recovery_busy();  // recovery waits: anything named mod-manager/journal.json exists in the data folder

}  // namespace app
