#include "app/startup.h"

namespace app {

int run_startup(int, char**) { return 0; }

}  // namespace app
