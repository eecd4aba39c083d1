/*
 * Tests experience presets. apply_experience sets a fixed group of display values (and, for
 * Original, textures.enabled) and saves at once. detect_experience compares the stored values with
 * each preset and answers Custom when none matches. A refused apply, whether for an unknown preset
 * or an environment override on a key the preset sets, must leave every stored value as it was.
 * stored_display_values snapshots those values so a test can compare before and after.
 */
#include "settings/presets.h"

#include "settings/launcher_settings.h"
#include "settings/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;

// The display keys compared before and after an apply, to prove a refused apply touched nothing.
const char* const kPresetKeys[] = {
    "aspect",
    "render_scale",
    "filter",
    "msaa",
    "texture_mips",
    "anisotropy",
    "vsync",
    "gamma",
    "brightness",
    "vignette",
    "vignette_strength",
    "color_tint",
    "scratches",
    "widescreen_hud",
    "widescreen_cutscenes",
    "widescreen_side_fill",
    "widescreen_fov_cap",
};

std::map<std::string, int> stored_display_values() {
    std::map<std::string, int> values;
    // The stored value is read, not the effective one, so an environment override does not hide an
    // unwanted write. settings_find must find every listed key, or this line dereferences null.
    for (const char* key : kPresetKeys) values[key] = app::settings_find("display", key)->stored_value.load();
    // The dotted name keeps textures.enabled apart from the display key names in the same map.
    values["textures.enabled"] = app::settings_find("textures", "enabled")->stored_value.load();
    return values;
}

// Each test gets its own TempDir, and open swallows the store's standard error.
class Presets : public ::testing::Test {
protected:
    void open(const std::string& path) {
        ::testing::internal::CaptureStderr();
        app::open_settings(path);
        ::testing::internal::GetCapturedStderr();
    }
    std::string path() const { return (dir / "settings.ini").string(); }
    TempDir dir;
};

TEST_F(Presets, FreshDefaultsAreCustom) {
    open("");
    // The defaults match no preset, so a fresh install reports Custom.
    EXPECT_EQ(app::detect_experience(), app::kExperienceCustom);
}

TEST_F(Presets, ModernAndOriginalApplySaveAndDetect) {
    open(path());
    // Texture mods are switched on first to show that Modern leaves them as they are.
    ASSERT_EQ(app::settings_set_int("textures", "enabled", 1), 1);
    EXPECT_EQ(app::apply_experience(app::kExperienceModern), 0);
    EXPECT_EQ(app::detect_experience(), app::kExperienceModern);
    EXPECT_EQ(app::settings_get_int("textures", "enabled", -1), 1);  // Modern leaves it alone
    // apply_experience saves as it applies, so the written file already holds Modern's anisotropy.
    EXPECT_THAT(testing_support::read_file(path()), ::testing::HasSubstr("\nanisotropy = 16x\n"));

    EXPECT_EQ(app::apply_experience(app::kExperienceOriginal), 0);
    EXPECT_EQ(app::detect_experience(), app::kExperienceOriginal);
    // Original also turns texture mods off, and the file records it as "enabled = false".
    EXPECT_EQ(app::settings_get_int("textures", "enabled", -1), 0);
    const std::string saved = testing_support::read_file(path());
    EXPECT_THAT(saved, ::testing::HasSubstr("\naspect = 4:3\n"));
    EXPECT_THAT(saved, ::testing::HasSubstr("\nenabled = false\n"));

    // Texture mods on, or one key changed by hand, make it Custom.
    app::settings_set_int("textures", "enabled", 1);
    // Texture mods on no longer match Original, so detect_experience answers Custom.
    EXPECT_EQ(app::detect_experience(), app::kExperienceCustom);
    app::apply_experience(app::kExperienceModern);
    app::settings_set_int("display", "brightness", 101);
    EXPECT_EQ(app::detect_experience(), app::kExperienceCustom);
}

// One environment variable set for the whole open, the preset to apply, and the expected result.
struct RefusalCase {
    const char* variable;
    const char* value;
    int which;
    int result;
};

// Per the cases, an override on any key a preset sets makes that preset refuse with -1. The
// texture packs variable blocks Original only, because Modern leaves textures alone, so Modern
// still applies and is detected.
TEST_F(Presets, OverridesLockThePresetBeforeAnythingChanges) {
    const RefusalCase cases[] = {
        {"RECOMP_ASPECT", "4:3", app::kExperienceModern, -1},
        {"RECOMP_ASPECT", "4:3", app::kExperienceOriginal, -1},
        {"RECOMP_VIGNETTE", "off", app::kExperienceModern, -1},
        {"RECOMP_TEXTURE_PACKS", "mine", app::kExperienceOriginal, -1},
        {"RECOMP_TEXTURE_PACKS", "mine", app::kExperienceModern, 0},
    };
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(std::string(c.variable) + " " + std::to_string(c.which));
        // The variable is set before open so the store sees it when it loads. ScopedEnv restores
        // it at the end of each iteration.
        ScopedEnv variable(c.variable, c.value);
        open("");
        auto before = stored_display_values();
        EXPECT_EQ(app::apply_experience(c.which), c.result);
        if (c.result < 0)
            EXPECT_EQ(stored_display_values(), before);
        else
            EXPECT_EQ(app::detect_experience(), c.which);
    }
}

TEST_F(Presets, UnknownExperienceIsRefused) {
    open("");
    auto before = stored_display_values();
    // Only Modern and Original can be applied. Index 2 and Custom are both refused and nothing
    // changes.
    EXPECT_EQ(app::apply_experience(2), -1);
    EXPECT_EQ(app::apply_experience(app::kExperienceCustom), -1);
    EXPECT_EQ(stored_display_values(), before);
}

TEST_F(Presets, FailedSaveKeepsTheValuesAndReportsIt) {
    // The folder does not exist, so every save to this path fails.
    const std::string unwritable = (dir / "missing" / "settings.ini").string();
    open(unwritable);
    ::testing::internal::CaptureStderr();
    // The return value 1 reports the failed save, yet the values are already set in memory, so
    // detect_experience still reports Original.
    EXPECT_EQ(app::apply_experience(app::kExperienceOriginal), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[SETTINGS] could not write " + unwritable + "\n");
    EXPECT_EQ(app::detect_experience(), app::kExperienceOriginal);
}

}  // namespace
