/*
 * Tests the Steam integration in two layers. Table-driven cases feed an exit code and a key/value
 * answer to apply_steam_answer, then check the resulting SteamState and the button, section and
 * confirmation views derived from it. The SteamRuns fixture runs the engine from the setup payload
 * against a fake Steam in a temporary home, using want_steam_status with polling, request, confirm
 * and cancel of operations, and settle to wait for the end. All of this state is global
 * (app::steam_state(), app::entry_state()), so the fixture resets it before and after each test. A
 * change asked for while Steam runs ends with exit 4 and a pending question, which only
 * confirm_steam_operation or cancel_steam_operation resolves.
 */
#include "steam/steam.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "app/engine.h"
#include "app/entry.h"
#include "app/locations.h"
#include "support/test_support.h"
#include "ui/activity_table.h"

namespace fs = std::filesystem;
using namespace testing_support;
using Answer = std::map<std::string, std::string>;

namespace {

// An answer with Steam found, user "Ana" and the shortcut in the library; flags are the strings
// "true"/"false", since only exactly "true" counts as set.
Answer present(bool outdated, bool running = false) {
    return {{"steam", "/steam"},
            {"user", "Ana"},
            {"running", running ? "true" : "false"},
            {"added", "true"},
            {"outdated", outdated ? "true" : "false"},
            {"message", ""}};
}
// Same as present(false), but with the shortcut not in the library.
Answer missing(bool running = false) {
    Answer a = present(false, running);
    a["added"] = "false";
    return a;
}

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] Answers into state
//--------------------------------------------------------------------------------------------------

TEST(SteamAnswer, FlagsMessagesAndDetails) {
    // Each case gives an operation, exit code and answer, and the expected flags, message and
    // details afterwards.
    struct Case {
        const char* name;
        std::string operation;
        int exit;
        Answer answer;
        // outdated comes out true only together with added, as the first case shows with added
        // "false".
        bool added, outdated;
        // A failed change with no message, or an empty one, gets "Steam could not be changed"; a
        // success without a message leaves "".
        std::string message, details;
    } cases[] = {
        {"outdated only counts when added",
         "status",
         0,
         {{"steam", "/s"}, {"added", "false"}, {"outdated", "true"}},
         false,
         false,
         "",
         ""},
        {"outdated shortcut", "status", 0, present(true), true, true, "", ""},
        {"flags are exactly \"true\"",
         "status",
         0,
         {{"steam", "/s"}, {"added", "TRUE"}, {"running", "1"}},
         false,
         false,
         "",
         ""},
        {"missing message after a failure",
         "add",
         1,
         {{"steam", "/s"}},
         false,
         false,
         "Steam could not be changed",
         ""},
        {"missing message after success", "add", 0, {{"steam", "/s"}, {"added", "true"}}, true, false, "", ""},
        {"empty message after a failure",
         "remove",
         1,
         {{"message", ""}},
         false,
         false,
         "Steam could not be changed",
         ""},
        {"message of a success", "remove", 0, {{"message", "Removed."}}, false, false, "Removed.", ""},
        {"details of a change", "add", 0, {{"added", "true"}, {"details", "Done."}}, true, false, "", "Done."},
        {"no details after status", "status", 0, {{"details", "Done."}}, false, false, "", ""},
    };
    for (const auto& c : cases) {
        app::SteamState state;
        // Preset so every case proves apply replaces details: a status run ends with "", even when
        // its answer carries details.
        state.details = "old";
        app::apply_steam_answer(state, c.operation, c.exit, c.answer);
        // status_known is set by every answer, whatever the exit code.
        EXPECT_TRUE(state.status_known) << c.name;
        EXPECT_EQ(state.added, c.added) << c.name;
        EXPECT_EQ(state.outdated, c.outdated) << c.name;
        EXPECT_EQ(state.last_message, c.message) << c.name;
        EXPECT_EQ(state.details, c.details) << c.name;
    }
}

