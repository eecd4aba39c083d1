/*
 * Tests uninstalling in two layers: rule functions checked on their own, and whole runs through
 * the UninstallRun fixture. The rule functions cover backup folder names, data folder refusal,
 * mount table parsing, deletion sizes and free names. The fixture builds an installation and a
 * data folder inside a temporary home, points the environment at them, and calls run_uninstall
 * directly after setting the shared uninstall stage to running. Each run leaves that process-wide
 * stage and its report behind. So each case calls reset first and removes any backup, Steam record
 * or shortcut file it made before the next case.
 */
#include "setup/uninstall.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>

#include "app/activities.h"
#include "app/entry.h"
#include "app/locations.h"
#include "app/records.h"
#include "mods/helper.h"
#include "setup/backup.h"
#include "setup/runner.h"
#include "steam/steam.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Refusal texts that data_folder_refusal returns and start_uninstall shows as setup_error. By the
// cases below, the first covers folders that are too high up or that hold the installation or the
// backup, and the second covers folders without the state file.
const std::string kNotMadeBySetup = "The data folder is not one setup made on its own, so it is left as it is.";
const std::string kNoExtractionState =
    "The data folder has no extraction-state.json, so it was not made by setup and is left as it is.";

}  // namespace

TEST(UninstallRules, BackupFolderName) {
    // tm_year counts from 1900 and tm_mon from 0, so the expected folder name adds those back;
    // minutes are padded to two digits.
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    EXPECT_EQ(app::backup_folder_for("/home/a/Documents", "/home/a", t),
              fs::path("/home/a/Documents/Tarvo Recompiled saves 2026-03-07 09.05"));
    // An empty documents folder falls back to the home folder.
    EXPECT_EQ(app::backup_folder_for("", "/home/a", t), fs::path("/home/a/Tarvo Recompiled saves 2026-03-07 09.05"));
}

TEST(UninstallRules, DataFolderSafety) {
    TempDir dir;
    fs::path home = dir / "home";
    fs::path games = home / "Games/TarvoRecompiled";
    write_file(games / "Data/extraction-state.json", "{}");
    write_file(games / "App/installed.json", "{}");
    write_file(home / "extraction-state.json", "{}");  // even with the file, the home folder is refused
    fs::create_directories(dir / "plain");
    // Here extraction-state.json is a folder rather than a file, and the check treats it as
    // absent.
    write_file(dir / "folder-state/extraction-state.json/x", "");
    // These links check that the refusal looks at the resolved target: the link to home is refused
    // and the link to the data folder is accepted.
    fs::create_symlink(home, dir / "link-to-home");
    fs::create_symlink(games / "Data", dir / "link-to-data");
    fs::path backup = home / "Documents/Tarvo Recompiled saves";
    write_file(home / "Documents/extraction-state.json", "{}");
    // An empty refusal means the folder may be deleted.
    struct Case {
        fs::path data;
        fs::path install;
        std::string refusal;
    } cases[] = {
        {games / "Data", games / "App", ""},
        {dir / "link-to-data", games / "App", ""},
        {"", games / "App", kNotMadeBySetup},
        {"/", games / "App", kNotMadeBySetup},
        {home, games / "App", kNotMadeBySetup},
        {dir / "link-to-home", games / "App", kNotMadeBySetup},
        {home / "Games/..", games / "App", kNotMadeBySetup},
        {dir.path(), games / "App", kNotMadeBySetup},          // the parent of the user base
        {games / "App", games / "App", kNotMadeBySetup},       // the installation itself
        {games, games / "App", kNotMadeBySetup},               // holds the installation
        {home / "Documents", games / "App", kNotMadeBySetup},  // would hold the backup
        {dir / "plain", games / "App", kNoExtractionState},
        {dir / "folder-state", games / "App", kNoExtractionState},
        {dir / "missing", games / "App", kNoExtractionState},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::data_folder_refusal(c.data, c.install, home, backup), c.refusal) << c.data;

    // The user base and the folders above it are refused on their own account, with the
    // installation and the backup folder outside the home folder.
    for (const fs::path& data : {home, dir / "link-to-home", dir.path()})
        EXPECT_EQ(app::data_folder_refusal(data, "/opt/tarvo-absent/App", home, "/srv/tarvo-absent/backup"),
                  kNotMadeBySetup)
            << data;
}

