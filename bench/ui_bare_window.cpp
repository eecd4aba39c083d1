// The peer of the launcher's start-up benchmark: a bare SDL3 + Dear ImGui window program. It opens
// a 1100 x 720 window on SDL's default renderer with vsync requested, sets up a UI context with
// the built-in font, draws one frame with a window of text and a button, and ends.
//   bench_ui_bare_window            one frame, then exit (start-up to first drawn frame)
//   bench_ui_bare_window SECONDS    keep drawing that long, vsync plus a 1 ms sleep a frame, then
//                                   print the time from each input to the end of the frame that
//                                   shows it (as the launcher logs it)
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
    Uint64 input_ns = 0, inputs = 0, latency_sum_ns = 0, latency_worst_ns = 0;
    do {
        SDL_Event event;
        while (SDL_PollEvent(&event)) {
            const bool input = event.type == SDL_EVENT_KEY_DOWN || event.type == SDL_EVENT_KEY_UP ||
                               event.type == SDL_EVENT_MOUSE_MOTION || event.type == SDL_EVENT_MOUSE_BUTTON_DOWN ||
                               event.type == SDL_EVENT_MOUSE_BUTTON_UP || event.type == SDL_EVENT_TEXT_INPUT;
            if (input && !input_ns) input_ns = event.common.timestamp;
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
        if (input_ns) {
            const Uint64 latency = SDL_GetTicksNS() - input_ns;
            inputs++;
            latency_sum_ns += latency;
            if (latency > latency_worst_ns) latency_worst_ns = latency;
            input_ns = 0;
        }
        if (seconds > 0) SDL_Delay(1);
    } while (running && SDL_GetTicks() < end);

    if (seconds > 0) {
        std::printf("input to frame: %llu inputs, mean %.2f ms, worst %.2f ms\n", (unsigned long long)inputs,
                    inputs ? double(latency_sum_ns) / double(inputs) / 1e6 : 0.0, double(latency_worst_ns) / 1e6);
    }
    ImGui_ImplSDLRenderer3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
