// frame_pacing: keeps the frame loop from spinning and from redrawing what is already on screen.
//
// A frame whose draw data is byte for byte the one presented last is not drawn again; such frames
// are held to the display's refresh rate. Presented frames are held back only where presenting
// does not wait for the display (no working vertical sync, as on a virtual X server); with working
// vsync a presented frame is never followed by a sleep.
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

// What a frame shows, as bytes: display size and scale, then every draw list's vertices, indices
// and commands. Two frames with equal signatures look the same.
void frame_signature(const ImDrawData& draw_data, std::vector<unsigned char>& out);

// True when the UI library has texture work for the renderer (new glyphs, a new atlas).
bool textures_need_update(const ImDrawData& draw_data);

}  // namespace pcui
