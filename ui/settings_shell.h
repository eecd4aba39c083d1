// settings_shell: what a settings page may ask of the settings screen drawn around it.
#pragma once

namespace app {

// Saves the settings after a change; the footer shows a banner while the last save failed.
void save_after_change();

// Tells the footer whether the last save (made by the page itself) failed.
void set_save_failed(bool failed);

// The settings' help text: the explanation of the row last hovered or focused.
void set_settings_help(const char* text);

}  // namespace app
