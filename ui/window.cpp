#include "ui/window.h"

// Transitional: the window and frame loop land here; until then the launcher closes at once.
namespace app {

int run_launcher() { return 0; }

}  // namespace app
