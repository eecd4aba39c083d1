/*
 * Reports pending mod recovery by checking, without following links, whether the journal path
 * exists.
 */
#include "mods/mod_journal.h"

#include <sys/stat.h>

#include "app/locations.h"

namespace app {

bool mod_recovery_busy() {
    struct stat st;
    return ::lstat((game_path(GamePath::data) / data_entry::mod_manager / "journal.json").c_str(), &st) == 0;
}

}  // namespace app
