// window.cpp: the launcher window and its frame loop.
//
// Index
// [SECTION] Opening and closing
// [SECTION] Events
// [SECTION] Script actions and screenshots
// [SECTION] One frame
// [SECTION] run_launcher

#include "ui/window.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <SDL3/SDL.h>

#include "app/frame_wake.h"
#include "app/text.h"
#include "imgui.h"
#include "imgui_impl_sdlrenderer3.h"
#include "input/hub.h"
#include "ui/activity_table.h"
#include "ui/frame_pacing.h"
#include "ui/full_window_screens.h"
#include "ui/input_events.h"
#include "ui/key_capture.h"
#include "ui/launcher_screen.h"
#include "ui/script.h"
#include "ui/theme.h"
#include "ui/widgets.h"
#include "ui/window_fit.h"

#include <stb/stb_image_write.h>

namespace app {

std::mutex& ui_mutex() {
    static std::mutex mutex;
    return mutex;
}

namespace {

constexpr const char* kWindowTitle = "Tarvo: Kelmar - Launcher";
constexpr int kWindowShotFrame = 4;  // RECOMP_WINDOW_SHOT is the frame drawn after four others

struct Launcher {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    uint64_t start_ms = 0;
    uint64_t last_frame_ns = 0;
    int frames = 0;  // frames drawn that ended without a result
    int result = 1;
    bool ending = false;                    // a quit, Play or script step has decided the result
    std::string window_shot;                // RECOMP_WINDOW_SHOT
    std::vector<std::string> script_shots;  // paths of "shot" steps waiting for the next drawn frame
    pcui::FramePacer pacer;
    std::vector<unsigned char> shown;  // signature of the frame on screen
    std::vector<unsigned char> built;  // signature of the frame just built
    bool redraw = true;                // the window's contents were lost: draw the next frame
    uint64_t now_ms = 0;               // since the loop started, as of this frame
    uint64_t last_input_ms = 0;        // the last event or script action
    int unchanged_frames = 0;          // frames in a row that were not drawn
    bool text_input = false;           // a text field takes typing (its cursor blinks)
    uint64_t idle_frames = 0;          // frames built after waiting for an event (for the log)
    uint64_t input_ns = 0;             // when the oldest input not yet on screen arrived; 0: none
    uint64_t inputs = 0, latency_sum_ns = 0, latency_worst_ns = 0;  // input to the frame showing it
};

//--------------------------------------------------------------------------------------------------
// [SECTION] Opening and closing
//--------------------------------------------------------------------------------------------------

void fit_to_display(SDL_Window* window, bool first) {
    const SDL_DisplayID display = SDL_GetDisplayForWindow(window);
    SDL_Rect usable{};
    if (!display || !SDL_GetDisplayUsableBounds(display, &usable)) return;
    pcui::Borders borders;
    if (!SDL_GetWindowBordersSize(window, &borders.top, &borders.left, &borders.bottom, &borders.right)) borders = {};
    pcui::Rect current;
    SDL_GetWindowPosition(window, &current.x, &current.y);
    SDL_GetWindowSize(window, &current.w, &current.h);
    const pcui::WindowFit fit =
        pcui::fit_window(pcui::Rect{usable.x, usable.y, usable.w, usable.h}, borders, current, first);
    SDL_SetWindowMinimumSize(window, fit.min_w, fit.min_h);
    SDL_SetWindowSize(window, fit.window.w, fit.window.h);
    SDL_SetWindowPosition(window, fit.window.x, fit.window.y);
}

float display_refresh_rate(SDL_Window* window) {
    const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window));
    return mode ? mode->refresh_rate : 0.0f;
}

void set_up_ui(SDL_Renderer* renderer) {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
    io.IniFilename = nullptr;
    io.LogFilename = nullptr;
    pcui::load_fonts();
    pcui::apply_theme(pcui::ui_scale_setting());
    pcui::clear_last_action();
    open_launcher_screen();
    ImGui_ImplSDLRenderer3_Init(renderer);
}

// Creates the window, renderer and UI. False (after logging) when there is no window.
bool open_window(Launcher& l) {
    const SDL_WindowFlags flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY | SDL_WINDOW_HIDDEN;
    l.window = SDL_CreateWindow(kWindowTitle, pcui::kFirstWidth, pcui::kFirstHeight, flags);
    if (!l.window) {
        std::fprintf(stderr, "[UI] launcher: no window (%s)\n", SDL_GetError());
        return false;
    }
    l.renderer = SDL_CreateRenderer(l.window, nullptr);
    if (!l.renderer) {
        std::fprintf(stderr, "[UI] launcher: no renderer (%s)\n", SDL_GetError());
        SDL_DestroyWindow(l.window);
        return false;
    }
    SDL_SetRenderVSync(l.renderer, 1);
    fit_to_display(l.window, true);
    l.pacer = pcui::make_frame_pacer(display_refresh_rate(l.window));
    {
        std::lock_guard<std::mutex> lock(ui_mutex());
        set_up_ui(l.renderer);
    }
    SDL_StartTextInput(l.window);
    SDL_ShowWindow(l.window);
    SDL_RaiseWindow(l.window);
    std::fprintf(stderr, "[UI] launcher shown\n");
    std::fflush(stderr);
    return true;
}

