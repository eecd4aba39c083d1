// The Steam button, the repair page's Steam section and the uninstall page through the real window,
// with a Steam laid out in the test's own home and the tests' steam program on PATH.
#include "ui_fixture.h"

namespace ui_e2e {

namespace {

class SteamAndUninstall : public LauncherWindow {
protected:
    fs::path steam_root = make_steam_home(home.path());
    fs::path app_data = home / ".local/share/TarvoRecompiled";

    SteamAndUninstall() {
        install_stand_in_game();
        write_file(data / "extraction-state.json", "{}\n");
        write_file(data / "save/profile1/story.sav", std::string(150000, '\x5a') + "\x01\xff");
        write_file(data / "save/options.sav", "opts");
        fs::create_symlink("profile1/story.sav", data / "save/latest.sav");
        write_file(settings_file, "[display]\nfullscreen = false\n");
        env["PATH"] = (home / "bin").string() + ":" + env["PATH"];
    }
    ~SteamAndUninstall() override { stop_test_steam(home.path()); }

    std::string shortcuts() const { return read_file(steam_shortcuts_file(home.path())); }

    // The shortcut as an earlier "add" left it, with the launcher's record of it.
    void add_shortcut() {
        RunResult added = run_steam_engine(home.path(), "add", fs::canonical(launcher_path()));
        ASSERT_EQ(added.status, 0) << added.err;
        ASSERT_TRUE(fs::exists(app_data / "steam.json"));
    }

    // The dated backup folder the uninstall made, or "" when there is none.
    fs::path backup_folder() const {
        for (const fs::path& where : {home.path() / "Documents", home.path()}) {
            std::error_code ec;
            for (const auto& e : fs::directory_iterator(where, ec))
                if (e.path().filename().string().rfind("Tarvo Recompiled saves ", 0) == 0) return e.path();
        }
        return {};
    }
};

// A script's quit ends the launcher at once, even while a Steam run goes on, so each script leaves
// the engine runs (a Python start each, several seconds on a busy machine) ample time.
// Help, "Uninstall...", "Also delete the data folder", UNINSTALL, and Close once it has ended, far
// enough apart that two clicks never fall into one frame; the quit at 25 s is there in case a page
// never comes.
const std::string kUninstallWithData =
    "300:uiwait:Help;1500:uiwait:Uninstall;3000:uiwait:uninstall.data;4500:uiwait:uninstall.start;"
    "6000:uiwait:uninstall.close;25000:quit";

}  // namespace

TEST_F(SteamAndUninstall, AddToSteamFromTheHomeScreen) {
    run("300:uiwait:home.steam;20000:quit");
    EXPECT_EQ(result.status, 0) << log();
    EXPECT_TRUE(logged("[APP] steam: status exit 0; not in the library; \n")) << log();
    EXPECT_TRUE(logged("[APP] steam: add\n")) << log();
    EXPECT_TRUE(logged("[APP] steam: add exit 0; in the library; Added to Ana's Steam library.\n")) << log();
    EXPECT_NE(shortcuts().find("Tarvo Recompiled"), std::string::npos);
    EXPECT_NE(shortcuts().find("\"" + fs::canonical(launcher_path()).string() + "\""), std::string::npos);
    EXPECT_TRUE(fs::exists(app_data / "steam.json"));
    EXPECT_FALSE(logged("script target missing")) << log();
}

TEST_F(SteamAndUninstall, SteamRunningAsksThenClosesItAndAdds) {
    start_test_steam(home.path());
    run("300:uiwait:home.steam;1000:uiwait:steam.close;20000:quit");
    EXPECT_TRUE(logged("[APP] steam: add (closing Steam)\n")) << log();
    EXPECT_TRUE(logged("[APP] steam: add exit 0; in the library;")) << log();
    EXPECT_NE(shortcuts().find("Tarvo Recompiled"), std::string::npos);
    EXPECT_EQ(read_file(home / "steam-calls.txt"), "\n-shutdown\n-silent\n");  // closed, started again
}

TEST_F(SteamAndUninstall, RemoveFromTheRepairPage) {
    add_shortcut();
    run("300:uiwait:Help;700:uiwait:Maintenance;1200:uiwait:steam.remove;20000:quit");
    EXPECT_TRUE(logged("[APP] steam: remove exit 0; not in the library; Removed from Ana's")) << log();
    EXPECT_EQ(shortcuts().find("Tarvo Recompiled"), std::string::npos);
    EXPECT_FALSE(fs::exists(app_data / "steam.json"));
}

TEST_F(SteamAndUninstall, UninstallWithTheDataFolder) {
    add_shortcut();
    write_file(home / "Games/TarvoRecompiled/install.json", "{\"install\": \"" + install.string() + "\"}\n");
    run(kUninstallWithData);
    EXPECT_EQ(result.status, 0) << log();
    EXPECT_TRUE(logged("[APP] uninstall: Removing it from Steam\n")) << log();
    EXPECT_TRUE(logged("[APP] uninstall: Done\n")) << log();
    fs::path backup = backup_folder();
    ASSERT_FALSE(backup.empty()) << log();
    EXPECT_EQ(read_file(backup / "save/profile1/story.sav"), std::string(150000, '\x5a') + "\x01\xff");
    EXPECT_EQ(read_file(backup / "save/options.sav"), "opts");
    EXPECT_EQ(fs::read_symlink(backup / "save/latest.sav"), fs::path("profile1/story.sav"));
    // The launcher rewrote the settings with every key when it started: the backup is that file.
    EXPECT_NE(read_file(backup / "settings.ini").find("\nfullscreen = false\n"), std::string::npos);
    EXPECT_EQ(shortcuts().find("Tarvo Recompiled"), std::string::npos);
    EXPECT_FALSE(fs::exists(install));
    EXPECT_FALSE(fs::exists(data));
    EXPECT_FALSE(fs::exists(home / "Games/TarvoRecompiled/install.json"));
}

TEST_F(SteamAndUninstall, FailingSteamRemovalChangesNothing) {
    add_shortcut();
    const std::string damaged = shortcuts().substr(0, 30);
    write_file(steam_shortcuts_file(home.path()), damaged);
    run(kUninstallWithData);
    EXPECT_TRUE(
        logged("[APP] uninstall stopped: The Steam shortcut could not be removed: Steam's list of non-Steam games "
               "is damaged"))
        << log();
    EXPECT_TRUE(logged(". Nothing else was changed.\n")) << log();
    EXPECT_TRUE(backup_folder().empty());
    EXPECT_EQ(shortcuts(), damaged);
    EXPECT_TRUE(fs::exists(install / "installed.json"));
    EXPECT_EQ(read_file(data / "save/options.sav"), "opts");
    EXPECT_TRUE(fs::exists(settings_file));
}

}  // namespace ui_e2e
