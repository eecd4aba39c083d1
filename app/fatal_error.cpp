// fatal_error lives apart from the entry state so that programs which only read the state (the
// songs tool) do not carry the window library for its message box.
#include <SDL3/SDL.h>
#include <cstdio>
#include <cstdlib>

#include "app/entry.h"

namespace app {

void fatal_error(const std::string& message) {
    std::fprintf(stderr, "[APP] %s\n", message.c_str());
    std::fflush(stderr);
    if (!std::getenv("RECOMP_APP_NO_DIALOG"))
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Tarvo Recompiled", message.c_str(), nullptr);
    std::exit(1);
}

}  // namespace app
