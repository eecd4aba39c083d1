#include "settings/launcher_settings.h"

// Transitional: remembers the path only, until the store and its catalogue land here.
namespace app {

namespace {
std::string g_path;
}

void open_settings(const std::string& path) { g_path = path; }
const std::string& settings_path() { return g_path; }
int save_settings() { return 0; }

}  // namespace app
