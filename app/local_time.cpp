/*
 * Formats a time in local time with strftime. Output longer than 63 bytes makes strftime return 0,
 * giving an empty string.
 */
#include "app/local_time.h"

namespace app {

std::string local_time_text(std::time_t when, const char* format) {
    std::tm local{};
    localtime_r(&when, &local);
    char buffer[64];
    size_t n = std::strftime(buffer, sizeof buffer, format, &local);
    return std::string(buffer, n);
}

}  // namespace app
