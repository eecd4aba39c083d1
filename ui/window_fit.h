// window_fit: where the launcher window goes on its display and how small it may get.
#pragma once

namespace pcui {

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
};

struct Borders {
    int top = 0, left = 0, bottom = 0, right = 0;
};

inline constexpr int kFirstWidth = 1100;
inline constexpr int kFirstHeight = 720;

struct WindowFit {
    int min_w = 0, min_h = 0;  // smallest size the user may drag the window to
    Rect window;               // client area position and size
};

// Fits the window's client area into the display's usable area. The first time the window gets
// its first size (at most 1100 x 720) and is centred; later it is only shrunk and its position
// kept. Either way it stays 8 points (plus its borders) inside the usable area on every side, the
// left and top edges winning when it is too large.
WindowFit fit_window(const Rect& usable, const Borders& borders, const Rect& current, bool first);

}  // namespace pcui
