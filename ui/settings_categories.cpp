/*
 * Holds the settings screen's categories as a fixed table of pages indexed by SettingsCategory,
 * and answers which ones can open and which comes next. settings_category indexes the table
 * directly. category_available checks the range, the draw pointer and an optional availability
 * hook. step_category walks the table with wrap-around, using that check to skip pages.
 */
#include "ui/settings_categories.h"

#include "input/pages/controls_page.h"
#include "mods/pages/mods_page.h"
#include "settings/pages/settings_pages.h"
#include "songs/pages/songs_page.h"
#include "ui/pages/help_page.h"

namespace app {

namespace {

// One row per category, in the order of SettingsCategory.
const SettingsPage kPages[kCategoryCount] = {
    {"Graphics", "Graphics", draw_graphics_page, nullptr},
    {"Controls", "Controls", draw_controls_page, nullptr},
    {"Mods", "Mods", draw_mods_page, nullptr},
    {"Songs", "Songs", draw_songs_page, nullptr},
    {"Language & access", "Language & access", draw_language_page, nullptr},
    {"Cheats", "Cheats", draw_cheats_page, nullptr},
    {"App preferences", "App preferences", draw_app_preferences_page, nullptr},
    {"Help", "Help", draw_help_page, nullptr},
};

}  // namespace

// There is no range check: `category` must be 0 to kCategoryCount - 1.
const SettingsPage& settings_category(int category) { return kPages[category]; }

bool category_available(int category) {
    if (category < 0 || category >= kCategoryCount || !kPages[category].draw) return false;
    // A null `available` hook means the page is always available.
    return !kPages[category].available || kPages[category].available();
}

int step_category(int from, int step) {
    int c = from;
    for (int i = 0; i < kCategoryCount; ++i) {
        // Adding kCategoryCount keeps the modulo non-negative when stepping backwards; from 0 with
        // step -1 gives (0 - 1 + 8) % 8 = 7. After eight steps of ±1 the walk reaches `from`
        // itself last, so `from` is returned when nothing else qualifies.
        c = (c + step + kCategoryCount) % kCategoryCount;
        if (category_available(c)) return c;
    }
    return from;
}

}  // namespace app