TEST(SteamAnswer, ExitCodeConsequences) {
    struct Case {
        const char* name;
        std::string operation;
        int exit;
        Answer answer;
        // confirm means exit 4 with a real answer (Steam running); exit 4 with an empty answer
        // counts as an error instead.
        bool confirm, error, just_added;
    } cases[] = {
        {"remove while Steam runs asks first", "remove", 4, present(false, true), true, false, false},
        {"add while Steam runs asks first", "add", 4, missing(true), true, false, false},
        {"killed engine (4, no answer) is a failure", "add", 4, {}, false, true, false},
        {"failed add", "add", 1, missing(), false, true, false},
        {"failed status is no dialog", "status", 1, {}, false, false, false},
        {"successful add", "add", 0, present(false), false, false, true},
        {"add that did not add", "add", 0, missing(), false, false, false},
        {"successful remove", "remove", 0, missing(), false, false, false},
    };
    for (const auto& c : cases) {
        app::SteamState state;
        // pid and operation are set as if a run were going; every answer must clear both, as the
        // last two checks show.
        state.pid = 123;
        state.current_operation = c.operation;
        state.details = "old";
        app::apply_steam_answer(state, c.operation, c.exit, c.answer);
        EXPECT_EQ(state.confirm_pending, c.confirm) << c.name;
        if (c.confirm) {
            EXPECT_EQ(state.pending_operation, c.operation) << c.name;
            // A pending question also clears the previous details.
            EXPECT_TRUE(state.details.empty()) << c.name;
        }
        EXPECT_EQ(!state.error_text.empty(), c.error) << c.name;
        EXPECT_EQ(state.just_added, c.just_added) << c.name;
        EXPECT_EQ(state.pid, 0) << c.name;
        EXPECT_TRUE(state.current_operation.empty()) << c.name;
    }
    // Checks the exact error text for the killed-engine case on a fresh state.
    app::SteamState killed;
    app::apply_steam_answer(killed, "add", 4, {});
    EXPECT_EQ(killed.error_text, "Steam could not be changed");
}

TEST(SteamAnswer, ReadsOnlyTheFirst64KiB) {
    // The user holds control and 0xff bytes, and a 70 KiB note pushes "added" past the 64 KiB
    // limit while "steam" before it still parses.
    std::string text = "{\"steam\": \"/s\", \"user\": \"A\x01\xff\", \"note\": \"" + std::string(70 * 1024, 'x') +
                       "\", \"added\": \"true\"}";
    Answer answer = app::parse_steam_answer(text);
    EXPECT_EQ(answer["steam"], "/s");
    EXPECT_EQ(answer.count("added"), 0u);  // beyond the limit
    // 10 << 20 is 10485760 NUL bytes, which must give an empty map.
    EXPECT_TRUE(app::parse_steam_answer(std::string(10 << 20, '\0')).empty());
}

TEST(SteamAnswer, SilentUpdateOnlyForAnOutdatedShortcutWithSteamClosed) {
    struct Case {
        const char* name;
        std::string operation;
        int exit;
        Answer answer;
        // done_before stands for a silent update already made in this run.
        bool done_before, due;
    } cases[] = {
        {"outdated, closed", "status", 0, present(true), false, true},
        {"outdated, Steam running", "status", 0, present(true, true), false, false},
        {"already done this run", "status", 0, present(true), true, false},
        {"not a status run", "add", 0, present(true), false, false},
        {"failed status", "status", 1, present(true), false, false},
        {"up to date", "status", 0, present(false), false, false},
    };
    for (const auto& c : cases) {
        app::SteamState state;
        state.auto_update_done = c.done_before;
        app::apply_steam_answer(state, c.operation, c.exit, c.answer);
        // Due only for a status run with exit 0, an outdated shortcut, Steam closed and no earlier
        // silent update.
        EXPECT_EQ(app::silent_update_due(state, c.operation, c.exit), c.due) << c.name;
    }
}

//--------------------------------------------------------------------------------------------------
// [SECTION] What the controls show
//--------------------------------------------------------------------------------------------------

