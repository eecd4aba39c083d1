#include "app/entry.h"

#include <SDL3/SDL.h>
#include <cstdio>
#include <cstdlib>

namespace app {

EntryState& entry_state() {
    static EntryState state;
    return state;
}

void fatal_error(const std::string& message) {
    std::fprintf(stderr, "[APP] %s\n", message.c_str());
    std::fflush(stderr);
    if (!std::getenv("RECOMP_APP_NO_DIALOG"))
        SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_WARNING, "Tarvo Recompiled", message.c_str(), nullptr);
    std::exit(1);
}

}  // namespace app
