/*
 * Defines the two experience presets as one table of display-section values and compares the live
 * settings against it or writes it into them. detect_experience gives Original only when every row
 * has its original value and texture mods are off, Modern when every row has its modern value, and
 * Custom otherwise. apply_experience checks every preset key for an environment override before
 * writing any, so a refused apply changes nothing. It then writes all rows and saves once.
 */
#include "settings/presets.h"

#include "settings/launcher_settings.h"
#include "settings/store.h"

#include <cstdint>

namespace app {

namespace {

// One display-section key with its value under Original and under Modern.
struct PresetRow {
    const char* key;  // in section display
    int32_t original;
    int32_t modern;
};

constexpr PresetRow kPresetRows[] = {
    {"aspect", 0, 2},  // 4:3 / widescreen (auto)
    {"render_scale", 1, 2},
    {"filter", 0, 2},  // smooth / smooth (high quality)
    {"msaa", 1, 1},    // 2x
    {"texture_mips", 1, 1},
    {"anisotropy", 0, 4},  // off / 16x
    {"vsync", 1, 1},
    {"gamma", 1, 1},
    {"brightness", 100, 100},
    {"vignette", 1, 1},
    {"vignette_strength", 100, 100},
    {"color_tint", 100, 100},
    {"scratches", 1, 1},
    {"widescreen_hud", 0, 0},        // auto
    {"widescreen_cutscenes", 0, 0},  // authored
    {"widescreen_side_fill", 0, 0},  // blur
    {"widescreen_fov_cap", 150, 150},
};

constexpr const char* kPresetSection = "display";

// Any value other than kExperienceModern selects the Original column.
int32_t preset_value(const PresetRow& row, int which) { return which == kExperienceModern ? row.modern : row.original; }

bool settings_match(int which) {
    for (const PresetRow& row : kPresetRows)
        if (settings_get_int(kPresetSection, row.key, -1) != preset_value(row, which)) return false;
    return true;
}

bool overridden(const SettingEntry* e) {
    return e && e->source.load(std::memory_order_relaxed) == SettingSource::Environment;
}

}  // namespace

// Original also requires textures.enabled to be 0. Otherwise matching settings with texture mods
// on fall through and read as Custom.
int detect_experience() {
    if (settings_match(kExperienceOriginal) && settings_get_int("textures", "enabled", -1) == 0)
        return kExperienceOriginal;
    if (settings_match(kExperienceModern)) return kExperienceModern;
    return kExperienceCustom;
}

int apply_experience(int which) {
    if (which != kExperienceModern && which != kExperienceOriginal) return -1;
    // An override locks the whole preset: refuse before changing anything.
    for (const PresetRow& row : kPresetRows) {
        const SettingEntry* e = settings_find(kPresetSection, row.key);
        // A missing entry refuses just as an override does.
        if (!e || overridden(e)) return -1;
    }
    const bool original = which == kExperienceOriginal;
    // Only Original writes textures.enabled, so only Original checks the texture overrides.
    if (original &&
        (overridden(settings_find("textures", "enabled")) || overridden(settings_find("textures", "packs"))))
        return -1;
    for (const PresetRow& row : kPresetRows) settings_set_int(kPresetSection, row.key, preset_value(row, which));
    if (original) settings_set_int("textures", "enabled", 0);
    // The values stay set in memory even when saving fails; that case returns 1, not -1.
    return save_settings() != 0 ? 1 : 0;
}

}  // namespace app
