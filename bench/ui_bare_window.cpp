// The peer of the launcher's start-up benchmark: a bare SDL3 + Dear ImGui window program. It opens
// a 1100 x 720 window on SDL's default renderer with vsync requested, sets up a UI context with
// the built-in font, draws one frame with a window of text and a button, and ends.
//   bench_ui_bare_window            one frame, then exit (start-up to first drawn frame)
//   bench_ui_bare_window SECONDS    keep drawing that long, vsync plus a 1 ms sleep a frame
#include <cstdio>
#include <cstdlib>

#include <SDL3/SDL.h>

#include "imgui.h"
#include "imgui_impl_sdl3.h"
#include "imgui_impl_sdlrenderer3.h"

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 0.0;
    if (!SDL_Init(SDL_INIT_VIDEO)) {
        std::fprintf(stderr, "no display: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("bare", 1100, 720, SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, nullptr) : nullptr;
    if (!renderer) {
        std::fprintf(stderr, "no window: %s\n", SDL_GetError());
        return 1;
    }
    SDL_SetRenderVSync(renderer, 1);
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui_ImplSDL3_InitForSDLRenderer(window, renderer);
    ImGui_ImplSDLRenderer3_Init(renderer);

    const Uint64 end = SDL_GetTicks() + Uint64(seconds * 1000);
    bool running = true;
    do {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            ImGui_ImplSDL3_ProcessEvent(&event);
            if (event.type == SDL_EVENT_QUIT) running = false;
        }
        ImGui_ImplSDLRenderer3_NewFrame();
        ImGui_ImplSDL3_NewFrame();
        ImGui::NewFrame();
        ImGui::Begin("Launcher");
        ImGui::TextUnformatted("READY TO PLAY");
        ImGui::Button("PLAY");
        ImGui::End();
        ImGui::Render();
        SDL_SetRenderDrawColorFloat(renderer, 0.07f, 0.06f, 0.06f, 1.0f);
        SDL_RenderClear(renderer);
        ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer);
        SDL_RenderPresent(renderer);
        if (seconds > 0) SDL_Delay(1);
    } while (running && SDL_GetTicks() < end);

    ImGui_ImplSDLRenderer3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
