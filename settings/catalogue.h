// catalogue: every key of settings.ini with its type, default, range or choices, overriding
// variable, next-start flag, help text and page label; and the control names the bindings use.
// The order of the catalogue is the order of sections and keys in the file.
#pragma once

#include "settings/store.h"

#include <cstdint>

namespace app {

inline constexpr int kSettingsCatalogueSize = 115;

// Fills `storage` (room for kSettingsCatalogueSize entries) with the declarations, in file
// order, and returns their number. Only the declaration part of each entry is written.
int build_settings_catalogue(SettingEntry* storage);

// The page label of (section, key), compared exactly; the key itself when it has none.
const char* setting_label(const char* section, const char* key);

// Xbox controls 0-23: the keys of the [gamepad] (first 16, the digital ones) and [keyboard]
// binding entries, and the names the pages show for them.
inline constexpr int kXboxControlCount = 24;
inline constexpr int kDigitalXboxControlCount = 16;
extern const char* const kXboxControlNames[kXboxControlCount];
extern const char* const kXboxControlDisplayNames[kXboxControlCount];

// Physical pad controls 0-31, positional names ("south" is the bottom face button).
inline constexpr int kPadControlCount = 32;
extern const char* const kPadControlNames[kPadControlCount];

// Built-in bindings: the physical control of each digital Xbox control, and the keys of each
// Xbox control on the keyboard.
extern const uint8_t kDefaultPadControls[kDigitalXboxControlCount];
extern const char* const kDefaultKeyBindings[kXboxControlCount];

// The song restored from the disc, named in songs.restored's label and help.
extern const char* const kRestoredSongTitle;
extern const char* const kRestoredSongPerformer;

}  // namespace app
