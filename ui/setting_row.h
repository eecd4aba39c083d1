// setting_row: the one widget for a settings key, used by every settings page, and the
// per-category reset button with its dialog.
#pragma once

#include <initializer_list>

namespace app {

struct SettingEntry;

// How the environment holds a row for this run: the entry is overridden, or (textures.enabled) the
// pack list is; the locked row shows `shown` and names `variable`.
struct RowLock {
    bool locked = false;
    const char* variable = nullptr;
    int shown = 0;
};
RowLock setting_row_lock(const SettingEntry* entry);

// Draws the row of `entry`: its label (the page label when `label` is null), the widget for its
// type showing the stored value (the effective one, disabled, when the environment overrides it),
// its help on hover or focus, and "(on Play)" for a next-start entry. A change is set and saved at
// once. `compact` rows put the label above a full-width widget and carry no "(on Play)".
void draw_setting_row(SettingEntry* entry, const char* label, bool compact);

// One row per key of `section` that exists, in the given order.
void draw_setting_rows(const char* section, std::initializer_list<const char*> keys);

// A button labelled `label` that opens "Reset this category?"; confirming resets every entry of
// `sections` to its default and saves.
void draw_reset_category(const char* label, std::initializer_list<const char*> sections);

// While the last item is hovered or focused: `help` (or `label` when there is none) becomes the
// settings' help text; hovering also shows it as a tooltip kept inside the window.
void show_row_help(const char* help, const char* label);

// "Set for this run by %s" below a row an environment variable overrides.
void draw_locked_note(const char* variable);

}  // namespace app
