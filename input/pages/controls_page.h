// controls_page: the Controls category of the settings screen (controller mapping, keyboard and
// mouse bindings, players), the home screen's players list, and the window's two hooks: key
// capture takes window events first, and the players' pads drive the UI's navigation.
#pragma once

#include "ui/widgets.h"

union SDL_Event;

namespace app {

// The three blocks, one after another (with pad detection polled first).
void draw_controls_page(pcui::frame_request& request);

void draw_controller_mapping();
void draw_keyboard_and_mouse();
void draw_players();

// A single-key setting's text and "Change", which captures the next key in its place ("Press a
// key..." meanwhile).
void draw_key_change(const char* section, const char* key);

// One "Player %d: %s" line per player with a device or the keyboard.
void draw_players_summary();

// Called by the window for every event (under the UI lock): true when key capture took it.
bool capture_event(const SDL_Event& event);

// While pad detection runs: takes the first control pressed anew on any player's pad.
void poll_pad_detection();

// Feeds the largest value of each control over the four players to the UI's gamepad keys; all
// released while pad detection runs. Called under the UI lock before the frame begins.
void feed_pad_navigation();

}  // namespace app
