// headless_frame: the frame the in-process page benchmarks draw (and the activity row it follows), a 1100 x 720 window
// at 60 Hz with no renderer behind it, so a figure is the page's own CPU cost.
#pragma once

#include <string_view>

#include "imgui.h"
#include "ui/activity_table.h"

namespace bench {

// What the frame loop does for the row `name` of the activity table before it draws: its poll,
// then its start when due. A benchmark walks only the row its page follows.
inline void walk_activity(std::string_view name) {
    for (const app::Activity& row : app::activities())
        if (name == row.name) app::poll_activities({&row, 1});
}

// Sets the display size and frame time, then starts the frame (ImGui::NewFrame).
inline void begin_headless_frame() {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(1100, 720);
    io.DeltaTime = 1.0f / 60.0f;
    ImGui::NewFrame();
}

}  // namespace bench
