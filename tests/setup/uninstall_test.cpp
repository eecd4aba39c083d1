#include "setup/uninstall.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/entry.h"
#include "app/locations.h"
#include "app/records.h"
#include "setup/backup.h"
#include "setup/runner.h"
#include "steam/steam.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const std::string kNotMadeBySetup = "The data folder is not one setup made on its own, so it is left as it is.";
const std::string kNoExtractionState =
    "The data folder has no extraction-state.json, so it was not made by setup and is left as it is.";

}  // namespace

TEST(UninstallRules, BackupFolderName) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 2;
    t.tm_mday = 7;
    t.tm_hour = 9;
    t.tm_min = 5;
    EXPECT_EQ(app::backup_folder_for("/home/a/Documents", "/home/a", t),
              fs::path("/home/a/Documents/Tarvo Recompiled saves 2026-03-07 09.05"));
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
    write_file(dir / "folder-state/extraction-state.json/x", "");
    fs::create_symlink(home, dir / "link-to-home");
    fs::create_symlink(games / "Data", dir / "link-to-data");
    fs::path backup = home / "Documents/Tarvo Recompiled saves";
    write_file(home / "Documents/extraction-state.json", "{}");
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
    TempDir dir;
    fs::path home = dir / "home";
    fs::path install = home / "Apps/Tarvo";  // not the default: install.json remembers it
    fs::path data = home / "Games/TarvoRecompiled/Data";
    fs::path backup = home / "Documents/Tarvo Recompiled saves 2026-01-02 03.04";
    ScopedEnv base{"TARVO_APP_USER_BASE", home.string()};
    fs::path steam = make_steam_home(home);
    ScopedEnv home_env{"HOME", home.string()};
    ScopedEnv engine_exit{"TARVO_STAND_IN_UNINSTALL_EXIT", std::nullopt};
    app::UninstallJob job;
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
        app::remember_install_folder(install);
        job = {install, data, backup, true, payload_dir(), dir / "logs/uninstall.log", nullptr};
        reset();
    }
    static void reset() {
        app::Uninstall& u = app::uninstall_state();
        u.stage = app::kUninstallIdle;
        u.report = {};
    }
    app::UninstallReport run() {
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
    EXPECT_EQ(read_file(steam_shortcuts_file(home)).find("Tarvo Recompiled"), std::string::npos);
    EXPECT_FALSE(fs::exists(install));
    EXPECT_FALSE(fs::exists(data));
    EXPECT_FALSE(fs::exists(app::install_record_path()));
    app::steam_state() = app::SteamState{};
}

TEST_F(UninstallRun, KeepsTheDataFolderWithoutBackups) {
    job.delete_data = false;
    app::UninstallReport report = run();
    EXPECT_EQ(app::uninstall_state().stage.load(), app::kUninstallDone) << report.failure;
    EXPECT_FALSE(report.saves_backed_up || report.settings_backed_up);
    EXPECT_FALSE(fs::exists(backup));
    EXPECT_FALSE(fs::exists(install));
    EXPECT_EQ(read_file(data / "save/options.sav"), "o");
}

TEST_F(UninstallRun, NoSavesFolderStillBacksUpTheSettings) {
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
             bytes[54321] = 't';
             write_file(copy / "profile1/slot.sav", bytes);
         }},
        {"the saves grew meanwhile", [this](const fs::path&) { write_file(data / "save/options.sav", "o2"); }},
    };
    for (const auto& c : cases) {
        reset();
        fs::remove_all(backup);
        write_file(data / "save/options.sav", "o");
        job.after_saves_copy = c.change;
        app::UninstallReport report = run();
        EXPECT_EQ(app::uninstall_state().stage.load(), app::kUninstallStopped) << c.name;
        EXPECT_EQ(report.failure, "The copy of your saves does not match them. Your game and data were not deleted.")
            << c.name;
        EXPECT_FALSE(report.saves_backed_up) << c.name;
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
        fs::remove(steam_shortcuts_file(home));
        fs::remove(app::steam_record_path());
        fs::remove(data / "save/pipe");
        EXPECT_EQ(app::uninstall_state().stage.load(), app::kUninstallStopped);
        EXPECT_EQ(report.failure.rfind(c.failure, 0), 0u) << report.failure;
        EXPECT_TRUE(report.failure.size() >= c.ending.size() &&
                    report.failure.compare(report.failure.size() - c.ending.size(), c.ending.size(), c.ending) == 0)
            << report.failure;
        expect_untouched();
    }
}

TEST_F(UninstallRun, EngineFailureNamesItsLog) {
    ScopedEnv failing("TARVO_STAND_IN_UNINSTALL_EXIT", "2");
    app::UninstallReport report = run();
    EXPECT_EQ(report.failure, "Setup's uninstall stopped (exit 2); its log is in " + job.log_file.string() + ".");
    EXPECT_NE(read_file(job.log_file).find("exit status 2"), std::string::npos);
    EXPECT_TRUE(report.saves_backed_up && report.settings_backed_up);  // the backups were made first
    EXPECT_TRUE(fs::exists(install / "installed.json"));
    EXPECT_TRUE(fs::exists(data / "save/options.sav"));
    EXPECT_TRUE(fs::exists(app::install_record_path()));
}

// "UNINSTALL" refuses to start while a run goes on, and refuses a data folder setup did not make;
// either way nothing starts and nothing is removed.
TEST_F(UninstallRun, StartRefusesASecondRunAndAForeignDataFolder) {
    ScopedEnv install_env("TARVO_INSTALL_DIR", install.string());
    ScopedEnv data_env("TARVO_DATA", data.string());
    app::Uninstall& u = app::uninstall_state();
    ScopedRestore<bool> saved_delete(u.delete_data);
    ScopedRestore<fs::path> saved_backup(u.backup_dir);
    u.backup_dir = backup;
    u.delete_data = false;

    u.stage = app::kUninstallRunning;
    EXPECT_FALSE(app::start_uninstall());
    EXPECT_TRUE(app::uninstall_busy());
    reset();

    u.delete_data = true;
    write_file(dir / "plain/keep.txt", "kept");
    struct Case {
        fs::path data;
        std::string refusal;
    } cases[] = {{home, kNotMadeBySetup}, {dir / "plain", kNoExtractionState}};
    for (const auto& c : cases) {
        ScopedEnv refused("TARVO_DATA", c.data.string());
        EXPECT_FALSE(app::start_uninstall()) << c.data;
        EXPECT_EQ(app::setup_screens().setup_error, c.refusal) << c.data;
        EXPECT_EQ(u.stage.load(), app::kUninstallIdle) << c.data;
    }
    app::setup_screens().setup_error.clear();
    EXPECT_EQ(read_file(dir / "plain/keep.txt"), "kept");
    expect_untouched();
}

// The engine's uninstall leaves what it did not make; the launcher's own files go, and the
// installation folder stays with the user's file in it.
TEST_F(UninstallRun, KeepsTheUsersFilesInTheInstallationFolder) {
    job.delete_data = false;
    write_file(install / "my notes.txt", "mine");
    app::UninstallReport report = run();
    EXPECT_EQ(app::uninstall_state().stage.load(), app::kUninstallDone) << report.failure;
    EXPECT_EQ(read_file(install / "my notes.txt"), "mine");
    EXPECT_FALSE(fs::exists(install / "play.lock"));
    EXPECT_FALSE(fs::exists(install / "app-location.txt"));
    EXPECT_FALSE(fs::exists(install / "game"));
}
