// settings_categories: the settings screen's categories as a table of pages, in tab order. A
// subsystem adds its page by filling its row in settings_categories.cpp.
#pragma once

#include "ui/widgets.h"

namespace app {

// The categories, in tab order (the table's row indices).
enum SettingsCategory {
    kCategoryGraphics = 0,
    kCategoryControls = 1,
    kCategoryMods = 2,
    kCategorySongs = 3,
    kCategoryLanguage = 4,
    kCategoryCheats = 5,
    kCategoryAppPreferences = 6,
    kCategoryHelp = 7,
    kCategoryCount = 8,
};

struct SettingsPage {
    const char* title;                           // the tab's label
    const char* script_id;                       // registered by the tab
    void (*draw)(pcui::frame_request& request);  // the page's contents; null while not in this build
    bool (*available)();                         // null: available whenever it has a page
};

// The row of `category` (0 to kCategoryCount - 1).
const SettingsPage& settings_category(int category);

// True when the category's page exists in this build and is available (it then has a tab and can
// be opened).
bool category_available(int category);

// The next available category from `from` in direction `step` (+1 or -1), wrapping; `from` when
// there is no other.
int step_category(int from, int step);

}  // namespace app
