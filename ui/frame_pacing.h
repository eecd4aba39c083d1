// frame_pacing: keeps the frame loop from spinning and from redrawing what is already on screen.
//
// A frame whose draw data is byte for byte the one presented last is not drawn again; such frames
// are held to the display's refresh rate. Presented frames are held back only where presenting
// does not wait for the display (no working vertical sync, as on a virtual X server); with working
// vsync a presented frame is never followed by a sleep.
//
// When nothing on screen can change by itself, the loop does not build frames at all: it waits for
// the next event (input, a window change, a pad, a wake from another thread) or the next due
// script step, whichever comes first.
#pragma once

#include <cstdint>
#include <vector>

struct ImDrawData;

namespace pcui {

inline constexpr int kDefaultRefreshHz = 60;
inline constexpr int kFastFramesBeforePacing = 8;

struct FramePacer {
    uint64_t period_ns = 1'000'000'000ull / kDefaultRefreshHz;
    uint64_t last_start_ns = 0;  // when the previous frame started; 0 before the first
    int fast_frames = 0;         // presented frames in a row that came in under half a period
    bool pacing = false;         // presenting does not wait: presented frames are paced too
};

// A pacer for a display of `refresh_hz` (60 Hz when unknown or not positive).
FramePacer make_frame_pacer(float refresh_hz);

// Called at the end of a frame, at `now_ns`; returns how long to sleep before the next. A frame
// that was not presented is always held to one refresh period. Presented frames that keep arriving
// in less than half a period show that presenting does not wait for the display; from then on
// they are held to one period as well.
uint64_t frame_done(FramePacer& pacer, uint64_t now_ns, bool presented);

inline constexpr int kSettledFrames = 3;         // frames in a row that showed nothing new
inline constexpr uint64_t kLingerMs = 500;       // frames keep coming this long after any input
inline constexpr uint64_t kMaxIdleWaitMs = 250;  // a wait ends after this long regardless

// What decides whether the frame loop may wait for an event instead of building the next frame.
struct IdleInputs {
    uint64_t now_ms = 0;
    uint64_t last_input_ms = 0;         // the last event or script action
    int unchanged_frames = 0;           // frames in a row identical to the one on screen
    bool live = false;                  // something changes the screen by itself: a busy background
                                        // activity, text being typed, a page that asked for frames
    uint64_t next_due_ms = UINT64_MAX;  // the script's next step or button change
};

// How long the loop may wait for an event before building the next frame, in milliseconds; 0 when
// it must build it now. It waits only once the screen has settled (several identical frames, no
// input for a while, nothing live), and never past the script's next due time.
uint64_t idle_wait_ms(const IdleInputs& in);

// Called by a page while it draws something that changes without events (live pad readings): the
// loop keeps building frames as long as such a page is drawn.
void request_live_frames();

// Whether a page asked for live frames since the last call; clears the request.
bool take_live_frames_request();

// What a frame shows, as bytes: display size and scale, then every draw list's vertices, indices
// and commands. Two frames with equal signatures look the same.
void frame_signature(const ImDrawData& draw_data, std::vector<unsigned char>& out);

// True when the UI library has texture work for the renderer (new glyphs, a new atlas).
bool textures_need_update(const ImDrawData& draw_data);

}  // namespace pcui
