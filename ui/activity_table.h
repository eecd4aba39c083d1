// activity_table: the launcher's background activities, one row each (app/activities.h), in the
// order their Play-blocking texts are told. A subsystem adds its row in activity_table.cpp.
#pragma once

#include <span>
#include <string>

#include "app/activities.h"

namespace app {

std::span<const Activity> activities();

// The first Play-blocking text that holds now, or nullptr.
const char* play_blocked();

// Before an uninstall starts: what keeps another activity working on the game or its data now
// ("Wait until ... has finished, then uninstall."), or "" after stopping the mod helper's
// background check, which may simply be dropped.
std::string make_way_for_uninstall();

}  // namespace app
