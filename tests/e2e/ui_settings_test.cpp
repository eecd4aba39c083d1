// The settings pages under a virtual X server: every category by its script id, changes saved to
// settings.ini, the reset dialogs, the experience dialog and the help pane by window width.
#include "ui_fixture.h"

namespace ui_e2e {
namespace {

// A quit late enough for a step whose control never shows to give up (12 tries, 200 ms apart).
constexpr int kAfterMiss = 3000;

// Steps 400 ms apart from `start`: "ui" clicks on the given ids, then a quit `quit_after` ms later.
std::string clicks(const std::vector<std::string>& ids, int quit_after = 600, int start = 300) {
    // Builds the script text from `start`, giving each id its own "ui" step and moving the time on
    // by 400 ms after each one. For example, clicks({"Settings", "Help"}) gives
    // "300:ui:Settings;700:ui:Help;1700:quit": after the loop t is 1100, one slot past the last
    // click, so the quit comes 400 + quit_after ms after the last click.
    std::string script;
    int t = start;
    for (const auto& id : ids) {
        script += std::to_string(t) + ":ui:" + id + ";";
        t += 400;
    }
    return script + std::to_string(t + quit_after) + ":quit";
}

class SettingsPages : public LauncherWindow {
protected:
    SettingsPages() { install_stand_in_game(); }
};

TEST_F(SettingsPages, EveryCategoryOpensByItsIdAndSavesChanges) {
    // One launcher run walks through every category. After the launcher exits, the checks below
    // read settings.ini, so each change must have been saved by the time the window closed.
    run(clicks({"Settings", "Cheats", "cheats.no_regen", "App preferences", "launcher.check_updates",
                "Language & access", "language.voice_subtitles", "language.voice_subtitles.off", "Graphics",
                "display.fullscreen", "Help", "Copy Data", "help.diagnostics", "debug.record", "Back", "Help",
                "Maintenance"}));
    EXPECT_EQ(result.status, 0);
    // A renamed or vanished id only logs a miss and does not stop the script, so this check is
    // what makes a missing control fail the test.
    EXPECT_FALSE(logged("script target missing")) << log();
    EXPECT_EQ(setting_line("no_regen"), "no_regen = true");
    EXPECT_EQ(setting_line("check_updates"), "check_updates = false");
    EXPECT_EQ(setting_line("voice_subtitles"), "voice_subtitles = off");
    EXPECT_EQ(setting_line("fullscreen"), "fullscreen = true");
    EXPECT_EQ(setting_line("record"), "record = true");
}

TEST_F(SettingsPages, ResetDialogs) {
    // Seeds non-default values in two sections, so resetting Graphics can be seen to restore the
    // display keys while leaving [cheats] alone.
    write_file(settings_file, "[display]\naspect = 16:9\nmsaa = 4x\n[cheats]\nno_regen = true\n");
    run(clicks({"Settings", "Graphics", "graphics.advanced", "Reset graphics to factory defaults",
                "settings.reset-category.confirm"}));
    EXPECT_FALSE(logged("script target missing")) << log();
    EXPECT_EQ(setting_line("aspect"), "aspect = widescreen (auto)");
    EXPECT_EQ(setting_line("msaa"), "msaa = off");
    EXPECT_EQ(setting_line("no_regen"), "no_regen = true") << "other categories are kept";

    // The second reset-all click after Cancel reopens the dialog, and nothing confirms it before
    // the quit, so no_regen must still read true.
    write_file(settings_file, "[display]\naspect = 16:9\n[cheats]\nno_regen = true\n");
    run(clicks({"Settings", "Help", "settings.reset-all", "settings.reset-all.cancel", "settings.reset-all"}));
    EXPECT_EQ(setting_line("no_regen"), "no_regen = true") << "Cancel changes nothing";
    run(clicks({"Settings", "Help", "settings.reset-all", "settings.reset-all.confirm"}));
    EXPECT_FALSE(logged("script target missing")) << log();
    EXPECT_EQ(setting_line("no_regen"), "no_regen = false");
    EXPECT_EQ(setting_line("aspect"), "aspect = widescreen (auto)");
}

TEST_F(SettingsPages, ExperienceFromTheHomeScreen) {
    // The "original" preset writes both aspect and render_scale. Both are checked, so a preset
    // that only half applies fails.
    run(clicks({"experience.change", "experience.original", "experience.apply"}));
    EXPECT_FALSE(logged("script target missing")) << log();
    EXPECT_EQ(setting_line("aspect"), "aspect = 4:3");
    EXPECT_EQ(setting_line("render_scale"), "render_scale = 1");

    // An override refuses the preset: nothing changes and the dialog stays open.
    env["RECOMP_ASPECT"] = "16:9";
    // settings.ini is still the one the previous run wrote, so render_scale is already 1. The
    // modern preset being refused shows as that value staying put. The cancel step closes the
    // dialog that stayed open.
    run(clicks({"experience.change", "experience.modern", "experience.apply", "experience.cancel"}));
    EXPECT_FALSE(logged("script target missing")) << log();
    EXPECT_EQ(setting_line("render_scale"), "render_scale = 1");
}

TEST_F(SettingsPages, PermanentUnlocksNeedConfirming) {
    // Each run starts a fresh launcher on the same settings.ini, so the state carries from one run
    // to the next. Cancel leaves the unlock off, confirm turns it on, and ".off" turns it off with
    // no dialog at all.
    run(clicks({"Settings", "Cheats", "cheats.unlock_all", "cheats.unlock_all.cancel"}));
    EXPECT_EQ(setting_line("unlock_all"), "unlock_all = false");
    run(clicks({"Settings", "Cheats", "cheats.unlock_all", "cheats.unlock_all.confirm"}));
    EXPECT_EQ(setting_line("unlock_all"), "unlock_all = true");
    run(clicks({"Settings", "Cheats", "cheats.unlock_all.off"}));
    EXPECT_FALSE(logged("script target missing")) << log();
    EXPECT_EQ(setting_line("unlock_all"), "unlock_all = false");
}

TEST_F(SettingsPages, StoryFightsComboListsTheGamesFighters) {
    // Two fighters with ids 12 and 7. Only 12 may show in the combo; per the failure message
    // below, fighter 7 is not offered.
    write_file(game / "game/fighter.xml",
               "<fighter><ID>12</ID><name>Ruben</name><dispname>Ruby</dispname></fighter>"
               "<fighter><ID>7</ID><name>CP Marla</name></fighter>");
    run(clicks({"Settings", "Cheats", "cheats.story_hero", "cheats.story_hero.12"}));
    EXPECT_FALSE(logged("script target missing")) << log();
    EXPECT_EQ(setting_line("story_hero"), "story_hero = 12");
    // kAfterMiss puts the quit 3400 ms after the last click. That is later than the 12 tries 200
    // ms apart (2400 ms) a missing target takes before it is logged.
    run(clicks({"Settings", "Cheats", "cheats.story_hero", "cheats.story_hero.7"}, kAfterMiss));
    EXPECT_TRUE(logged("[UI] script target missing: cheats.story_hero.7\n"))
        << "computer-only fighters are not offered";
}

TEST_F(SettingsPages, HelpPaneOrHelpButtonByWidth) {
    // At the default width the pane is shown instead of a button, so the settings.help step must
    // miss and be logged.
    run(clicks({"Settings", "settings.help"}, kAfterMiss));
    EXPECT_TRUE(logged("[UI] script target missing: settings.help\n")) << "a wide window shows the pane";
    // The resize at 100 ms comes before the first click at 400 ms, so the narrow layout with the
    // help button is in place when the clicks begin.
    run("100:resize:700:560;" + clicks({"Settings", "settings.help", "settings.help.done", "Category"}, 600, 400));
    EXPECT_FALSE(logged("script target missing")) << log();
}

}  // namespace
}  // namespace ui_e2e
