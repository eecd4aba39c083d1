// The table of background activities: what refuses closing the window and what blocks Play.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

#include "app/activities.h"
#include "app/app_update.h"
#include "app/entry.h"
#include "app/process.h"
#include "app/records.h"
#include "saves/save_import.h"
#include "setup/runner.h"
#include "setup/uninstall.h"
#include "steam/steam.h"
#include "support/test_support.h"
#include "ui/activity_table.h"

namespace {

namespace fs = std::filesystem;

// Three stand-in activities whose state the tests set; each counts the stops asked of it.
bool g_busy[3];
int g_cancels[3];
bool busy0() { return g_busy[0]; }
bool busy1() { return g_busy[1]; }
bool busy2() { return g_busy[2]; }
void cancel0() { ++g_cancels[0]; }
void cancel1() { ++g_cancels[1]; }

const char* kRecovery = "Play is unavailable until an interrupted mod installation is recovered. Open Mods to fix it.";
const char* kImport = "Finishing save import. Play will be available when it finishes.";
const char* kModOperation = "Finishing a mod operation. Play will be available when it finishes.";

struct Activities : ::testing::Test {
    Activities() {
        for (int i = 0; i < 3; ++i) g_busy[i] = false, g_cancels[i] = 0;
    }
};

TEST_F(Activities, PlayIsBlockedByTheFirstBusyRowWithAText) {
    const app::Activity rows[] = {
        {"recovery", busy0, nullptr, kRecovery, false},
        {"import", busy1, nullptr, kImport, false},
        {"mod operation", busy2, nullptr, kModOperation, false},
    };
    struct Case {
        bool busy[3];
        const char* reason;
    };
    const Case cases[] = {
        {{false, false, false}, nullptr},      {{true, true, true}, kRecovery},   {{false, true, true}, kImport},
        {{false, false, true}, kModOperation}, {{true, false, false}, kRecovery},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 3; ++i) g_busy[i] = c.busy[i];
        EXPECT_STREQ(app::play_blocked_by(rows), c.reason);
    }
}

TEST_F(Activities, ABusyRowRefusesTheCloseAndIsAskedToStop) {
    const app::Activity rows[] = {
        {"setup run", busy0, cancel0, "", true},
        {"import", busy1, cancel1, kImport, true},
        {"recovery", busy2, nullptr, kRecovery, false},  // blocks Play, never the close
    };
    EXPECT_TRUE(app::window_may_close(rows));
    EXPECT_EQ(app::play_blocked_by(rows), nullptr);

    g_busy[2] = true;
    EXPECT_TRUE(app::window_may_close(rows));
    EXPECT_STREQ(app::play_blocked_by(rows), kRecovery);

    g_busy[1] = true;
    EXPECT_FALSE(app::window_may_close(rows));
    EXPECT_EQ(g_cancels[1], 1);
    EXPECT_EQ(g_cancels[0], 0);  // an idle row is left alone
    EXPECT_STREQ(app::play_blocked_by(rows), kImport);

    g_busy[0] = true;
    g_busy[1] = false;
    EXPECT_FALSE(app::window_may_close(rows));
    EXPECT_EQ(g_cancels[0], 1);
    EXPECT_STREQ(app::play_blocked_by(rows), kRecovery);  // a busy row without a text does not block Play
}

// The walk polls every row, then starts each row whose rule holds; a rule that does not hold
// starts nothing.
TEST_F(Activities, TheWalkPollsEveryRowAndStartsWhatIsDue) {
    static std::string calls;
    calls.clear();
    const app::Activity rows[] = {
        {.name = "a",
         .busy = busy0,
         .request_cancel = nullptr,
         .play_blocked_text = "",
         .keeps_window_open = false,
         .poll = [] { calls += "poll a;"; },
         .start_due = busy1,
         .start = [] { calls += "start a;"; }},
        {.name = "b",
         .busy = busy0,
         .request_cancel = nullptr,
         .play_blocked_text = "",
         .keeps_window_open = false,
         .start_due = busy2,
         .start = [] { calls += "start b;"; }},
        {.name = "c",
         .busy = busy0,
         .request_cancel = nullptr,
         .play_blocked_text = "",
         .keeps_window_open = false,
         .poll = [] { calls += "poll c;"; }},
    };
    app::poll_activities(rows);
    EXPECT_EQ(calls, "poll a;poll c;");
    EXPECT_FALSE(app::any_busy(rows));

    g_busy[2] = true;                  // b's rule holds
    EXPECT_TRUE(app::any_busy(rows));  // a start that is due keeps the frames coming
    calls.clear();
    app::poll_activities(rows, false);  // the window's first frame: polls only
    EXPECT_EQ(calls, "poll a;poll c;");
    calls.clear();
    app::poll_activities(rows);
    EXPECT_EQ(calls, "poll a;start b;poll c;");
}

// The launcher's own table, walked as the frame loop walks it, with no screen drawn.
struct LauncherTable : ::testing::Test {
    testing_support::TempDir dir;
    testing_support::ScopedEnv data{"TARVO_DATA", (dir / "data").string()};
    testing_support::ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").string()};
    testing_support::ScopedEnv tmp{"TMPDIR", (dir / "tmp").string()};
    testing_support::ScopedRestore<app::SaveImportState> saved_import{app::save_import_state()};
    testing_support::ScopedRestore<app::SteamState> saved_steam{app::steam_state()};
    testing_support::ScopedRestore<app::UpdateCheck> saved_check{app::update_check()};
    testing_support::ScopedRestore<fs::path> saved_payload{app::entry_state().setup_payload_dir};
    testing_support::ScopedRestore<fs::path> saved_install{app::install_state().install};

