// controls_page: the Controls category of the settings screen (controller mapping, keyboard and
// mouse bindings, players). Captures are shown through ui/key_capture.h.
#pragma once

#include "ui/widgets.h"

namespace app {

// The three blocks, one after another (with pad detection polled first).
void draw_controls_page(pcui::frame_request& request);

void draw_controller_mapping();
void draw_keyboard_and_mouse();
void draw_players();

// While pad detection runs: takes the first control pressed anew on any player's pad.
void poll_pad_detection();

}  // namespace app
