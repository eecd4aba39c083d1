#include "setup/runner.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "app/entry.h"
#include "app/process.h"
#include "app/records.h"
#include "app/self_install.h"
#include "settings/launcher_settings.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

TEST(StepMarkers, Classification) {
    struct Case {
        const char* line;
        int step;
        int reused;  // step marked reused, or -1
    } cases[] = {
        {"Build 3/120 objects", 5, -1},
        {"Building with 2 jobs", 2, -1},  // "Build " does not match "Building with"
        {"Building in the build container", 5, -1},
        {"Verified extraction (reused)", 1, 1},
        {"  Build 1", -1, -1},  // markers start the line
        {"build 1", -1, -1},    // and are case-sensitive
        {"Checking", -1, -1},   // the marker's trailing blank counts
        {"Checking compilers", 2, -1},
        {"HD textures ready, reused", 6, 6},
        {"Installation is ready", 7, -1},
        {"Preparing verified release source", 0, -1},
        {"", -1, -1},
    };
    for (const auto& c : cases) {
        app::SetupRun run;
        app::classify_setup_line(run, c.line);
        EXPECT_EQ(run.current_step, c.step) << c.line;
        for (int i = 0; i < app::kSetupStepCount; ++i) EXPECT_EQ(run.reused[size_t(i)], i == c.reused) << c.line;
    }
}

TEST(StepMarkers, NeverMoveBack) {
    app::SetupRun run;
    app::classify_setup_line(run, "Lift 1");
    app::classify_setup_line(run, "Verified installed dump reused");
    EXPECT_EQ(run.current_step, 4);
    EXPECT_TRUE(run.reused[1]);  // an earlier step may still be marked reused
}

TEST(LogFollowing, WholeLinesOnlyAndOffsets) {
    app::SetupRun run;
    std::string log = "Preparing verified release source\r\nAnalysis 1\nBuild 2";
    app::follow_log_chunk(run, log);
    EXPECT_EQ(run.current_step, 3);
    EXPECT_EQ(run.log_offset, log.find("Build"));
    // The partial line is read again, whole, once its line feed arrives.
    log += "0 done\n";
    app::follow_log_chunk(run, std::string_view(log).substr(run.log_offset));
    EXPECT_EQ(run.current_step, 5);
    EXPECT_EQ(run.log_offset, log.size());
    // A chunk without any line feed changes nothing.
    app::follow_log_chunk(run, "Activating the verified installation");
    EXPECT_EQ(run.current_step, 5);
    EXPECT_EQ(run.log_offset, log.size());
}

TEST(StatusLine, TrailingLineEndsOnly) {
    EXPECT_EQ(app::status_line_of("Step 2\r\n\n"), "Step 2");
    EXPECT_EQ(app::status_line_of("a\nb\n"), "a\nb");
    EXPECT_EQ(app::status_line_of(""), "");
}

// The runner against real child processes: a fake engine in a payload of its own.
class RunnerFixture : public ::testing::Test {
protected:
    TempDir dir;
    ScopedEnv logs{"TARVO_LOG_DIR", (dir / "logs").string()};
    ScopedEnv tmp{"TMPDIR", (dir / "tmp").string()};
    ScopedEnv data{"TARVO_DATA", std::nullopt};
    ScopedEnv install_env{"TARVO_INSTALL_DIR", std::nullopt};
    ScopedEnv settings{"RECOMP_SETTINGS", "none"};
    fs::path cwd = fs::current_path();
    app::EntryState saved_entry = app::entry_state();
    app::InstallState saved_state = app::install_state();

    RunnerFixture() {
        fs::create_directories(dir / "tmp");
        app::setup_session() = {};
        app::install_state() = {};
        app::install_state().install = dir / "App";
        fs::create_directories(dir / "App");
    }
    ~RunnerFixture() override {
        app::release_play_lock();
        fs::current_path(cwd);
        app::entry_state() = saved_entry;
        app::install_state() = saved_state;
        app::setup_session() = {};
    }