    LauncherTable() {
        fs::create_directories(dir / "tmp");
        app::steam_state() = app::SteamState{};
        app::update_check() = app::UpdateCheck{};
        app::entry_state().setup_payload_dir.clear();
        app::install_state().install = dir / "App";
        app::setup_session() = {};
    }
    ~LauncherTable() override {
        app::release_play_lock();
        app::setup_session() = {};
    }
    static void walk() { app::poll_activities(app::activities()); }
};

// A finished importer is reaped and its result taken by the walk alone: no page polls it.
TEST_F(LauncherTable, TheWalkReapsAFinishedChildAndTakesItsResult) {
    const fs::path payload = dir / "payload";
    testing_support::write_file(payload / "source/scripts/save-import.py", "# not run\n");
    testing_support::write_file(payload / "python/bin/python3",
                                "#!/bin/sh\nprintf '[import]\\nmessage=Checked by the stand-in\\n' > \"$7\"\n");
    testing_support::make_executable(payload / "python/bin/python3");
    app::ImporterPlaces places;
    places.working_folder = dir.path();
    places.payload = payload;
    app::SaveImportState& state = app::save_import_state();
    state = app::SaveImportState{};
    ASSERT_TRUE(app::start_save_import(state, places, dir / "save", "export", false, false, false));
    const int pid = state.import_pid;
    EXPECT_TRUE(app::any_busy(app::activities()));

    for (int i = 0; i < 2000 && app::save_import_busy(); ++i) {
        walk();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_FALSE(app::save_import_busy());
    EXPECT_EQ(state.import_pid, -1);
    EXPECT_EQ(state.import_message, "Checked by the stand-in");
    EXPECT_FALSE(state.import_failed);
    EXPECT_TRUE(fs::is_empty(dir / "tmp"));           // the result folder went with the result
    EXPECT_EQ(::waitpid(pid, nullptr, WNOHANG), -1);  // already reaped: no zombie is left
}

// What an uninstall would delete is measured on a thread of its own; the walk takes the sizes
// once they are ready, with no uninstall page drawn.
TEST_F(LauncherTable, TheWalkTakesTheUninstallSizesWithoutDrawing) {
    testing_support::ScopedEnv install_dir("TARVO_INSTALL_DIR", (dir / "App").string());
    testing_support::write_file(dir / "App/game.bin", std::string(3000, 'g'));
    testing_support::write_file(dir / "data/settings.ini", "x");
    app::Uninstall& u = app::uninstall_state();
    app::prepare_uninstall();
    EXPECT_TRUE(app::any_busy(app::activities()));
    for (int i = 0; i < 2000 && app::uninstall_measuring_busy(); ++i) {
        walk();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(u.sizes.has_value());
    EXPECT_EQ(u.sizes->install.files, 1u);
    EXPECT_EQ(u.sizes->install.bytes, 3000u);
    EXPECT_FALSE(app::uninstall_measuring_busy());
    u.sizes.reset();
    u.backup_dir.clear();
}

// Rows with a start rule start from the walk: the first update check at once, Steam's first status
// run once a Steam control has asked for it (and only once).
TEST_F(LauncherTable, DueActivitiesStartFromTheWalk) {
    walk();
    EXPECT_NE(app::update_check().state, 0);  // started (and, without setup files, settled at once)
    EXPECT_EQ(app::update_check().status, "This development copy has no update payload. Open the release page.");
    EXPECT_FALSE(app::steam_state().status_requested);  // nothing asked for Steam yet

    app::want_steam_status();
    EXPECT_TRUE(app::any_busy(app::activities()));
    walk();
    EXPECT_TRUE(app::steam_state().status_requested);
    EXPECT_TRUE(app::steam_state().status_known);  // without setup files the run could not start
    EXPECT_FALSE(app::any_busy(app::activities()));

    // An operation handed over by --resume-setup (without setup files it cannot start: the pages
    // are told so).
    app::resume_setup_operation("repair", "Repairing", (dir / "App").string(), (dir / "data").string(), "", false);
    EXPECT_TRUE(app::any_busy(app::activities()));
    walk();
    EXPECT_FALSE(app::setup_session().resume_pending);
    EXPECT_TRUE(app::setup_session().startup_start_failed);

    app::request_update_check();  // "Check for updates" pressed: a forced check at the next walk
    app::update_check().status.clear();
    walk();
    EXPECT_FALSE(app::update_check().forced_requested);
    EXPECT_FALSE(app::update_check().status.empty());
}

// The launcher's own table: a pending mod journal blocks Play with its text, and idle rows do not.
TEST(ActivityTable, AModJournalBlocksPlay) {
    testing_support::TempDir home;
    testing_support::ScopedEnv data("TARVO_DATA", home.path().string());
    EXPECT_EQ(app::play_blocked(), nullptr);
    EXPECT_TRUE(app::window_may_close(app::activities()));
    testing_support::write_file(home / "mod-manager/journal.json", "{}");
    EXPECT_STREQ(app::play_blocked(), kRecovery);
    EXPECT_TRUE(app::window_may_close(app::activities()));
}

}  // namespace
