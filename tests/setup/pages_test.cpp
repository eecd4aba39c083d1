/*
 * Tests the setup pages' text helpers and their choice of screen: step list lines with their marks
 * and colours, result titles, elapsed-time text, which page follows a run, and the game update
 * labels and operation.
 */
#include <gtest/gtest.h>

#include "app/entry.h"
#include "app/records.h"
#include "setup/pages/operation_pages.h"
#include "setup/pages/screens.h"
#include "setup/repair.h"

TEST(StepList, MarksAndReusedText) {
    app::SetupRun run;
    // Step 1 comes before the current step, step 3 is the current one and step 5 comes after it.
    run.current_step = 3;
    run.reused[1] = true;
    // With true, a step before the current one is marked done and gains "(reused)" when marked
    // reused.
    auto done = app::step_line(run, 1, true);
    EXPECT_EQ(done.text, "[x] Check your game files  (reused)");
    EXPECT_FLOAT_EQ(done.r, 0.8f);
    auto current = app::step_line(run, 3, true);
    EXPECT_EQ(current.text, "[>] Prepare game code");
    EXPECT_FLOAT_EQ(current.r, 214.0f / 255.0f);
    EXPECT_EQ(app::step_line(run, 3, false).text, "[!] Prepare game code");  // ended without success
    auto later = app::step_line(run, 5, true);
    EXPECT_EQ(later.text, "[ ] Build the game");
    EXPECT_FLOAT_EQ(later.g, 0.5f);
    run.exit_code = 0;  // a success shows every step done, whatever the markers said
    // Step 7 is after the current step and passed false, yet it shows done because exit_code is 0.
    EXPECT_EQ(app::step_line(run, 7, false).text, "[x] Finish setup");
}

TEST(ResultPage, TitlesAndElapsed) {
    app::SetupRun run;
    struct Case {
        int exit;
        const char* title;
    } cases[] = {
        {0, "READY TO PLAY"}, {6, "CANCELLED"}, {4, "SETUP STOPPED"}, {3, "SETUP STOPPED"}, {1, "SETUP STOPPED"}};
    for (const auto& c : cases) {
        run.exit_code = c.exit;
        EXPECT_STREQ(app::result_title(run), c.title);
    }
    EXPECT_EQ(app::format_elapsed(0), "0:00");
    // Milliseconds are truncated to whole seconds: 59,999 ms shows 0:59.
    EXPECT_EQ(app::format_elapsed(59999), "0:59");
    EXPECT_EQ(app::format_elapsed(61000), "1:01");
    // 3,725,000 ms is 3,725 s, or 62 min 5 s; minutes are not carried into hours.
    EXPECT_EQ(app::format_elapsed(3725000), "62:05");
}

// The setup logic reports runs (going, ended); the pages decide what shows.
TEST(SetupPages, FollowTheRunsTheLogicReports) {
    using S = app::SetupScreenState;
    struct Case {
        const char* what;
        S shown;
        unsigned shown_runs;
        bool busy;
        unsigned finished_runs;
        S then;
    };
    const Case cases[] = {
        {"a run starts from the launcher", S::None, 0, true, 0, S::Running},
        {"it ends", S::Running, 0, false, 1, S::Finished},
        {"the result stays until left", S::Finished, 1, false, 1, S::Finished},
        {"left for the launcher", S::None, 1, false, 1, S::None},
        {"Try again from the result", S::Finished, 1, true, 1, S::Running},
        {"a run ended while another page was in front", S::Wizard, 2, false, 3, S::Finished},
        {"nothing ran: the wizard stays", S::Wizard, 0, false, 0, S::Wizard},
        {"the uninstall page stays", S::Uninstall, 4, false, 4, S::Uninstall},
    };
    // A new SetupPages for each case, so only state and shown_runs carry the case's inputs.
    for (const Case& c : cases) {
        app::SetupPages pages;
        pages.state = c.shown;
        pages.shown_runs = c.shown_runs;
        app::follow_setup_run(pages, c.busy, c.finished_runs);
        EXPECT_EQ(pages.state, c.then) << c.what;
        // In every case shown_runs ends equal to finished_runs, so an ended run moves the page to
        // Finished only once.
        EXPECT_EQ(pages.shown_runs, c.finished_runs) << c.what;
    }
}

TEST(GameUpdate, LabelsAndOperation) {
    // This is process-wide state, so it is saved here and put back at the end.
    app::EntryState saved_entry = app::entry_state();
    app::InstallState saved_state = app::install_state();
    app::InstallState& state = app::install_state();
    app::EntryState& entry = app::entry_state();
    state.installed = true;
    state.version = "1.2.4";
    state.source_commit = "1111111aaaa";

    entry.setup_files_version = "1.3.0";
    entry.setup_files_commit = "2222222bbbb";
    EXPECT_TRUE(app::game_update_needed());
    EXPECT_EQ(app::update_target_label(), "v1.3.0");
    EXPECT_EQ(app::installed_label(), "v1.2.4");
    EXPECT_EQ(app::game_update_operation(), "update");

    // The versions match but the commits differ, so each label adds the commit's first seven
    // characters.
    entry.setup_files_version = "1.2.4";  // same version, another build
    EXPECT_TRUE(app::game_update_needed());
    EXPECT_EQ(app::update_target_label(), "v1.2.4 (build 2222222)");
    EXPECT_EQ(app::installed_label(), "v1.2.4 (build 1111111)");
    EXPECT_EQ(app::game_update_operation(), "rebuild");

    // With the commit empty and the versions equal, no update is needed.
    entry.setup_files_commit = "";  // no commit in the setup files: nothing to do
    EXPECT_FALSE(app::game_update_needed());

    entry.setup_files_version = "1.3.0";
    state.installed = false;  // an unusable installation is repaired, not updated
    // Needed stays false even though the versions differ.
    EXPECT_FALSE(app::game_update_needed());
    app::entry_state() = saved_entry;
    app::install_state() = saved_state;
}
