// activity_table: the launcher's background activities, one row each (app/activities.h), in the
// order their Play-blocking texts are told. A subsystem adds its row in activity_table.cpp.
#pragma once

#include <span>

#include "app/activities.h"

namespace app {

std::span<const Activity> activities();

// The first Play-blocking text that holds now, or nullptr.
const char* play_blocked();

}  // namespace app
