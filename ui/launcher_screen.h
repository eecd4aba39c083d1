// launcher_screen: the page shell drawn when no full-window page is active. Header, then the home
// screen or the settings screen (Back, categories, help), then the footer with Quit and PLAY.
#pragma once

#include <string>
#include <vector>

#include "ui/settings_categories.h"
#include "ui/settings_shell.h"
#include "ui/startup_summary.h"
#include "ui/widgets.h"

namespace app {

// The settings screen's own state (each page keeps its own beside it); lives as long as the window.
struct SettingsPageState {
    bool settings_open = false;
    int category = kCategoryGraphics;  // kept when the settings close and reopen
    bool category_changed = false;     // a button or shortcut changed it: select its tab once
    std::string help_text;             // help of the row last hovered or focused
    bool save_failed = false;          // the last save failed: the footer shows the banner
    std::vector<SnapshotRow> startup_snapshot;
    uint64_t snapshot_taken_at = 0;  // settings_open_count() when the snapshot was taken
    std::string return_focus;        // script id of the home button that opened the settings
};

SettingsPageState& settings_page();

// Called when the window opens and closes: takes and frees the startup snapshot.
void open_launcher_screen();
void close_launcher_screen();

// Draws the launcher screen covering a window of `width` x `height` points.
void draw_launcher_screen(pcui::frame_request& request, float width, float height);

}  // namespace app
