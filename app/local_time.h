// local_time: times written for people and into file names, in the local time zone.
#pragma once

#include <ctime>
#include <string>

namespace app {

// `when` formatted with strftime's `format` in local time ("%Y%m%d-%H%M%S" stamps log names).
std::string local_time_text(std::time_t when, const char* format);

// The stamp of logs and work folders made now: "%Y%m%d-%H%M%S".
inline std::string local_stamp() { return local_time_text(std::time(nullptr), "%Y%m%d-%H%M%S"); }

}  // namespace app