// A stand-in installation and data folder in a private home, and one uninstall run at a time.
class UninstallRun : public ::testing::Test {
public:
    // Members initialize in declaration order. So the user-base variable is set before
    // make_steam_home runs and HOME is set after it, and each ScopedEnv restores its variable when
    // the fixture is destroyed.
    TempDir dir;
    fs::path home = dir / "home";
    fs::path install = home / "Apps/Tarvo";  // not the default: install.json remembers it
    fs::path data = home / "Games/TarvoRecompiled/Data";
    fs::path backup = home / "Documents/Tarvo Recompiled saves 2026-01-02 03.04";
    ScopedEnv base{"TARVO_APP_USER_BASE", home.string()};
    fs::path steam = make_steam_home(home);
    ScopedEnv home_env{"HOME", home.string()};
    // The exit variable is cleared, so runs succeed unless a test sets it.
    ScopedEnv engine_exit{"TARVO_STAND_IN_UNINSTALL_EXIT", std::nullopt};
    app::UninstallJob job;
    // The payload folder is captured before the constructor overwrites it. The destructor puts it
    // back because entry_state is shared by the whole process.
    fs::path saved_payload = app::entry_state().setup_payload_dir;

    ~UninstallRun() override { app::entry_state().setup_payload_dir = saved_payload; }
    UninstallRun() {
        app::entry_state().setup_payload_dir = payload_dir();
        write_file(install / "installed.json", "{}");
        write_file(install / "game/tarvo-kelmar", "stand-in");
        write_file(install / "play.lock", "");
        write_file(install / "app-location.txt", "/opt/app");
        write_file(data / "extraction-state.json", "{}");
        write_file(data / "save/profile1/slot.sav", std::string(100000, 's'));
        write_file(data / "save/options.sav", "o");
        write_file(data / "settings.ini", "[display]\nfullscreen = true\n");
        // Records this non-default location, which gives expect_untouched an install record whose
        // presence it checks.
        app::remember_install_folder(install);
        job = {install, data, backup, true, payload_dir(), dir / "logs/uninstall.log", nullptr};
        // Clears whatever stage and report the previous test left in the process-wide uninstall
        // state.
        reset();
    }
    // Returns the shared state to idle with an empty report. This is needed before every run after
    // the first, because a finished run leaves the stage at done or stopped.
    static void reset() {
        app::Uninstall& u = app::uninstall_state();
        u.stage = app::kUninstallIdle;
        u.report = {};
    }
    app::UninstallReport run() {
        // run_uninstall is called directly, so the stage is set to running by hand. The tests read
        // the final stage right after the call, so the run completes within it.
        app::uninstall_state().stage = app::kUninstallRunning;
        app::run_uninstall(job);
        return app::uninstall_report();
    }
    // Nothing of the game or the data was touched.
    void expect_untouched() {
        EXPECT_TRUE(fs::exists(install / "installed.json"));
        EXPECT_TRUE(fs::exists(install / "game/tarvo-kelmar"));
        EXPECT_TRUE(fs::exists(install / "play.lock"));
        EXPECT_TRUE(fs::exists(app::install_record_path()));
        EXPECT_EQ(read_file(data / "save/options.sav"), "o");
        EXPECT_TRUE(fs::exists(data / "settings.ini"));
        EXPECT_FALSE(fs::exists(job.log_file));  // the engine never ran
    }
};