    // A payload whose engine is a shell script (run by /bin/sh standing in for the interpreter).
    void fake_engine(const std::string& script) {
        fs::path payload = dir / "payload";
        fs::create_directories(payload / "python/bin");
        fs::create_symlink("/bin/sh", payload / "python/bin/python3");
        // The interpreter gets "-B script ..."; sh reads "-B" as an option, so the script is
        // reached through a tiny wrapper that drops it.
        fs::remove(payload / "python/bin/python3");
        write_file(payload / "python/bin/python3", "#!/bin/sh\nshift\nexec /bin/sh \"$@\"\n");
        make_executable(payload / "python/bin/python3");
        write_file(payload / "engine/engine.py", script);
        app::entry_state().setup_payload_dir = payload;
    }

    int run_to_end() {
        for (int i = 0; i < 1000 && app::setup_busy(); ++i) {
            app::poll_setup_operation();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return app::setup_session().run.exit_code;
    }

    // Arguments as the fake engine saw them: "$@" after the script path.
    static std::string arg_after(const std::string& args, const std::string& name) {
        size_t at = args.find("\n" + name + "\n");
        if (at == std::string::npos) return "(missing)";
        at += name.size() + 2;
        return args.substr(at, args.find('\n', at) - at);
    }
};

TEST_F(RunnerFixture, NoPayloadLeavesTheReasonAndKeepsTheLock) {
    ASSERT_TRUE(app::take_play_lock());
    EXPECT_FALSE(app::start_setup_operation("install", "T", (dir / "App").string(), "/d", "", false));
    EXPECT_EQ(app::setup_session().setup_error,
              "This copy of the app has no setup files. Start it with --payload <setup payload folder>.");
    EXPECT_EQ(app::setup_session().finished_runs, 0u);
    EXPECT_TRUE(app::play_lock_held());
    EXPECT_EQ(app::setup_session().last.operation, "install");
}

TEST_F(RunnerFixture, FollowsTheEngineAndReleasesTheLockWhileItRuns) {
    fake_engine(
        "log=; status=; cancel=\n"
        "while [ $# -gt 0 ]; do case $1 in --log) log=$2;; --status-file) status=$2;; --cancel-file) cancel=$2;; esac; "
        "shift; done\n"
        "flock -n \"$TARVO_INSTALL/play.lock\" true && echo free > \"$TARVO_INSTALL/lock-state\"\n"
        "printf 'Verified extraction reused\\nLift 1\\n' >> \"$log\"\n"
        "printf 'Analysis of things\\r\\n' > \"$status\"\n"
        "for i in 1 2 3 4 5 6 7 8 9 10; do [ -f \"$cancel\" ] && exit 6; sleep 0.1; done\n"
        "exit 0\n");
    ScopedEnv install("TARVO_INSTALL", (dir / "App").string());
    ASSERT_TRUE(app::take_play_lock());
    ASSERT_TRUE(
        app::start_setup_operation("repair", "Repairing", (dir / "App").string(), (dir / "Data").string(), "", true))
        << app::setup_session().setup_error;
    EXPECT_EQ(app::setup_session().finished_runs, 0u);
    EXPECT_TRUE(app::setup_busy());
    fs::path work = app::setup_session().run.work_dir;
    EXPECT_EQ(work.parent_path(), dir / "tmp");
    EXPECT_EQ(app::setup_session().run.log_file.parent_path(), dir / "logs");
    while (app::setup_session().run.status_text.empty()) app::poll_setup_operation();
    EXPECT_EQ(app::setup_session().run.status_text, "Analysis of things");
    app::setup_request_cancel();
    app::setup_request_cancel();  // a second request writes nothing more
    EXPECT_EQ(read_file(app::setup_session().run.cancel_file), "cancel");
    EXPECT_EQ(run_to_end(), 6);
    const app::SetupRun& run = app::setup_session().run;
    EXPECT_EQ(run.current_step, 4);
    EXPECT_TRUE(run.reused[1]);
    EXPECT_TRUE(run.cancelling);
    EXPECT_EQ(app::setup_session().finished_runs, 1u);
    EXPECT_EQ(read_file(dir / "App/lock-state"), "free\n");  // the engine ran without our lock
    EXPECT_TRUE(app::play_lock_held());                      // and we took it back
    EXPECT_FALSE(fs::exists(work));
}

TEST_F(RunnerFixture, CommandLineAndSignals) {
    fake_engine("printf '%s\\n' \"$@\" > \"$TARVO_ARGS\"\nkill -9 $$\n");
    ScopedEnv args("TARVO_ARGS", (dir / "args").string());
    std::string dump = (dir / "my \"dump\"\nline").string();
    ASSERT_TRUE(
        app::start_setup_operation("install", "T", (dir / "App").string(), (dir / "Data").string(), dump, false));
    EXPECT_EQ(run_to_end(), 4);
    std::string seen = "\n" + read_file(dir / "args");
    EXPECT_EQ(arg_after(seen, "--operation"), "install");
    EXPECT_NE(seen.find("\n--dump\n" + dump + "\n--no-shortcuts\n"), std::string::npos) << seen;
    EXPECT_EQ(seen.find("--hd-textures"), std::string::npos);
    EXPECT_EQ(arg_after(seen, "--payload"), (dir / "payload").string());
}

TEST(ResumeSetup, OnlyKnownOperations) {
    app::setup_session() = {};
    app::resume_setup_operation("uninstall", "T", "/i", "/d", "", false);
    EXPECT_FALSE(app::setup_session().resume_pending);
    app::resume_setup_operation("update", "Updating", "/i", "/d", "/x", true);
    EXPECT_TRUE(app::setup_session().resume_pending);
    EXPECT_EQ(app::setup_session().last.title, "Updating");
    EXPECT_TRUE(app::setup_session().last.hd);
    app::setup_session() = {};
}

// An operation handed over by --resume-setup starts from the setup row's rule, once; one that
// cannot start is reported for the pages (which then show the repair page).
TEST_F(RunnerFixture, AResumedOperationStartsOnceFromItsRule) {
    EXPECT_FALSE(app::setup_start_due());
    app::resume_setup_operation("repair", "Repairing", (dir / "App").string(), (dir / "Data").string(), "", false);
    app::self_install().needed = true;  // the app must be installed first: nothing else starts
    EXPECT_FALSE(app::setup_start_due());
    app::self_install().needed = false;
    ASSERT_TRUE(app::setup_start_due());
    app::start_due_setup();  // no setup files
    EXPECT_TRUE(app::setup_session().startup_start_failed);
    EXPECT_FALSE(app::setup_session().resume_pending);
    EXPECT_FALSE(app::setup_start_due());

    app::setup_session() = {};
    fake_engine("exit 0\n");
    app::resume_setup_operation("repair", "Repairing", (dir / "App").string(), (dir / "Data").string(), "", false);
    app::start_due_setup();
    EXPECT_FALSE(app::setup_session().startup_start_failed);
    EXPECT_TRUE(app::setup_busy());
    EXPECT_EQ(run_to_end(), 0);
    EXPECT_EQ(app::setup_session().finished_runs, 1u);
    EXPECT_FALSE(app::setup_start_due());
}

TEST_F(RunnerFixture, HugeStatusAndAVanishingLogNeverStallTheRun) {
    // A status file far over the read limit and without a line end, and a log deleted mid-run.
    fake_engine(
        "log=; status=\n"
        "while [ $# -gt 0 ]; do case $1 in --log) log=$2;; --status-file) status=$2;; esac; shift; done\n"
        "printf 'Analysis 1\\nLift 2' > \"$log\"\n"
        "head -c 10485760 /dev/zero | tr '\\0' 's' > \"$status\"\n"
        "sleep 0.3; rm -f \"$log\"; sleep 0.3; exit 0\n");
    ASSERT_TRUE(app::start_setup_operation("install", "T", (dir / "App").string(), (dir / "Data").string(), "", false));
    EXPECT_EQ(run_to_end(), 0);
    const app::SetupRun& run = app::setup_session().run;
    EXPECT_EQ(run.status_text.size(), 64u * 1024u);
    EXPECT_EQ(run.current_step, 3);  // "Lift 2" never got its line end
}

// Another user got to the work folder's name first: a folder holding links named like the files
// the runner writes and reads, or a link in place of the whole folder. Starting and cancelling a
// setup never touches what the links point at, and the engine still gets a private folder.
TEST_F(RunnerFixture, WorkFolderNameTakenByAnotherUser) {
    fake_engine(
        "status=; cancel=\n"
        "while [ $# -gt 0 ]; do case $1 in --status-file) status=$2;; --cancel-file) cancel=$2;; esac; shift; done\n"
        "printf '%s\\n' \"$cancel\" > \"$TARVO_ARGS\"\n"
        "printf 'Analysis 1\\n' > \"$status\"\n"
        "for i in $(seq 1 100); do [ -f \"$cancel\" ] && exit 6; sleep 0.05; done\n"
        "exit 0\n");
    ScopedEnv args("TARVO_ARGS", (dir / "args").string());
    const fs::path outside = dir / "outside", taken = dir / "tmp/TarvoRecompiled-setup-taken";
    const struct {
        const char* name;
        void (*occupy)(const fs::path& taken, const fs::path& outside);
    } cases[] = {
        {"a folder with links",
         [](const fs::path& taken, const fs::path& outside) {
             fs::create_directory(taken);
             fs::create_symlink(outside / "precious", taken / "cancel");
             fs::create_symlink(outside / "fed-status", taken / "status.txt");
         }},
        {"a link in place of the folder",
         [](const fs::path& taken, const fs::path& outside) { fs::create_directory_symlink(outside, taken); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(outside);
        fs::remove_all(dir / "tmp");
        fs::create_directories(dir / "tmp");
        write_file(outside / "precious", "precious");
        write_file(outside / "fed-status", "Activating the verified installation\n");
        c.occupy(taken, outside);
        app::setup_session().work_dir_names = [](unsigned attempt) {
            return "TarvoRecompiled-setup-taken" + std::string(attempt ? "-" + std::to_string(attempt) : "");
        };
        ASSERT_TRUE(
            app::start_setup_operation("install", "T", (dir / "App").string(), (dir / "Data").string(), "", false))
            << c.name << ": " << app::setup_session().setup_error;
        const fs::path work = app::setup_session().run.work_dir;
        EXPECT_EQ(work, dir / "tmp/TarvoRecompiled-setup-taken-1") << c.name;
        EXPECT_EQ(fs::symlink_status(work).type(), fs::file_type::directory) << c.name;
        EXPECT_EQ(fs::symlink_status(work).permissions(), fs::perms::owner_all) << c.name;
        while (app::setup_session().run.status_text.empty()) app::poll_setup_operation();
        EXPECT_EQ(app::setup_session().run.status_text, "Analysis 1") << c.name;
        app::setup_request_cancel();
        EXPECT_EQ(run_to_end(), 6) << c.name;
        EXPECT_EQ(read_file(dir / "args"), (work / "cancel").string() + "\n") << c.name;
        EXPECT_FALSE(fs::exists(fs::symlink_status(work))) << c.name;
        // What the other user left is as it was, and so is what it points at.
        EXPECT_EQ(read_file(outside / "precious"), "precious") << c.name;
        EXPECT_EQ(read_file(outside / "fed-status"), "Activating the verified installation\n") << c.name;
        EXPECT_EQ(std::distance(fs::directory_iterator(outside), fs::directory_iterator()), 2) << c.name;
        EXPECT_TRUE(fs::exists(fs::symlink_status(taken))) << c.name;
    }
}

// No work folder can be made: the setup does not start, and says why.
TEST_F(RunnerFixture, NoWorkFolderMeansNoStart) {
    fake_engine("exit 0\n");
    app::setup_session().work_dir_names = [](unsigned) { return std::string("taken"); };
    fs::create_directory(dir / "tmp/taken");
    ASSERT_TRUE(app::take_play_lock());
    EXPECT_FALSE(
        app::start_setup_operation("install", "T", (dir / "App").string(), (dir / "Data").string(), "", false));
    EXPECT_EQ(app::setup_session().setup_error.rfind("Setup could not start: ", 0), 0u)
        << app::setup_session().setup_error;
    EXPECT_EQ(app::setup_session().finished_runs, 0u);
    EXPECT_TRUE(app::play_lock_held());
    EXPECT_FALSE(app::setup_busy());
}
