/*
 * Computes where the launcher window's client area goes on the display and the smallest size it
 * may be dragged to. It works from the display's usable area, the window border sizes and, after
 * the first fit, the window's current rectangle.
 */
#include "ui/window_fit.h"

#include <algorithm>

namespace pcui {

namespace {

constexpr int kEdgeMargin = 8;
constexpr int kBottomReserve = 16;

// Moves pos so that pos + extent stays at or below hi and pos at or above lo; lo wins.
int clamp_edge(int pos, int extent, int lo, int hi) {
    pos = std::min(pos, hi - extent);
    return std::max(pos, lo);
}

}  // namespace

WindowFit fit_window(const Rect& usable, const Borders& b, const Rect& current, bool first) {
    const int avail_w = usable.w - b.left - b.right;
    const int avail_h = usable.h - b.top - b.bottom - kBottomReserve;
    const int max_w = std::max(1, avail_w - 16);
    const int max_h = std::max(1, avail_h);

    WindowFit fit;
    // Below 656 the minimum equals max_w, so it never exceeds the maximum; e.g. avail_w 600 gives
    // max_w 584 and min_w 584.
    fit.min_w = avail_w < 656 ? max_w : 640;
    fit.min_h = std::clamp(avail_h, 1, 400);

    Rect& win = fit.window;
    if (first) {
        win.w = std::min(max_w, kFirstWidth);
        win.h = std::min(max_h, kFirstHeight);
        // Centres the whole frame, borders included, then steps in by the left border to get the
        // client x.
        win.x = usable.x + (usable.w - (win.w + b.left + b.right)) / 2 + b.left;
        win.y = usable.y + (usable.h - (win.h + b.top + b.bottom)) / 2 + b.top;
    } else {
        win = current;
        win.w = std::min(current.w, max_w);
        win.h = std::min(current.h, max_h);
    }
    // The extent covers the right border plus the margin, and the lower bound is applied last, so
    // a window too wide keeps its left edge on screen.
    win.x = clamp_edge(win.x, win.w + b.right + kEdgeMargin, usable.x + b.left + kEdgeMargin, usable.x + usable.w);
    win.y = clamp_edge(win.y, win.h + b.bottom + kEdgeMargin, usable.y + b.top + kEdgeMargin, usable.y + usable.h);
    return fit;
}

}  // namespace pcui
