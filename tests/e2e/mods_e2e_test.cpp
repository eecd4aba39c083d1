// The Mods page under a virtual X server, against the mod helper and a local stand-in of the
// community site: installing from Browse and browsing the cached catalogue once the site is down,
// quitting during an update, Load Order, a fighter ZIP dropped on the window, a ZIP that tries to
// escape the mods folder, and Play held back while an interrupted change waits for recovery.
#include <memory>

#include "support/mods_site.h"
#include "ui_fixture.h"

namespace ui_e2e {
namespace {

class ModsPage : public LauncherWindow {
protected:
    ModsPage() {
        install_stand_in_game();
        env["TARVO_MOD_HELPER_PAUSE_MS"] = "0";
    }

    fs::path mods = data / "mods";
    fs::path demo_zip(const std::string& name) const { return build_dir() / "mods-site" / name; }

    // Starts the local community site and points the launcher's helper at it.
    testing_support::ModsSite& use_site() {
        site = std::make_unique<testing_support::ModsSite>();
        env["TARVO_MODS_SITE"] = site->url;
        env["SSL_CERT_FILE"] = site->ca.string();
        return *site;
    }
    std::unique_ptr<testing_support::ModsSite> site;

    // How often the helper log names `operation` (the helper logs each run it starts).
    int runs_of(const std::string& operation) const {
        const std::string needle = "mod helper: " + operation + "\n";
        const std::string text = log();
        int n = 0;
        for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
        return n;
    }
};

TEST_F(ModsPage, InstallFromTheSiteThenBrowseTheCacheWhenItIsDown) {
    testing_support::ModsSite& community = use_site();
    run("300:ui:Mods;900:ui:mods.browse;1000:uiready:mod.install.DemoAuthors-Crisp_Menus;4000:ui:mods.installed;"
        "4400:uiwait:mod.remove.DemoAuthors-Crisp_Menus;10000:quit");
    EXPECT_EQ(result.status, 0) << log();
    EXPECT_FALSE(logged("script target missing")) << log();
    EXPECT_TRUE(fs::exists(mods / "DemoAuthors-Crisp_Menus/manifest.ini")) << log();
    EXPECT_NE(setting_line("packs").find("DemoAuthors-Crisp_Menus"), std::string::npos) << setting_line("packs");
    EXPECT_EQ(setting_line("enabled"), "enabled = true");

    // The site is gone: Browse still lists the community's packs from the cache, with its age.
    community.stop();
    run("300:ui:Mods;900:ui:mods.browse;1000:uiwait:mod.install.DemoAuthors-Sailor_Speak;4000:quit");
    EXPECT_FALSE(logged("script target missing")) << log();
    EXPECT_TRUE(logged("the community site could not be reached")) << log();
}

// Quit while an update moves files: the window stays, the helper is asked to stop and keeps the
// installed version, and nothing is left for a later start to recover beside a running helper.
TEST_F(ModsPage, QuitDuringAnUpdateKeepsTheWindowAndThePack) {
    use_site();
    run("300:ui:Mods;900:ui:mods.browse;1000:uiready:mod.install.DemoAuthors-Crisp_Menus;8000:quit");
    ASSERT_TRUE(fs::exists(mods / "DemoAuthors-Crisp_Menus/manifest.ini")) << log();
    // An older version installed: "Update" offers 1.1.0.
    const fs::path state = data / "mod-manager/state.json";
    std::string text = read_file(state);
    text.replace(text.find("\"version\": \"1.1.0\""), 18, "\"version\": \"1.0.0\"");
    write_file(state, text);
    env["TARVO_MOD_HELPER_PAUSE_MS"] = "400";
    const fs::path shot = home / "after-quit.bmp";
    run("300:ui:Mods;900:ui:mods.browse;1000:uiready:mod.install.DemoAuthors-Crisp_Menus;2000:ui:Quit;3000:shot:" +
        shot.string() + ";9000:quit");
    EXPECT_TRUE(fs::exists(shot)) << "the window closed while the helper changed files\n" << log();
    EXPECT_TRUE(logged("Cancelled; the previous installation was kept.")) << log();
    EXPECT_NE(read_file(state).find("\"version\": \"1.0.0\""), std::string::npos);
    EXPECT_TRUE(fs::exists(mods / "DemoAuthors-Crisp_Menus/manifest.ini"));
    EXPECT_FALSE(fs::exists(data / "mod-manager/journal.json"));
}

TEST_F(ModsPage, LoadOrderHigherRewritesPacks) {
    for (const char* pack : {"alpha", "beta"})
        write_file(mods / pack / "manifest.ini", "[pack]\nschema=1\n[textures]\n");
    write_file(settings_file, "[textures]\nenabled = true\npacks = alpha;beta\n");
    // The table is disabled while the "status" run that opening the page starts is going on.
    run("300:ui:Mods;800:ui:mods.order;1300:uiready:pack.higher.alpha;3800:ui:mods.order-done;4300:quit");
    EXPECT_FALSE(logged("script target missing")) << log();
    EXPECT_EQ(setting_line("packs"), "packs = beta;alpha") << log();
}

TEST_F(ModsPage, DroppedFighterZipInstallEnableDisableRemove) {
    const std::string zip = demo_zip("DemoAuthors-Fighter_Trio-1.0.0.zip").string();
    // "uiready" steps wait until the control is usable: the helper's previous run has ended (and
    // Remove waits for the pack to be off). Remove, below the view, comes late: scrolling to it
    // while the checkbox is being clicked would move the checkbox away under the pointer.
    run("100:resize:1100:800;300:ui:Mods;800:ui:mods.fighters.tab;1200:drop:" + zip +
        ";1300:uiready:mods.fighters.import;"
        "1400:uiready:mods.fighters.enable.DemoAuthors-Fighter_Trio;"
        "6000:uiready:mods.fighters.enable.DemoAuthors-Fighter_Trio;"
        "10000:uiready:mods.fighters.remove.DemoAuthors-Fighter_Trio;16000:quit");
    EXPECT_FALSE(logged("script target missing")) << log();
    EXPECT_EQ(runs_of("install-local"), 1) << log();
    EXPECT_EQ(runs_of("fighter-enable"), 1) << log();
    EXPECT_EQ(runs_of("fighter-disable"), 1) << log();
    EXPECT_EQ(runs_of("remove"), 1) << log();
    EXPECT_FALSE(fs::exists(mods / "DemoAuthors-Fighter_Trio"));
    EXPECT_EQ(read_file(data / "fighter-state/enabled.txt"), "");  // switched off again
}

TEST_F(ModsPage, EscapingZipIsRefusedAndNothingLandsOutside) {
    const fs::path zip = home / "escape.zip";
    const auto made = run_program({"/usr/bin/python3", "-c",
                                   "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n"
                                   "z.writestr('fighters.json', '{}')\nz.writestr('../escape', 'x')\nz.close()\n",
                                   zip.string()},
                                  {});
    ASSERT_EQ(made.status, 0) << made.err;
    run("300:ui:Mods;800:ui:mods.fighters.tab;1200:drop:" + zip.string() +
        ";1300:uiready:mods.fighters.import;5500:quit");
    EXPECT_TRUE(logged("would land outside the pack folder")) << log();
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(home.path(), ec))
        EXPECT_NE(e.path().filename(), "escape") << e.path();
    EXPECT_FALSE(fs::exists(mods / "escape"));
}

TEST_F(ModsPage, PlayWaitsForRecovery) {
    write_file(data / "mod-manager/journal.json",
               "{\"moves\": [], \"done\": 0, \"state\": {}, \"old_state\": {}, \"cleanup\": []}");
    env["TARVO_MOD_HELPER_FAIL_ONCE"] = "recover";  // the automatic recovery fails, the retry works
    // Retry recovery is disabled while a run goes on (the failed automatic one, the page's "status").
    run("1200:play;1500:ui:Mods;1600:uiready:mods.recover;5500:play;8000:quit");
    EXPECT_EQ(runs_of("recover"), 1) << log();  // the failed first run stops before logging its start
    EXPECT_TRUE(logged("Forced failure of recover")) << log();
    EXPECT_FALSE(fs::exists(data / "mod-manager/journal.json"));
    EXPECT_FALSE(game_report().empty()) << "Play works once recovery is done\n" << log();
}

}  // namespace
}  // namespace ui_e2e