TEST_F(UninstallRun, RemovesEverythingAfterVerifiedBackups) {
    // The shortcut exists in the Steam library of the test's home and goes first.
    app::start_steam_operation("add", false);
    // Waits at most 4000 passes of 5 ms, about 20 seconds, for the shortcut add to finish, calling
    // poll_steam on each pass.
    for (int i = 0; i < 4000 && app::steam_busy(); ++i) {
        usleep(5000);
        app::poll_steam();
    }
    ASSERT_TRUE(fs::exists(app::steam_record_path()));

    app::UninstallReport report = run();
    EXPECT_EQ(app::uninstall_state().stage.load(), app::kUninstallDone) << report.failure;
    EXPECT_TRUE(report.saves_backed_up);
    EXPECT_TRUE(report.settings_backed_up);
    EXPECT_EQ(report.step, "Done");
    EXPECT_TRUE(report.note.empty());
    EXPECT_EQ(read_file(backup / "save/profile1/slot.sav"), std::string(100000, 's'));
    EXPECT_EQ(read_file(backup / "settings.ini"), "[display]\nfullscreen = true\n");
    EXPECT_FALSE(fs::exists(app::steam_record_path()));
    // The shortcut list itself is read again to confirm the entry is gone, not just the record.
    EXPECT_EQ(read_file(steam_shortcuts_file(home)).find("Tarvo Recompiled"), std::string::npos);
    EXPECT_FALSE(fs::exists(install));
    EXPECT_FALSE(fs::exists(data));
    EXPECT_FALSE(fs::exists(app::install_record_path()));
    // Steam state is process-wide, so it is cleared for later tests.
    app::steam_state() = app::SteamState{};
}

TEST_F(UninstallRun, KeepsTheDataFolderWithoutBackups) {
    // When the data is kept, no backup folder is made and the saves stay in place.
    job.delete_data = false;
    app::UninstallReport report = run();
    EXPECT_EQ(app::uninstall_state().stage.load(), app::kUninstallDone) << report.failure;
    EXPECT_FALSE(report.saves_backed_up || report.settings_backed_up);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(install));
    EXPECT_EQ(read_file(data / "save/options.sav"), "o");
}

TEST_F(UninstallRun, NoSavesFolderStillBacksUpTheSettings) {
    // Without a saves folder the saves flag is false, but the settings file is still copied and
    // the run completes.
    fs::remove_all(data / "save");
    app::UninstallReport report = run();
    EXPECT_EQ(app::uninstall_state().stage.load(), app::kUninstallDone) << report.failure;
    EXPECT_FALSE(report.saves_backed_up);
    EXPECT_TRUE(report.settings_backed_up);
    EXPECT_TRUE(fs::exists(backup / "settings.ini"));
}

// A copy that differs from the saves, whether the copy or the saves changed meanwhile: the engine
// never runs and nothing is deleted.
TEST_F(UninstallRun, UnverifiedSavesCopyStopsBeforeAnythingIsDeleted) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> change;
    } cases[] = {
        {"one byte of the copy",
         [](const fs::path& copy) {
             std::string bytes = read_file(copy / "profile1/slot.sav");
             // Byte 54321 lies inside the 100000-byte save, so the copy differs by one byte while
             // its size still matches.
             bytes[54321] = 't';
             write_file(copy / "profile1/slot.sav", bytes);
         }},
        {"the saves grew meanwhile", [this](const fs::path&) { write_file(data / "save/options.sav", "o2"); }},
    };
    for (const auto& c : cases) {
        // Each case starts from idle, with no backup and the original options.sav, since the
        // previous case may have changed all three.
        reset();
        fs::remove_all(backup);
        write_file(data / "save/options.sav", "o");
        job.after_saves_copy = c.change;
        app::UninstallReport report = run();
        EXPECT_EQ(app::uninstall_state().stage.load(), app::kUninstallStopped) << c.name;
        EXPECT_EQ(report.failure, "The copy of your saves does not match them. Your game and data were not deleted.")
            << c.name;
        EXPECT_FALSE(report.saves_backed_up) << c.name;
        // Restored before expect_untouched, which compares options.sav to its first content; the
        // second case changed it on purpose.
        write_file(data / "save/options.sav", "o");
        expect_untouched();
    }
}

