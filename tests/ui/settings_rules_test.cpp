// Rules of the settings pages: the startup summary and the rows the environment locks.
#include <gtest/gtest.h>

#include "settings/launcher_settings.h"
#include "settings/store.h"
#include "support/test_support.h"
#include "ui/setting_row.h"
#include "ui/startup_summary.h"

namespace {

using testing_support::ScopedEnv;

// Opens the store with defaults only, after the given environment is in place.
struct DefaultSettings {
    DefaultSettings() { app::open_settings(""); }
};

TEST(StartupSummary, NamesChangedNextStartSettingsInTableOrder) {
    DefaultSettings settings;
    const auto snapshot = app::take_startup_snapshot();
    EXPECT_EQ(app::startup_changes(snapshot), "");

    app::settings_set_text("display", "aspect", "16:9");
    app::settings_set_int("display", "render_scale", 3);
    app::settings_set_int("display", "brightness", 150);  // applies at once: not summed up
    app::settings_set_int("textures", "enabled", 1);
    EXPECT_EQ(app::startup_changes(snapshot), "Enable texture mods, Aspect ratio, Render resolution");

    // Changing a setting back to its value at opening removes it.
    app::settings_set_int("display", "render_scale", 2);
    app::settings_set_int("textures", "enabled", 0);
    EXPECT_EQ(app::startup_changes(snapshot), "Aspect ratio");
}

// Settings reloaded from another file (after a first install applied the experience, or with
// another installation's settings) are the new starting point; the user's changes still count.
TEST(StartupSummary, SettingsOpenedAnewAreTheNewStartingPoint) {
    testing_support::TempDir dir;
    testing_support::write_file(dir / "other.ini", "[display]\nmsaa = 4x\nrender_scale = 3\n");
    DefaultSettings settings;
    auto snapshot = app::take_startup_snapshot();
    uint64_t taken_at = app::settings_open_count();
    app::settings_set_text("display", "aspect", "16:9");
    app::refresh_startup_snapshot(snapshot, taken_at);
    EXPECT_EQ(app::startup_changes(snapshot), "Aspect ratio");

    app::open_settings((dir / "other.ini").string());
    app::refresh_startup_snapshot(snapshot, taken_at);
    EXPECT_EQ(app::startup_changes(snapshot), "");
    app::settings_set_int("display", "render_scale", 1);
    app::refresh_startup_snapshot(snapshot, taken_at);
    EXPECT_EQ(app::startup_changes(snapshot), "Render resolution");
}

TEST(StartupSummary, AspectCountsOnlyToOrFromWidescreen) {
    DefaultSettings settings;
    app::settings_set_text("display", "aspect", "4:3");
    const auto snapshot = app::take_startup_snapshot();
    app::settings_set_text("display", "aspect", "stretch");
    EXPECT_EQ(app::startup_changes(snapshot), "");
    app::settings_set_text("display", "aspect", "16:9");
    EXPECT_EQ(app::startup_changes(snapshot), "Aspect ratio");
}

TEST(StartupSummary, ComparesStoredValuesNotOverrides) {
    ScopedEnv scale("RECOMP_RENDER_SCALE", "4");
    DefaultSettings settings;
    const auto snapshot = app::take_startup_snapshot();
    EXPECT_EQ(app::startup_changes(snapshot), "");
    app::settings_set_int("display", "render_scale", 1);  // changes the stored value only
    EXPECT_EQ(app::startup_changes(snapshot), "Render resolution");
}

TEST(RowLock, EnvironmentOverridesLockTheirRows) {
    ScopedEnv msaa("RECOMP_MSAA", "4x");
    DefaultSettings settings;
    const auto lock = app::setting_row_lock(app::settings_find("display", "msaa"));
    EXPECT_TRUE(lock.locked);
    EXPECT_STREQ(lock.variable, "RECOMP_MSAA");
    EXPECT_EQ(lock.shown, 2);
    EXPECT_FALSE(app::setting_row_lock(app::settings_find("display", "aspect")).locked);
}

TEST(RowLock, APackListFromTheEnvironmentLocksTextureModsOn) {
    {
        ScopedEnv packs("RECOMP_TEXTURE_PACKS", " ");  // looks empty, is not
        DefaultSettings settings;
        const auto lock = app::setting_row_lock(app::settings_find("textures", "enabled"));
        EXPECT_TRUE(lock.locked);
        EXPECT_STREQ(lock.variable, "RECOMP_TEXTURE_PACKS");
        EXPECT_EQ(lock.shown, 1);
    }
    ScopedEnv packs("RECOMP_TEXTURE_PACKS", std::nullopt);
    DefaultSettings settings;
    app::settings_set_int("textures", "enabled", 1);
    EXPECT_FALSE(app::setting_row_lock(app::settings_find("textures", "enabled")).locked);
}

}  // namespace
