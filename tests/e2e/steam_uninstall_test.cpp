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

    // Every regular file below the data folder (links walked through), by relative path, with its
    // bytes.
    std::map<std::string, std::string> data_files() const {
        std::map<std::string, std::string> files;
        std::error_code ec;
        for (auto it = fs::recursive_directory_iterator(data, fs::directory_options::follow_directory_symlink, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
            if (fs::is_regular_file(it->path()))
                files[it->path().lexically_relative(data).string()] = read_file(it->path());
        return files;
    }

    // Every file of `before` is in place, or in the backup (saves, songs), or was one of the app's
    // own entries of the data folder. (The launcher rewrites settings.ini when it starts: the test
    // above compares its backup.)
    void expect_nothing_lost(const std::map<std::string, std::string>& before) const {
        const fs::path backup = backup_folder();
        for (const auto& [path, bytes] : before) {
            const std::string first = fs::path(path).begin()->string();
            if (fs::exists(data / path) && read_file(data / path) == bytes) continue;
            if (first == "settings.ini") continue;
            if (first == "save" || first == "songs")
                EXPECT_EQ(read_file(backup / path), bytes) << path << " is neither in place nor backed up";
            else
                EXPECT_TRUE(first == "mods" || first == "mod-manager" || first == "song-state" ||
                            first == "extraction-state.json" || first == "logs")
                    << path << " was not the app's own";
        }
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

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

// Runs `command` and tells whether it ended with status 0.
bool runs(const std::vector<std::string>& command) {
    RunOptions options;
    options.timeout = std::chrono::seconds(20);
    return run_program(command, options).status == 0;
}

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
    // A link inside the data folder is backed up as what it points to: the folder goes.
    EXPECT_FALSE(fs::is_symlink(backup / "save/latest.sav"));
    EXPECT_EQ(read_file(backup / "save/latest.sav"), std::string(150000, '\x5a') + "\x01\xff");
    // The launcher rewrote the settings with every key when it started: the backup is that file.
    EXPECT_NE(read_file(backup / "settings.ini").find("\nfullscreen = false\n"), std::string::npos);
    EXPECT_EQ(shortcuts().find("Tarvo Recompiled"), std::string::npos);
    EXPECT_FALSE(fs::exists(install));
    EXPECT_FALSE(fs::exists(data));
    EXPECT_FALSE(fs::exists(home / "Games/TarvoRecompiled/install.json"));
}

// Saves reached through a link into the data folder, a data folder shared with another game, and
// the user's own songs: nothing is lost, and what the app did not make stays where it was.
TEST_F(SteamAndUninstall, UninstallLosesNothingTheUserDidNotAskToLose) {
    write_file(data / "profiles/Kel/profile.dat", "kel's profile");
    fs::create_symlink("../profiles/Kel", data / "save/Kel");
    write_file(data / "OtherGame/save.dat", "another game's save");
    write_file(data / "songs/mine/track.mp3", std::string(90000, '\x33'));
    const auto before = data_files();
    run(kUninstallWithData);
    EXPECT_TRUE(logged("[APP] uninstall: Done\n")) << log();
    EXPECT_TRUE(logged("[APP] uninstall: Kept 2 items that the app did not make: OtherGame, profiles. They stay in " +
                       data.string() + ".\n"))
        << log();
    expect_nothing_lost(before);
    EXPECT_FALSE(fs::is_symlink(backup_folder() / "save/Kel"));
    EXPECT_EQ(read_file(backup_folder() / "songs/mine/track.mp3"), std::string(90000, '\x33'));
    EXPECT_FALSE(fs::exists(data / "save"));
    EXPECT_FALSE(fs::exists(data / "songs"));
}

// The mod helper's update check (3 s after the first frame) must neither race the uninstall nor
// bring the data folder back afterwards. The pointer moves now and then, as a user's would, so
// frames keep coming after the uninstall.
TEST_F(SteamAndUninstall, NothingComesBackAfterAnUninstallAtOnce) {
    run("100:uiwait:Help;400:uiwait:Uninstall;700:uiwait:uninstall.data;1000:uiwait:uninstall.start;"
        "3500:move:100:100;4500:move:120:110;6000:move:140:120;9000:move:160:130;13000:move:180:140;"
        "17000:move:200:150;21000:move:220:160;25000:quit");
    EXPECT_TRUE(logged("[APP] uninstall: Done\n")) << log();
    EXPECT_FALSE(fs::exists(data)) << log();
    EXPECT_FALSE(fs::exists(install));
}

// A file system mounted inside the data folder stops the uninstall before anything changes. The
// launcher runs in a mount namespace of its own with a tmpfs at mods/big.
TEST_F(SteamAndUninstall, MountInsideTheDataFolderStopsTheUninstall) {
    const std::vector<std::string> wrapper = {"/usr/bin/unshare", "-m", "--propagation", "private"};
    std::vector<std::string> probe = wrapper;
    probe.insert(probe.end(), {"/usr/bin/mount", "-t", "tmpfs", "tmpfs", home.path().string() + "/runtime"});
    if (!runs(probe)) GTEST_SKIP() << "this test cannot mount a file system here (it needs root and unshare -m)";
    fs::create_directories(data / "mods/big");
    std::vector<std::string> mounting = wrapper;
    mounting.insert(mounting.end(), {"sh", "-c",
                                     "mount -t tmpfs tmpfs \"$1\" && echo precious > \"$1/file\" && "
                                     "shift && exec \"$@\"",
                                     "sh", (data / "mods/big").string()});
    run("300:uiwait:Help;1500:uiwait:Uninstall;3000:uiwait:uninstall.data;4500:uiwait:uninstall.start;"
        "6000:uiwait:uninstall.close;25000:quit",
        mounting);
    EXPECT_TRUE(logged("[APP] uninstall stopped: Other file systems are mounted inside the data folder (" +
                       (data / "mods/big").string() + "). Unmount them, then try again. Nothing was changed.\n"))
        << log();
    EXPECT_TRUE(backup_folder().empty());
    EXPECT_EQ(read_file(data / "save/options.sav"), "opts");
    EXPECT_TRUE(fs::exists(install / "installed.json"));
}

// Steam running stops the uninstall with the question every Steam control asks; cancelling it
// and trying again asks again, and "Close Steam and continue" finishes the uninstall.
TEST_F(SteamAndUninstall, SteamRunningAsksThenTryAgainAndCloseSteam) {
    add_shortcut();
    start_test_steam(home.path());
    run("300:uiwait:Help;1500:uiwait:Uninstall;3000:uiwait:uninstall.start;4500:uiwait:steam.cancel;"
        "6000:uiwait:uninstall.retry;7500:uiwait:uninstall.start;9000:uiwait:steam.close;"
        "10500:uiwait:uninstall.close;50000:quit");
    EXPECT_EQ(count_of(log(),
                       "[APP] uninstall stopped: Steam is running, so the game's shortcut was not removed. "
                       "Nothing else was changed.\n"),
              2u)
        << log();
    EXPECT_TRUE(logged("[APP] uninstall: Done\n")) << log();
    EXPECT_EQ(shortcuts().find("Tarvo Recompiled"), std::string::npos);
    EXPECT_EQ(read_file(home / "steam-calls.txt"), "\n-shutdown\n-silent\n");  // closed, started again
    EXPECT_FALSE(fs::exists(install));
    EXPECT_EQ(read_file(data / "save/options.sav"), "opts");  // the data folder was not asked for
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
