// headless_frame: the frame the in-process page benchmarks draw, a 1100 x 720 window at 60 Hz with
// no renderer behind it, so a figure is the page's own CPU cost.
#pragma once

#include "imgui.h"

namespace bench {

// Sets the display size and frame time, then starts the frame (ImGui::NewFrame).
inline void begin_headless_frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1100, 720);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
}

}  // namespace bench