void close_window(Launcher& l) {
    {
        std::lock_guard<std::mutex> lock(ui_mutex());
        ImGui_ImplSDLRenderer3_Shutdown();
        close_launcher_screen();
        ImGui::DestroyContext();
    }
    SDL_StopTextInput(l.window);
    SDL_DestroyRenderer(l.renderer);
    SDL_DestroyWindow(l.window);
    std::fprintf(stderr, "[UI] launcher closed: %s\n", l.result == 1 ? "play" : "quit");
    std::fflush(stderr);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Events
//--------------------------------------------------------------------------------------------------

bool is_close_request(const SDL_Event& event, SDL_Window* window) {
    if (event.type == SDL_EVENT_QUIT) return true;
    return event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED && event.window.windowID == SDL_GetWindowID(window);
}

void handle_events(Launcher& l) {
    std::lock_guard<std::mutex> lock(ui_mutex());
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        l.last_input_ms = SDL_GetTicks() - l.start_ms;
        if (!l.input_ns && (pcui::is_pointer_event(event) || event.type == SDL_EVENT_KEY_DOWN ||
                            event.type == SDL_EVENT_KEY_UP || event.type == SDL_EVENT_TEXT_INPUT))
            l.input_ns = event.common.timestamp;
        if (is_close_request(event, l.window)) {
            if (!window_may_close(activities())) continue;
            l.result = 0;
            l.ending = true;
        }
        if (event.type == SDL_EVENT_WINDOW_DISPLAY_CHANGED || event.type == SDL_EVENT_WINDOW_DISPLAY_SCALE_CHANGED)
            fit_to_display(l.window, false);
        if (event.type == SDL_EVENT_DROP_FILE && event.drop.data) pcui::post_dropped_file(event.drop.data);
        if (event.type == SDL_EVENT_WINDOW_FOCUS_GAINED || event.type == SDL_EVENT_WINDOW_FOCUS_LOST)
            set_focus(event.type == SDL_EVENT_WINDOW_FOCUS_GAINED);
        if (event.type == SDL_EVENT_WINDOW_EXPOSED || event.type == SDL_EVENT_RENDER_TARGETS_RESET ||
            event.type == SDL_EVENT_RENDER_DEVICE_RESET)
            l.redraw = true;
        // While a script runs it owns the pointer: the system's pointer (another window appearing
        // under it, say) must not move the UI's pointer between a step's move and its click.
        if (pcui::script_active() && pcui::is_pointer_event(event)) continue;
        if (capture_event(event)) continue;
        pcui::translate_event(event);
    }
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Script actions and screenshots
//--------------------------------------------------------------------------------------------------

// Script steps act through the same path as real events.
struct WindowActions : pcui::ScriptActions {
    explicit WindowActions(Launcher& launcher) : l(launcher) {}
    void move_pointer(float x, float y) override {
        l.last_input_ms = l.now_ms;
        SDL_Event event{};
        event.type = SDL_EVENT_MOUSE_MOTION;
        event.motion.x = x;
        event.motion.y = y;
        pcui::translate_event(event);
    }
    void left_button(bool down) override {
        l.last_input_ms = l.now_ms;
        SDL_Event event{};
        event.type = down ? SDL_EVENT_MOUSE_BUTTON_DOWN : SDL_EVENT_MOUSE_BUTTON_UP;
        event.button.button = SDL_BUTTON_LEFT;
        event.button.down = down;
        pcui::translate_event(event);
    }
    void resize(int width, int height) override {
        l.last_input_ms = l.now_ms;
        SDL_SetWindowSize(l.window, width, height);
    }
    void type_text(const std::string& text) override {
        l.last_input_ms = l.now_ms;
        ImGui::GetIO().AddInputCharactersUTF8(text.c_str());
    }
    void request_shot(const std::string& path) override { l.script_shots.push_back(path); }
    // Pushed into the window system's queue, so it takes the path of a real drop. The queue keeps
    // the pointer: the text lives until the next drop step.
    void drop_file(const std::string& path) override {
        static std::string dropped;
        dropped = path;
        SDL_Event event{};
        event.type = SDL_EVENT_DROP_FILE;
        event.drop.windowID = SDL_GetWindowID(l.window);
        event.drop.data = dropped.c_str();
        SDL_PushEvent(&event);
    }
    // The hub's first virtual test pad: its poll thread applies the press and wakes the loop
    // when the player's state changes, as a real pad does.
    void pad_control(int control, bool down) override {
        l.last_input_ms = l.now_ms;
        if (!app::hold_virtual_pad_control(control, down) && down)
            std::fprintf(stderr, "[UI] script pad step: no virtual test pad (RECOMP_INPUT_VIRTUAL_PADS)\n");
    }
    void finish(int result) override {
        // "play" presses Play: while something blocks Play the press is dropped, as PLAY's is.
        if (result == 1 && play_blocked()) return;
        l.result = result;
        l.ending = true;
    }
    Launcher& l;
};

void run_script(Launcher& l, uint64_t now_ms) {
    pcui::ScriptState& script = pcui::script_state();
    std::lock_guard<std::mutex> lock(ui_mutex());
    WindowActions actions(l);
    pcui::follow_click_target(script, actions);
    pcui::advance_click(script.click, now_ms, actions);
    pcui::run_due_steps(script, now_ms, l.frames, actions);
}

// A frame as a PNG file (8-bit RGB); false with SDL's error set when it cannot be written.
bool save_png(SDL_Surface* frame, const std::string& path) {
    SDL_Surface* rgb = SDL_ConvertSurface(frame, SDL_PIXELFORMAT_RGB24);
    if (!rgb) return false;
    const bool ok = stbi_write_png(path.c_str(), rgb->w, rgb->h, 3, rgb->pixels, rgb->pitch) != 0;
    SDL_DestroySurface(rgb);
    if (!ok) SDL_SetError("%s", std::strerror(errno ? errno : EIO));
    return ok;
}

// Writes the frame being shown as a PNG file when the name ends in ".png", else as a BMP file.
void write_frame(SDL_Renderer* renderer, const std::string& path) {
    SDL_Surface* frame = SDL_RenderReadPixels(renderer, nullptr);
    if (!frame) {
        std::fprintf(stderr, "[UI] launcher: cannot read the frame: %s\n", SDL_GetError());
        return;
    }
    const bool png = path.size() >= 4 && app::same_name(std::string_view(path).substr(path.size() - 4), ".png");
    const bool written = png ? save_png(frame, path) : SDL_SaveBMP(frame, path.c_str());
    if (written)
        std::fprintf(stderr, "[UI] launcher: frame written to %s (%dx%d)\n", path.c_str(), frame->w, frame->h);
    else
        std::fprintf(stderr, "[UI] launcher: cannot write %s: %s\n", path.c_str(), SDL_GetError());
    SDL_DestroySurface(frame);
}

bool window_shot_due(const Launcher& l) { return !l.window_shot.empty() && l.frames == kWindowShotFrame; }

void write_screenshots(Launcher& l) {
    if (window_shot_due(l)) write_frame(l.renderer, l.window_shot);
    for (const auto& path : l.script_shots) write_frame(l.renderer, path);
    l.script_shots.clear();
}

//--------------------------------------------------------------------------------------------------
// [SECTION] One frame
//--------------------------------------------------------------------------------------------------

// The real time since the last frame, which may be seconds while the window waits for events:
// ImGui tells a double click from two clicks by it, so a shortened step would turn two deliberate
// clicks half a second apart into one double click.
float frame_time_step(Launcher& l) {
    const uint64_t now = SDL_GetTicksNS();
    float step = 1.0f / 60.0f;
    if (l.last_frame_ns != 0) step = float(double(now - l.last_frame_ns) / 1e9);
    l.last_frame_ns = now;
    return step < 0.0001f ? 0.0001f : step;
}

// Whether the frame just built must be drawn: it differs from the one on screen, the renderer has
// texture work, the window lost its contents, or a screenshot is due.
bool frame_needs_drawing(Launcher& l, const ImDrawData& draw_data) {
    pcui::frame_signature(draw_data, l.built);
    const bool draw = l.redraw || l.built != l.shown || pcui::textures_need_update(draw_data) || window_shot_due(l) ||
                      !l.script_shots.empty();
    if (draw) {
        l.shown.swap(l.built);
        l.redraw = false;
    }
    return draw;
}

// Builds one frame and draws it when it changed. Returns what the pages asked for; `drawn` tells
// whether there is a new picture to present.
pcui::frame_request build_frame(Launcher& l, bool& drawn) {
    int width = 0, height = 0;
    SDL_GetWindowSize(l.window, &width, &height);
    const float density = SDL_GetWindowPixelDensity(l.window);
    pcui::frame_request request;

    std::lock_guard<std::mutex> lock(ui_mutex());
    pcui::update_theme_scale(pcui::ui_scale_setting());
    feed_pad_navigation();
    ImGui_ImplSDLRenderer3_NewFrame();
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(float(width), float(height));
    io.DisplayFramebufferScale = ImVec2(density, density);
    io.DeltaTime = frame_time_step(l);
    ImGui::NewFrame();

    pcui::clear_script_targets();
    // Background work moves on whatever screen is drawn. It starts once the first frame is on
    // screen: the programs it runs would otherwise take the processor from the opening window.
    poll_activities(activities(), l.frames > 0);
    if (!draw_full_window_screens(request, float(width), float(height))) {
        draw_launcher_screen(request, float(width), float(height));
        open_requested_screens(request);
    }

    ImGui::Render();
    l.text_input = io.WantTextInput;
    drawn = frame_needs_drawing(l, *ImGui::GetDrawData());
    if (!drawn) return request;
    SDL_SetRenderScale(l.renderer, density, density);
    SDL_SetRenderDrawColorFloat(l.renderer, 0.07f, 0.06f, 0.06f, 1.0f);
    SDL_RenderClear(l.renderer);
    ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), l.renderer);
    return request;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] run_launcher