TEST(SteamButton, LabelsWidthsAndVisibility) {
    struct Case {
        const char* name;
        Answer answer;
        bool just_added;
        // A non-empty value marks a run of that operation as going, which disables the button.
        std::string running_op;  // a run going, or ""
        bool shown;
        // While a run goes, width_label keeps the idle text, e.g. label "ADDING..." with
        // width_label "ADD TO STEAM".
        std::string label, width_label;
        bool disabled;
    } cases[] = {
        {"Steam not installed", {{"user", "Ana"}}, false, "", false, "", "", false},
        {"no user known", {{"steam", "/s"}}, false, "", false, "", "", false},
        {"in the library from before", present(false), false, "", false, "", "", false},
        {"missing", missing(), false, "", true, "ADD TO STEAM", "ADD TO STEAM", false},
        {"missing, status run going", missing(), false, "status", true, "ADD TO STEAM", "ADD TO STEAM", true},
        {"missing, adding", missing(), false, "add", true, "ADDING...", "ADD TO STEAM", true},
        {"outdated", present(true), false, "", true, "UPDATE STEAM", "UPDATE STEAM", false},
        {"outdated, updating", present(true), false, "add", true, "UPDATING...", "UPDATE STEAM", true},
        {"added in this run", present(false), true, "", true, "IN STEAM", "ADD TO STEAM", true},
    };
    for (const auto& c : cases) {
        app::SteamState state;
        // Every case starts from a successful status answer; just_added and a running operation
        // are then laid over it.
        app::apply_steam_answer(state, "status", 0, c.answer);
        state.just_added = c.just_added;
        if (!c.running_op.empty()) {
            // A non-zero pid is what marks the run as going here.
            state.pid = 1;
            state.current_operation = c.running_op;
        }
        app::SteamButtonView view = app::steam_button_view(state);
        EXPECT_EQ(view.shown, c.shown) << c.name;
        // Label, width and disabled are checked only for shown buttons.
        if (!c.shown) continue;
        EXPECT_EQ(std::string(view.label), c.label) << c.name;
        EXPECT_EQ(std::string(view.width_label), c.width_label) << c.name;
        EXPECT_EQ(view.disabled, c.disabled) << c.name;
    }
    // A state that has never had an answer shows no button.
    app::SteamState unknown;
    EXPECT_FALSE(app::steam_button_view(unknown).shown);

    app::SteamState state;
    app::apply_steam_answer(state, "status", 0, present(true));
    // The tooltip names the user from the answer and depends on whether the shortcut is outdated
    // or missing.
    EXPECT_EQ(app::steam_button_view(state).tooltip,
              "Ana's Steam shortcut always skips this launcher. Updates it to open the launcher, unless Skip launcher "
              "is on.");
    app::apply_steam_answer(state, "status", 0, missing());
    EXPECT_EQ(app::steam_button_view(state).tooltip, "Adds the game to Ana's Steam library with its artwork.");
}

TEST(SteamSection, RowsForEachState) {
    app::SteamState state;
    // A fresh state with no answer yet shows only the search text.
    EXPECT_EQ(app::steam_section_view(state).only_text, "Looking for Steam...");

    // An empty answer means no Steam was found.
    app::apply_steam_answer(state, "status", 0, {});
    EXPECT_EQ(app::steam_section_view(state).only_text, "Steam is not installed on this computer.");
    // A last_message takes the place of the not-installed text.
    state.last_message = "This copy of the app has no setup files.";
    EXPECT_EQ(app::steam_section_view(state).only_text, state.last_message);

    // Missing, no user known: "your" and the message row.
    app::apply_steam_answer(state, "status", 0, {{"steam", "/s"}, {"message", "No Steam user has signed in."}});
    app::SteamSectionView view = app::steam_section_view(state);
    EXPECT_TRUE(view.only_text.empty());
    EXPECT_EQ(view.description.rfind("Adds the game to your Steam library", 0), 0u);
    EXPECT_TRUE(view.add && !view.update && !view.remove);
    EXPECT_EQ(view.message, "No Steam user has signed in.");

    app::apply_steam_answer(state, "status", 0, present(true));
    view = app::steam_section_view(state);
    EXPECT_EQ(view.description.rfind("In Ana's Steam library, but its shortcut always skips", 0), 0u);
    EXPECT_TRUE(!view.add && view.update && view.remove);

    // A remove answered with exit 4: the confirmation says "removed" and replaces the buttons.
    app::apply_steam_answer(state, "remove", 4, present(false, true));
    view = app::steam_section_view(state);
    EXPECT_TRUE(view.confirm);
    EXPECT_NE(view.confirm_text.find("while the game is removed, because"), std::string::npos);
    EXPECT_TRUE(!view.add && !view.update && !view.remove);

    // Changing after confirmation: progress, buttons disabled; afterwards the details.
    state.confirm_pending = false;
    state.pid = 1;
    state.current_operation = "remove";
    state.current_close_steam = true;
    view = app::steam_section_view(state);
    EXPECT_EQ(view.progress, "Closing Steam and changing its library...");
    EXPECT_TRUE(view.disabled);
    // After success the details appear as the result row, and the message row is empty.
    app::apply_steam_answer(state, "remove", 0, {{"steam", "/s"}, {"user", "Ana"}, {"details", "Removed."}});
    view = app::steam_section_view(state);
    EXPECT_EQ(view.result, "Removed.");
    EXPECT_TRUE(view.message.empty());
}