TEST_F(UninstallRun, StopsAndSaysWhatWasKept) {
    struct Case {
        const char* name;
        std::function<void(UninstallRun&)> arrange;
        std::string failure;  // the start of the text
        std::string ending;
    } cases[] = {
        {"Steam removal fails",
         [](UninstallRun& t) {
             // A record saying a shortcut exists, beside a shortcut list that cannot be read,
             // makes the Steam step fail first.
             write_file(app::steam_record_path(), "{}");
             write_file(steam_shortcuts_file(t.home), "damaged");
         },
         "The Steam shortcut could not be removed: Steam's list of non-Steam games is damaged",
         ". Nothing else was changed."},
        {"a FIFO among the saves", [](UninstallRun& t) { ::mkfifo((t.data / "save/pipe").c_str(), 0600); },
         "Your saves could not be copied (", "pipe: not a file, folder or link). Your game and data were not deleted."},
        {"no setup files", [](UninstallRun& t) { t.job.payload.clear(); }, "This copy of the app has no setup files.",
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        fs::remove_all(backup);
        c.arrange(*this);
        app::UninstallReport report = run();
        // Cleanup runs before the checks, so a failed expectation still leaves the next case
        // clean.
        fs::remove(steam_shortcuts_file(home));
        fs::remove(app::steam_record_path());
        fs::remove(data / "save/pipe");
        EXPECT_EQ(app::uninstall_state().stage.load(), app::kUninstallStopped);
        // rfind at position 0 tests for the prefix, and the compare below tests for the suffix.
        EXPECT_EQ(report.failure.rfind(c.failure, 0), 0u) << report.failure;
        EXPECT_TRUE(report.failure.size() >= c.ending.size() &&
                    report.failure.compare(report.failure.size() - c.ending.size(), c.ending.size(), c.ending) == 0)
            << report.failure;
        EXPECT_EQ(report.failure.find(".."), std::string::npos) << report.failure;  // one period per sentence
        expect_untouched();
    }
}

TEST_F(UninstallRun, EngineFailureNamesItsLog) {
    // The engine exits with status 2 for this test only. The backups already exist by then, but
    // nothing is deleted.
    ScopedEnv failing("TARVO_STAND_IN_UNINSTALL_EXIT", "2");
    app::UninstallReport report = run();
    EXPECT_EQ(report.failure, "Setup's uninstall stopped (exit 2); its log is in " + job.log_file.string() + ".");
    EXPECT_NE(read_file(job.log_file).find("exit status 2"), std::string::npos);
    EXPECT_TRUE(report.saves_backed_up && report.settings_backed_up);  // the backups were made first
    EXPECT_TRUE(fs::exists(install / "installed.json"));
    EXPECT_TRUE(fs::exists(data / "save/options.sav"));
    EXPECT_TRUE(fs::exists(app::install_record_path()));
}

//--------------------------------------------------------------------------------------------------
// Nothing the user did not ask to lose is lost
//--------------------------------------------------------------------------------------------------

namespace {

// Every regular file below `root`, by relative path, with its bytes; links into `root` are walked
// through, as a user opening the folder would see them.
std::map<std::string, std::string> files_below(const fs::path& root) {
    // Keys are paths relative to root, so the snapshots taken before and after compare files by
    // location.
    std::map<std::string, std::string> files;
    std::error_code ec;
    // Iteration stops at the first error instead of throwing. Following directory links lists the
    // files of a linked folder under the link's own path.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::follow_directory_symlink, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (fs::is_regular_file(it->path()))
            files[it->path().lexically_relative(root).string()] = read_file(it->path());
    return files;
}

}  // namespace

// Each case arranges a data folder, uninstalls with it, and finds every file that existed before
// either in place, or (saves, songs, settings) in the verified backup, or among the app's own
// entries that were deleted.
TEST_F(UninstallRun, DeletesNothingTheUserDidNotAskToLose) {
    struct Case {
        const char* name;
        std::function<void(UninstallRun&)> arrange;
        std::function<void(UninstallRun&, const app::UninstallReport&)> check;
    } cases[] = {
        {"saves reached through links",
         [](UninstallRun& t) {
             write_file(t.data / "profiles/Kel/profile.dat", "kel's profile");
             // Relative links that stay inside the data folder are backed up as real folders and
             // files. The absolute link to a file outside stays a link.
             fs::create_symlink("../profiles/Kel", t.data / "save/Kel");
             write_file(t.data / "mod-manager/ghost.sav", "kept by a mod");
             fs::create_symlink("../mod-manager/ghost.sav", t.data / "save/ghost.sav");
             write_file(t.dir / "elsewhere/outside.sav", "outside");
             fs::create_symlink(t.dir / "elsewhere/outside.sav", t.data / "save/outside.sav");
         },
         [](UninstallRun& t, const app::UninstallReport& report) {
             EXPECT_TRUE(report.saves_backed_up);
             EXPECT_FALSE(fs::is_symlink(t.backup / "save/Kel"));
             EXPECT_FALSE(fs::is_symlink(t.backup / "save/ghost.sav"));
             EXPECT_TRUE(fs::is_symlink(t.backup / "save/outside.sav"));  // its target is not deleted
             EXPECT_EQ(read_file(t.dir / "elsewhere/outside.sav"), "outside");
         }},
        {"a data folder shared with other things",
         [](UninstallRun& t) {
             write_file(t.data / "OtherGame/save.dat", "another game's save");
             write_file(t.data / "notes.txt", "mine");
         },
         [](UninstallRun& t, const app::UninstallReport& report) {
             // Entries the app did not make are counted and named in the kept text, and the app's
             // own entries beside them are still removed.
             EXPECT_EQ(report.kept, "Kept 2 items that the app did not make: OtherGame, notes.txt. They stay in " +
                                        t.data.string() + ".");
             EXPECT_FALSE(fs::exists(t.data / "save"));
             EXPECT_FALSE(fs::exists(t.data / "extraction-state.json"));
             EXPECT_TRUE(report.note.empty()) << report.note;
         }},
        {"the user's own songs",
         [](UninstallRun& t) {
             // song-state is the app's own and is deleted without a backup, while songs is backed
             // up.
             write_file(t.data / "songs/mine/track.mp3", std::string(70000, 'm'));
             write_file(t.data / "song-state/library.txt", "made by the launcher");
         },
         [](UninstallRun& t, const app::UninstallReport& report) {
             EXPECT_TRUE(report.songs_backed_up);
             EXPECT_FALSE(fs::exists(t.data));
             EXPECT_FALSE(fs::exists(t.backup / "song-state"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        fs::remove_all(backup);
        fs::remove_all(data);
        write_file(data / "extraction-state.json", "{}");
        write_file(data / "save/options.sav", "o");
        write_file(data / "settings.ini", "[display]\n");
        write_file(data / "mods/pack/manifest.ini", "app's own");
        write_file(install / "installed.json", "{}");
        c.arrange(*this);
        // The snapshot is taken after arrange, so it includes files reached through the case's
        // links.
        const std::map<std::string, std::string> before = files_below(data);

        app::UninstallReport report = run();
        ASSERT_EQ(app::uninstall_state().stage.load(), app::kUninstallDone) << report.failure;
        // Each earlier file must be in one of three places. It is unchanged in place, or it is
        // under save, songs or settings.ini and backed up byte for byte, or it is under an entry
        // the app counts as its own.
        for (const auto& [path, bytes] : before) {
            const std::string first = fs::path(path).begin()->string();
            if (read_file(data / path) == bytes && fs::exists(data / path)) continue;  // kept in place
            if (first == "save" || first == "songs" || first == "settings.ini")
                EXPECT_EQ(read_file(backup / path), bytes) << path << " is neither in place nor backed up";
            else
                EXPECT_TRUE(app::is_data_folder_entry(first)) << path << " was not the app's own";
        }
        c.check(*this, report);
    }
}

// A file system mounted inside the app's entries of the data folder stops the uninstall before
// anything changes; mounts elsewhere do not matter.
TEST_F(UninstallRun, MountedFileSystemsStopTheUninstallFirst) {
    write_file(data / "mods/big/texture.png", "on another disk");
    // In a mountinfo line the fifth field is the mount point; the second line mounts a tmpfs at
    // mods/big inside the data folder.
    write_file(dir / "mountinfo",
               "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n"
               "40 22 0:50 / " +
                   data.string() + "/mods/big rw - tmpfs tmpfs rw\n");
    // job.mountinfo points the run at this table.
    job.mountinfo = dir / "mountinfo";
    write_file(app::steam_record_path(), "{}");  // a shortcut to remove: it must stay too
    app::UninstallReport report = run();
    EXPECT_TRUE(fs::exists(app::steam_record_path()));
    fs::remove(app::steam_record_path());
    EXPECT_EQ(app::uninstall_state().stage.load(), app::kUninstallStopped);
    EXPECT_EQ(report.failure, "Other file systems are mounted inside the data folder (" + data.string() +
                                  "/mods/big). Unmount them, then try again. Nothing was changed.");
    EXPECT_EQ(read_file(data / "mods/big/texture.png"), "on another disk");
    EXPECT_FALSE(fs::exists(backup));
    expect_untouched();
}

TEST(UninstallRules, MountsInsideTheAppsEntries) {
    const fs::path data = "/home/a/Games/Data Folder";
    // Spaces in mount points are written as \040 and have to be decoded to match the data folder's
    // name.
    const std::string table =
        "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
        "40 22 0:50 / /home/a/Games/Data\\040Folder/mods/big rw - tmpfs tmpfs rw\n"
        "41 22 0:51 / /home/a/Games/Data\\040Folder/save/x/deep rw - tmpfs tmpfs rw\n"
        "42 22 0:52 / /home/a/Games/Data\\040Folder/OtherGame/disk rw - tmpfs tmpfs rw\n"  // kept: no matter
        "43 22 0:53 / /home/a/Games/Data\\040Folder rw - tmpfs tmpfs rw\n"                 // the folder itself
        "44 22 0:54 / /home/a/Games/Data\\040Folder2/mods rw - tmpfs tmpfs rw\n"           // a sibling
        "45 22 0:55 / /home/a/Games/Data\\040Folder/mods.new/x rw - tmpfs tmpfs rw\n"
        "truncated line\n";
    // Only mounts below the app's entries are reported, here those under mods, save and mods.new.
    // Mounts under OtherGame, on the folder itself or on the sibling Data Folder2 are not
    // reported, and neither is the truncated line.
    EXPECT_EQ(app::mounts_inside_own_entries(data, table),
              (std::vector<fs::path>{data / "mods/big", data / "save/x/deep", data / "mods.new/x"}));
}

TEST_F(UninstallRun, SteamRunningAsksAndCloseSteamContinues) {
    // The test's bin folder goes first in PATH, so the Steam command found is the test's own.
    ScopedEnv path{"PATH", (home / "bin").string() + ":" + std::getenv("PATH")};
    // The shortcut is added through the engine before Steam starts, so the uninstall finds it
    // present.
    RunResult added = run_steam_engine(home, "add", fs::canonical(launcher_path()));
    ASSERT_EQ(added.status, 0) << added.err;
    start_test_steam(home);
    app::UninstallReport report = run();
    EXPECT_EQ(app::uninstall_state().stage.load(), app::kUninstallStopped);
    EXPECT_TRUE(report.steam_running);
    EXPECT_EQ(report.failure, "Steam is running, so the game's shortcut was not removed. Nothing else was changed.");
    expect_untouched();

    reset();
    // With close_steam set, the same run closes Steam, removes the shortcut and completes.
    job.close_steam = true;
    report = run();
    EXPECT_EQ(app::uninstall_state().stage.load(), app::kUninstallDone) << report.failure;
    EXPECT_FALSE(report.steam_running);
    EXPECT_FALSE(fs::exists(app::steam_record_path()));
    EXPECT_EQ(read_file(steam_shortcuts_file(home)).find("Tarvo Recompiled"), std::string::npos);
    EXPECT_EQ(read_file(home / "steam-calls.txt"), "\n-shutdown\n-silent\n");  // closed, started again
    stop_test_steam(home);
}

TEST_F(UninstallRun, TheDefaultRootGoesWhenNothingElseIsInIt) {
    const fs::path root = home / "Games/TarvoRecompiled";
    // Moving the installation under the default root puts both App and Data in it, so nothing else
    // is there to keep the root.
    job.install = root / "App";
    fs::rename(install, job.install);
    app::remember_install_folder(job.install);
    app::UninstallReport report = run();
    EXPECT_EQ(app::uninstall_state().stage.load(), app::kUninstallDone) << report.failure;
    EXPECT_FALSE(fs::exists(root));
    // The root's parent stays.
    EXPECT_TRUE(fs::exists(home / "Games"));

    // Something of the user's beside them keeps it.
    reset();
    write_file(job.install / "installed.json", "{}");
    write_file(data / "extraction-state.json", "{}");
    // A user file directly in the root keeps the root from being removed.
    write_file(root / "readme.txt", "mine");
    fs::remove_all(backup);
    report = run();
    EXPECT_EQ(app::uninstall_state().stage.load(), app::kUninstallDone) << report.failure;
    EXPECT_EQ(read_file(root / "readme.txt"), "mine");
}

TEST(UninstallRules, FreshBackupFolder) {
    TempDir dir;
    const fs::path wanted = dir / "Tarvo Recompiled saves 2026-12-14 05.13";
    // An unused name comes back unchanged; taken names get " (2)", then " (3)" and so on.
    EXPECT_EQ(app::fresh_backup_folder(wanted), wanted);
    fs::create_directories(wanted);
    EXPECT_EQ(app::fresh_backup_folder(wanted), fs::path(wanted.string() + " (2)"));
    fs::create_symlink("nowhere", wanted.string() + " (2)");  // a dangling link takes the name too
    EXPECT_EQ(app::fresh_backup_folder(wanted), fs::path(wanted.string() + " (3)"));
}

TEST(UninstallRules, MeasuresWhatWouldBeDeleted) {
    TempDir dir;
    write_file(dir / "App/installed.json", "{}");
    write_file(dir / "App/game/program", std::string(3000, 'p'));
    write_file(dir / "Data/save/a.sav", std::string(1000, 'a'));
    write_file(dir / "Data/settings.ini", "12345");
    write_file(dir / "Data/OtherGame/big.dat", std::string(9000, 'o'));
    write_file(dir / "Data/notes.txt", "n");
    // The install side counts installed.json and program: 2 + 3000 = 3002 bytes in 2 files. The
    // data side counts only the app's entries save/a.sav and settings.ini: 1000 + 5 = 1005 bytes,
    // while OtherGame and notes.txt are listed as kept.
    const app::DeletionSizes sizes = app::measure_deletion(dir / "App", dir / "Data");
    EXPECT_EQ(sizes.install.files, 2u);
    EXPECT_EQ(sizes.install.bytes, 3002u);
    EXPECT_EQ(sizes.data.files, 2u);
    EXPECT_EQ(sizes.data.bytes, 1005u);
    EXPECT_EQ(sizes.data_kept, (std::vector<std::string>{"OtherGame", "notes.txt"}));

    struct Case {
        app::TreeCount count;
        const char* text;
    } cases[] = {
        {{1, 812}, "812 bytes in 1 file"},
        {{2, 1536}, "1.5 KiB in 2 files"},
        {{40, 3u << 20}, "3.0 MiB in 40 files"},
        {{3412, uint64_t(12.4 * (1u << 30))}, "12.4 GiB in 3412 files"},
    };
    // Sizes below 1 KiB print as bytes, and larger ones get one decimal in the largest unit that
    // fits, so 1536 bytes is 1.5 KiB; a single file is written in the singular.
    for (const auto& c : cases) EXPECT_EQ(app::size_text(c.count), c.text);
}

// While an uninstall holds the installation nothing else starts on it: no mod helper run (which
// would make the data folder's mods and mod-manager again), no setup run, no Steam change.
TEST_F(UninstallRun, NothingElseStartsWhileTheInstallationIsClaimed) {
    ScopedEnv data_env("TARVO_DATA", data.string());
    ScopedEnv python("TARVO_MOD_PYTHON", "/usr/bin/python3");
    // The mod-manager folder is removed first, so its reappearance shows that the mod helper ran.
    fs::remove_all(data / "mod-manager");
    app::claim_installation(true);
    EXPECT_FALSE(app::start_mod_operation("check-updates", ""));
    EXPECT_FALSE(app::start_setup_operation("repair", "Repairing", install.string(), data.string(), "", false));
    app::start_steam_operation("add", false);
    // While the claim holds, the Steam start returns without becoming busy.
    EXPECT_FALSE(app::steam_busy());
    EXPECT_FALSE(fs::exists(data / "mod-manager"));
    app::claim_installation(false);
    // Without the claim the same start goes ahead.
    EXPECT_TRUE(app::start_mod_operation("check-updates", ""));
    // Resets the mod helper state left by the operation that was just started.
    app::reset_mod_helper_for_tests();
    EXPECT_TRUE(fs::exists(data / "mod-manager"));
}

// "UNINSTALL" refuses to start while a run goes on, and refuses a data folder setup did not make;
// either way nothing starts and nothing is removed.
TEST_F(UninstallRun, StartRefusesASecondRunAndAForeignDataFolder) {
    ScopedEnv install_env("TARVO_INSTALL_DIR", install.string());
    ScopedEnv data_env("TARVO_DATA", data.string());
    app::Uninstall& u = app::uninstall_state();
    // ScopedRestore puts the shared delete_data and backup_dir back when the test ends.
    ScopedRestore<bool> saved_delete(u.delete_data);
    ScopedRestore<fs::path> saved_backup(u.backup_dir);
    u.backup_dir = backup;
    u.delete_data = false;

    // With a run already marked as running, start_uninstall refuses and the state stays busy.
    u.stage = app::kUninstallRunning;
    EXPECT_FALSE(app::start_uninstall(""));
    EXPECT_TRUE(app::uninstall_busy());
    reset();

    u.delete_data = true;
    write_file(dir / "plain/keep.txt", "kept");
    struct Case {
        fs::path data;
        std::string refusal;
    } cases[] = {{home, kNotMadeBySetup}, {dir / "plain", kNoExtractionState}};
    for (const auto& c : cases) {
        // Each refused data folder sets setup_error and leaves the stage idle.
        ScopedEnv refused("TARVO_DATA", c.data.string());
        EXPECT_FALSE(app::start_uninstall("")) << c.data;
        EXPECT_EQ(app::setup_session().setup_error, c.refusal) << c.data;
        EXPECT_EQ(u.stage.load(), app::kUninstallIdle) << c.data;
    }
    // setup_error is shared, so it is cleared for later tests.
    app::setup_session().setup_error.clear();
    EXPECT_EQ(read_file(dir / "plain/keep.txt"), "kept");
    expect_untouched();
}

// The engine's uninstall leaves what it did not make; the launcher's own files go, and the
// installation folder stays with the user's file in it.
TEST_F(UninstallRun, KeepsTheUsersFilesInTheInstallationFolder) {
    // The data is kept, so only how the installation folder is handled gets checked.
    job.delete_data = false;
    write_file(install / "my notes.txt", "mine");
    app::UninstallReport report = run();
    EXPECT_EQ(app::uninstall_state().stage.load(), app::kUninstallDone) << report.failure;
    // The user's file survives while play.lock, app-location.txt and the game folder are removed.
    EXPECT_EQ(read_file(install / "my notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(install / "play.lock"));
    EXPECT_FALSE(fs::exists(install / "app-location.txt"));
    EXPECT_FALSE(fs::exists(install / "game"));
}