//--------------------------------------------------------------------------------------------------

// Other threads wake a waiting frame loop with an event of no meaning of its own.
void push_wake_event() {
    SDL_Event event{};
    event.type = SDL_EVENT_USER;
    SDL_PushEvent(&event);
}

// How long the loop may wait for an event now (0: build the next frame at once). Nothing on screen
// changes by itself while no background activity runs or is due, no text cursor blinks, no page
// asked for live frames and the last frames were identical; the script's next step bounds the wait.
uint64_t idle_wait(Launcher& l, bool drawn) {
    l.unchanged_frames = drawn ? 0 : l.unchanged_frames + 1;
    const bool live_page = pcui::take_live_frames_request();
    pcui::IdleInputs in;
    in.now_ms = SDL_GetTicks() - l.start_ms;
    in.last_input_ms = l.last_input_ms;
    in.unchanged_frames = l.unchanged_frames;
    in.live = live_page || l.text_input || l.redraw || any_busy(activities());
    if (pcui::script_active()) in.next_due_ms = pcui::next_script_due_ms(pcui::script_state());
    return pcui::idle_wait_ms(in);
}

void frame_loop(Launcher& l) {
    for (;;) {
        handle_events(l);
        if (l.ending) return;
        if (SDL_GetWindowFlags(l.window) & SDL_WINDOW_MINIMIZED) {
            SDL_Delay(50);
            continue;
        }
        l.now_ms = SDL_GetTicks() - l.start_ms;
        if (pcui::script_active()) {
            run_script(l, l.now_ms);
            if (l.ending) return;
        }
        bool drawn = false;
        const pcui::frame_request request = build_frame(l, drawn);
        if (drawn) {
            write_screenshots(l);
            SDL_RenderPresent(l.renderer);
        }
        if (l.input_ns) {  // this frame shows the input: measure how long it took to get here
            const uint64_t latency = SDL_GetTicksNS() - l.input_ns;
            l.inputs++;
            l.latency_sum_ns += latency;
            if (latency > l.latency_worst_ns) l.latency_worst_ns = latency;
            l.input_ns = 0;
        }
        SDL_Delay(1);
        if (request.quit) {
            l.result = 0;
            return;
        }
        if (request.play) {
            l.result = 1;
            return;
        }
        l.frames++;
        if (const uint64_t wait_ms = idle_wait(l, drawn)) {
            SDL_WaitEventTimeout(nullptr, Sint32(wait_ms));
            l.idle_frames++;
            continue;
        }
        const uint64_t sleep_ns = pcui::frame_done(l.pacer, SDL_GetTicksNS(), drawn);
        if (sleep_ns > 0) SDL_DelayPrecise(sleep_ns);
    }
}

}  // namespace

int run_launcher() {
    Launcher l;
    if (!open_window(l)) return -1;
    finish_input_hub_start();  // the first frame shows the players
    if (const char* shot = std::getenv("RECOMP_WINDOW_SHOT")) l.window_shot = shot;
    if (const char* script = std::getenv("RECOMP_LAUNCHER_SCRIPT")) pcui::start_script(pcui::parse_script(script));
    l.start_ms = SDL_GetTicks();
    app::set_frame_wake(push_wake_event);
    frame_loop(l);
    app::set_frame_wake(nullptr);
    std::fprintf(stderr,
                 "[UI] launcher: %d frames, %llu of them after waiting for an event; input to frame: %llu inputs, "
                 "mean %.2f ms, worst %.2f ms\n",
                 l.frames, static_cast<unsigned long long>(l.idle_frames), static_cast<unsigned long long>(l.inputs),
                 l.inputs ? double(l.latency_sum_ns) / double(l.inputs) / 1e6 : 0.0, double(l.latency_worst_ns) / 1e6);
    close_window(l);
    return l.result;
}

}  // namespace app