TEST(SteamSection, ConfirmTextNamesTheChange) {
    app::SteamState state;
    state.pending_operation = "add";
    // The verb follows pending_operation and the state: add gives "is added", and add with an
    // added, outdated shortcut gives "is updated".
    EXPECT_NE(app::steam_confirm_text(state).find("is added,"), std::string::npos);
    state.added = state.outdated = true;
    EXPECT_NE(app::steam_confirm_text(state).find("is updated,"), std::string::npos);
    state.pending_operation = "remove";
    EXPECT_EQ(app::steam_confirm_text(state),
              "Steam is running. It has to be closed while the game is removed, because it rewrites its list of games "
              "when it exits. It is started again afterwards.");
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Runs of the engine against a Steam in the test's own home
//--------------------------------------------------------------------------------------------------

// A frame in which a Steam control is shown: the control asks for the status, the Steam row of the
// activity table is walked.
void steam_frame() {
    // Asks for the status and then polls only the "Steam run" row, as a one-element span.
    app::want_steam_status();
    for (const app::Activity& row : app::activities())
        if (std::string_view(row.name) == "Steam run") app::poll_activities({&row, 1});
}

// Members initialise in declaration order: a temporary dir, a fake Steam home in it, then HOME,
// PATH with dir/bin first, XDG_RUNTIME_DIR and TARVO_APP_USER_BASE all pointing into it, and
// XDG_DATA_HOME unset.
class SteamRuns : public ::testing::Test {
protected:
    TempDir dir;
    fs::path steam_root = make_steam_home(dir.path());
    ScopedEnv home{"HOME", dir.path().string()};
    ScopedEnv path{"PATH", (dir / "bin").string() + ":" + std::getenv("PATH")};
    ScopedEnv runtime{"XDG_RUNTIME_DIR", (dir / "runtime").string()};
    ScopedEnv base{"TARVO_APP_USER_BASE", dir.path().string()};
    ScopedEnv data_home{"XDG_DATA_HOME", std::nullopt};
    // Read before the constructor body replaces the payload dir, so the destructor can put it
    // back.
    fs::path saved_payload = app::entry_state().setup_payload_dir;

    SteamRuns() {
        app::entry_state().setup_payload_dir = payload_dir();
        // Clears global Steam state so that nothing from another test leaks in.
        app::steam_state() = app::SteamState{};
    }
    ~SteamRuns() override {
        // Stops the fake Steam before the payload and state are restored.
        stop_test_steam(dir.path());
        app::entry_state().setup_payload_dir = saved_payload;
        app::steam_state() = app::SteamState{};
    }

    // Polls until the engine has ended (and any silent update it started).
    void settle() {
        // At most 3000 polls 5 ms apart, about 15 s; poll_steam is what moves a finished run into
        // the state.
        for (int i = 0; i < 3000 && app::steam_busy(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            app::poll_steam();
        }
        ASSERT_FALSE(app::steam_busy());
    }
    bool in_library() {
        // The shortcut counts as present when the shortcuts file contains the game's name.
        return read_file(steam_shortcuts_file(dir.path())).find("Tarvo Recompiled") != std::string::npos;
    }
    // The steam program's calls, once there are `lines` of them (Steam is started again detached).
    std::string steam_calls(size_t lines = 0) {
        std::string calls = read_file(dir / "steam-calls.txt");
        // Rereads every 50 ms, up to 400 times (about 20 s), until the file has at least `lines`
        // lines; with the default 0 the first read is returned.
        for (int i = 0; i < 400 && size_t(std::count(calls.begin(), calls.end(), '\n')) < lines; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            calls = read_file(dir / "steam-calls.txt");
        }
        return calls;
    }

    // A shortcut as an earlier version made it: it starts the game itself, skipping the launcher.
    void add_outdated_shortcut() {
        // Runs the engine directly with the game binary as target, so the shortcut does not go
        // through the launcher.
        RunResult run = run_steam_engine(dir.path(), "add", dir / "game/tarvo-kelmar");
        ASSERT_EQ(run.status, 0) << run.err;
    }
};

TEST_F(SteamRuns, AddThenRemoveWithSteamRunning) {
    // The frame starts a status run, so the engine is busy right away.
    steam_frame();
    EXPECT_TRUE(app::steam_busy());
    settle();
    app::SteamState& state = app::steam_state();
    EXPECT_EQ(state.steam_location, steam_root.string());
    EXPECT_EQ(state.steam_user, "Ana");
    EXPECT_EQ(std::string(app::steam_button_view(state).label), "ADD TO STEAM");

    // Steam is not running yet, so the add runs without a question.
    app::request_steam_operation("add");
    settle();
    EXPECT_STREQ(app::steam_button_view(state).label, "IN STEAM");
    EXPECT_TRUE(in_library());
    EXPECT_TRUE(fs::exists(app::steam_record_path()));

    // Steam runs: the next status says so, and a remove asks first, then closes and restarts it.
    start_test_steam(dir.path());
    // A fresh status run picks up that Steam now runs.
    app::start_steam_operation("status", false);
    settle();
    EXPECT_TRUE(state.running);
    app::request_steam_operation("remove");
    // The remove only asks, so no run starts until the confirmation.
    EXPECT_FALSE(app::steam_busy());
    EXPECT_TRUE(state.confirm_pending);
    app::confirm_steam_operation();
    EXPECT_TRUE(state.current_close_steam);
    settle();
    EXPECT_FALSE(state.added);
    EXPECT_FALSE(in_library());
    EXPECT_FALSE(fs::exists(app::steam_record_path()));
    // The fake Steam logged an empty-argument start, then -shutdown, then a -silent restart.
    EXPECT_EQ(steam_calls(3), "\n-shutdown\n-silent\n");  // started, closed, started again
    EXPECT_NE(state.details.find("Steam was closed and started again"), std::string::npos);
}

TEST_F(SteamRuns, EngineAsksToCloseSteamAndCancelChangesNothing) {
    start_test_steam(dir.path());
    app::start_steam_operation("add", false);  // without asking first: the engine refuses with 4
    settle();
    app::SteamState& state = app::steam_state();
    // Exit 4 becomes a pending question, not an error.
    EXPECT_TRUE(state.confirm_pending);
    EXPECT_EQ(state.pending_operation, "add");
    EXPECT_TRUE(state.error_text.empty());
    app::cancel_steam_operation();
    EXPECT_FALSE(state.confirm_pending);
    EXPECT_FALSE(in_library());
    // The only call is the test's own start, with no -shutdown.
    EXPECT_EQ(steam_calls(), "\n");  // never asked to close
}

// One engine run at a time: a request or a confirmation while one runs starts nothing, and
// "Close Steam and continue" without a pending question does nothing.
TEST_F(SteamRuns, OneRunAtATimeAndNoConfirmationWithoutAQuestion) {
    app::SteamState& state = app::steam_state();
    app::start_steam_operation("status", false);
    ASSERT_TRUE(app::steam_busy());
    // Kept to show that neither the request nor the confirmation replaces the running engine.
    const int pid = state.pid;
    app::request_steam_operation("add");
    // A question is faked while a run goes; confirming it must change nothing.
    state.confirm_pending = true;
    state.pending_operation = "remove";
    app::confirm_steam_operation();
    EXPECT_EQ(state.pid, pid);
    EXPECT_EQ(state.current_operation, "status");
    EXPECT_TRUE(state.confirm_pending);
    settle();

    // With no question pending, confirmation starts nothing.
    state.confirm_pending = false;
    app::confirm_steam_operation();
    EXPECT_FALSE(app::steam_busy());
    EXPECT_FALSE(in_library());
}

TEST_F(SteamRuns, OutdatedShortcutIsUpdatedSilentlyOncePerRun) {
    add_outdated_shortcut();
    app::SteamState& state = app::steam_state();
    steam_frame();  // status finds it outdated with Steam closed: one silent add
    settle();
    EXPECT_TRUE(state.auto_update_done);
    EXPECT_TRUE(state.added);
    EXPECT_FALSE(state.outdated);
    // After the silent add the shortcut holds the quoted path of this executable.
    const std::string exe = "\"" + app::executable_path().string() + "\"";
    EXPECT_NE(read_file(steam_shortcuts_file(dir.path())).find(exe), std::string::npos);

    // Outdated again in the same run: no second silent add.
    add_outdated_shortcut();
    app::start_steam_operation("status", false);
    settle();
    EXPECT_TRUE(state.outdated);
    // Proves the second outdated status did not trigger another silent add.
    EXPECT_EQ(read_file(steam_shortcuts_file(dir.path())).find(exe), std::string::npos);

    // A new run with Steam running: no silent add, the button offers the update.
    start_test_steam(dir.path());
    // A fresh state stands for a new run of the app, so auto_update_done is false again.
    state = app::SteamState{};
    steam_frame();
    settle();
    EXPECT_FALSE(state.auto_update_done);
    EXPECT_STREQ(app::steam_button_view(state).label, "UPDATE STEAM");
}

TEST_F(SteamRuns, OldAnswerIsNeverReadAndKilledEngineIsAFailure) {
    // A fake payload whose interpreter ends without answering, or is killed.
    TempDir fake;
    write_file(fake / "engine/engine.py", "");
    // The fake interpreter exits 1 without answering, or kills itself with SIGKILL when
    // STEAM_TEST_KILL is set.
    write_file(fake / "python/bin/python3", "#!/bin/sh\n[ -n \"$STEAM_TEST_KILL\" ] && kill -9 $$\nexit 1\n");
    make_executable(fake / "python/bin/python3");
    app::entry_state().setup_payload_dir = fake.path();
    fs::create_directories(app::app_data_dir());
    // A stale answer is written before the run; the checks below show it is ignored.
    write_file(app::steam_answer_path(), R"({"steam": "/s", "user": "Old", "added": "true"})");

    app::start_steam_operation("status", false);
    settle();
    app::SteamState& state = app::steam_state();
    EXPECT_FALSE(state.added);
    EXPECT_TRUE(state.steam_user.empty());
    // A failed status without an answer gets the generic failure message.
    EXPECT_EQ(state.last_message, "Steam could not be changed");

    ScopedEnv kill("STEAM_TEST_KILL", "1");
    app::start_steam_operation("add", false);
    settle();
    EXPECT_FALSE(state.confirm_pending);
    // The killed add ends in an error, not in a question.
    EXPECT_EQ(state.error_text, "Steam could not be changed");
}

TEST_F(SteamRuns, NoSetupFilesIsAKnownStatusWithTheStartError) {
    // With no payload dir the run cannot start, so the status becomes known at once with the start
    // error.
    app::entry_state().setup_payload_dir.clear();
    steam_frame();
    app::SteamState& state = app::steam_state();
    EXPECT_FALSE(app::steam_busy());
    EXPECT_TRUE(state.status_known);
    EXPECT_EQ(state.last_message,
              "This copy of the app has no setup files. Start it with --payload <setup payload folder>.");
    EXPECT_FALSE(app::steam_button_view(state).shown);
    EXPECT_EQ(app::steam_section_view(state).only_text, state.last_message);
}

TEST_F(SteamRuns, RemoveForUninstall) {
    std::string message = "stale";
    // With no record there is nothing to remove, which counts as success and empties the message.
    EXPECT_TRUE(app::remove_steam_shortcut(message));  // no record: nothing was ever made
    EXPECT_TRUE(message.empty());

    app::start_steam_operation("add", false);
    settle();
    const std::string added = read_file(steam_shortcuts_file(dir.path()));
    {
        // A damaged file is refused and left as it was.
        const std::string damaged = added.substr(0, added.size() - 5);
        write_file(steam_shortcuts_file(dir.path()), damaged);
        // A damaged file leaves both the file and the record untouched.
        EXPECT_FALSE(app::remove_steam_shortcut(message));
        EXPECT_NE(message.find("is damaged"), std::string::npos) << message;
        EXPECT_EQ(read_file(steam_shortcuts_file(dir.path())), damaged);
        EXPECT_TRUE(fs::exists(app::steam_record_path()));
        // Restores the intact file for the real removal.
        write_file(steam_shortcuts_file(dir.path()), added);
    }
    EXPECT_TRUE(app::remove_steam_shortcut(message));
    EXPECT_EQ(message, "Removed from Ana's Steam library.");
    EXPECT_FALSE(in_library());
    // A successful removal deletes the uninstall file and the record as well.
    EXPECT_FALSE(fs::exists(app::steam_uninstall_path()));
    EXPECT_FALSE(fs::exists(app::steam_record_path()));
}
