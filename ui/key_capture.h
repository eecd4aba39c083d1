// key_capture: the binding capture (input/capture.h) as the UI shows it. A capture lives only while
// the row that started it is drawn. Also the single-key "Change" widget and the window's two hooks:
// key capture takes window events first, and the players' pads drive the UI's navigation.
#pragma once

union SDL_Event;

namespace app {

// Starts a capture shown from this frame on.
void begin_capture(int mode, const char* section, const char* key, bool add);

// True while the capture of (section, key) runs; the caller shows it this frame.
bool capturing(int mode, const char* section, const char* key);

// Gives the running key capture `code` and saves when the binding changed.
void apply_key_and_save(int code);

// A single-key setting's text and "Change", which captures the next key in its place ("Press a
// key..." meanwhile).
void draw_key_change(const char* section, const char* key);

// Called by the window for every event (under the UI lock): true when key capture took it.
bool capture_event(const SDL_Event& event);

// Feeds the largest value of each control over the four players to the UI's gamepad keys; all
// released while pad detection runs. Called under the UI lock before the frame begins.
void feed_pad_navigation();

}  // namespace app
