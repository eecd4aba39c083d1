#include "app/engine.h"

#include <gtest/gtest.h>

#include "app/process.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using Args = std::vector<std::string>;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Interpreter lookup tries python/python.exe first, then python/bin/python3 as a regular file,
// then python3.N names without a "-". With no candidate the result is empty, and so is the head.
TEST(EngineCommand, InterpreterLookupOrder) {
    TempDir dir;
    EXPECT_EQ(app::engine_interpreter(dir.path()), "");
    EXPECT_TRUE(app::engine_head(dir.path()).empty());
    EXPECT_TRUE(app::engine_head("").empty());
    write_file(dir / "python/bin/python3-config", "");  // a "-" in the name never counts
    EXPECT_EQ(app::engine_interpreter(dir.path()), "");
    write_file(dir / "python/bin/python3.11", "");
    EXPECT_EQ(app::engine_interpreter(dir.path()), dir / "python/bin/python3.11");
    fs::create_directories(dir / "python/bin/python3");  // must be a regular file
    EXPECT_EQ(app::engine_interpreter(dir.path()), dir / "python/bin/python3.11");
    fs::remove(dir / "python/bin/python3");
    write_file(dir / "python/bin/python3", "");
    EXPECT_EQ(app::engine_interpreter(dir.path()), dir / "python/bin/python3");
    // python.exe is found ahead of python/bin/python3 once it exists, even though both are now
    // present.
    write_file(dir / "python/python.exe", "");
    EXPECT_EQ(app::engine_interpreter(dir.path()), dir / "python/python.exe");
}

TEST(EngineCommand, EveryOperationsArguments) {
    TempDir dir;
    write_file(dir / "python/bin/python3", "");
    std::string p = dir.path().string();
    // Every command starts with the same head: interpreter, -B, engine/engine.py under the
    // payload, then --payload and the payload folder itself.
    Args head = {p + "/python/bin/python3", "-B", p + "/engine/engine.py", "--payload", p};
    // Appends an operation's own arguments to a copy of the shared head.
    auto with = [&](Args tail) {
        Args all = head;
        all.insert(all.end(), tail.begin(), tail.end());
        return all;
    };

    // Fields in order: operation, install, data, status file, cancel file, log, dump, hd_textures.
    // An empty dump and false hd_textures leave out --dump and --hd-textures, while --no-shortcuts
    // still ends the list.
    app::GameOperation op{"install", "/i i", "/d", "/w/status.txt", "/w/cancel", "/l/setup.log", "", false};
    EXPECT_EQ(
        app::engine_game_command(dir.path(), op),
        with({"--bundled-only", "--operation", "install", "--install-dir", "/i i", "--data-dir", "/d", "--status-file",
              "/w/status.txt", "--cancel-file", "/w/cancel", "--log", "/l/setup.log", "--no-shortcuts"}));
    // A dump holding spaces, quotes and a newline must arrive as one unchanged element, not split
    // or escaped.
    op.dump = "/x \"y\"\nz";
    op.hd_textures = true;
    auto full = app::engine_game_command(dir.path(), op);
    // Only the last four arguments are compared: the dump, the texture flag, and --no-shortcuts
    // still last.
    EXPECT_EQ(Args(full.end() - 4, full.end()), (Args{"--dump", "/x \"y\"\nz", "--hd-textures", "--no-shortcuts"}));

    EXPECT_EQ(app::engine_uninstall_command(dir.path(), "/i", "/l/u.log"),
              with({"--uninstall", "--install-dir", "/i", "--log", "/l/u.log"}));
    // Fields in order: action, app program, record, result, install, close_steam. Empty install
    // and false close_steam add nothing.
    app::SteamRun steam{"add", "/app", "/a/steam.json", "/a/steam-answer.json", "", false};
    EXPECT_EQ(app::engine_steam_command(dir.path(), steam),
              with({"--steam", "add", "--app-program", "/app", "--steam-record", "/a/steam.json", "--steam-result",
                    "/a/steam-answer.json"}));
    steam.install = "/i";
    steam.close_steam = true;
    auto steam_args = app::engine_steam_command(dir.path(), steam);
    EXPECT_EQ(Args(steam_args.end() - 3, steam_args.end()), (Args{"--install-dir", "/i", "--close-steam"}));
    EXPECT_EQ(app::engine_update_check_command(dir.path(), "/a/app-update.txt.new", "/l/c.log"),
              with({"--check-app-update", "/a/app-update.txt.new", "--log", "/l/c.log"}));
    EXPECT_EQ(app::engine_stage_app_command(dir.path(), "v1.3.0", "/s", "/w/st", "/w/c", "/l/d.log"),
              with({"--stage-app", "v1.3.0", "--stage-dir", "/s", "--status-file", "/w/st", "--cancel-file", "/w/c",
                    "--log", "/l/d.log"}));
    // A payload folder with no interpreter yields an empty vector.
    EXPECT_TRUE(app::engine_game_command(dir / "none", op).empty());
}

// The development payload's stand-in engine speaks the same protocol as the real one.
class StandInEngine : public ::testing::Test {
protected:
    TempDir dir;
    // Sets TARVO_STAND_IN_STEP_MS to "0" for each test of this fixture and restores it afterwards.
    testing_support::ScopedEnv pace{"TARVO_STAND_IN_STEP_MS", "0"};

    // Builds an operation rooted in the test folder. It creates work/ so the status and cancel
    // files have a folder to live in, and leaves hd_textures false.
    app::GameOperation op(const std::string& operation, const std::string& dump) {
        fs::create_directories(dir / "work");
        return {operation,           dir / "App",       dir / "Data", dir / "work/status.txt",
                dir / "work/cancel", dir / "setup.log", dump,         false};
    }

    // Spawns argv with no second argument and returns whatever wait_child gives for that child.
    int run(const Args& argv) {
        int pid = 0;
        std::string error;
        EXPECT_TRUE(app::spawn_child(argv, nullptr, pid, error)) << error;
        return app::wait_child(pid);
    }
};

TEST_F(StandInEngine, InstallsAStandInGameAndItsRecord) {
    fs::path payload = testing_support::payload_dir();
    auto install = op("install", testing_support::demo_dump_dir().string());
    install.hd_textures = true;
    ASSERT_EQ(run(app::engine_game_command(payload, install)), app::kEngineSuccess);
    std::string log = read_file(dir / "setup.log");
    // Each marker starts with a newline, so it must begin a log line rather than appear inside
    // one.
    for (const char* marker : {"\nPreparing verified release source", "\nVerifying and preparing your dump",
                               "\nChecking ", "\nAnalysis ", "\nLift ", "\nBuild ", "\nUpscaling HD textures",
                               "\nActivating the verified installation", "\nSetup complete"})
        EXPECT_NE(log.find(marker), std::string::npos) << marker;
    EXPECT_NE(read_file(dir / "work/status.txt").find("Setup complete"), std::string::npos);
    std::string record = read_file(dir / "App/installed.json");
    EXPECT_NE(record.find("\"executable\": \"" + (dir / "App/game/tarvo-kelmar").string() + "\""), std::string::npos);
    EXPECT_NE(record.find("\"version\": \"1.2.4\""), std::string::npos);
    EXPECT_TRUE(app::is_executable(dir / "App/game/tarvo-kelmar"));
    EXPECT_TRUE(fs::exists(dir / "Data/extraction-state.json"));
    // The .setup-transaction marker must be gone after a finished install; the cancel test shows
    // it stays when a run stops mid-way.
    EXPECT_FALSE(fs::exists(dir / "App/.setup-transaction"));

    // A repair without a dump reuses the extraction.
    ASSERT_EQ(run(app::engine_game_command(payload, op("repair", ""))), 0);
    EXPECT_NE(read_file(dir / "setup.log").find("\nVerified extraction reused"), std::string::npos);

    // Uninstall removes what install made and nothing else.
    write_file(dir / "App/notes.txt", "mine");
    // Uninstall leaves the user's notes.txt and so keeps App. A second uninstall, once App holds
    // nothing else, removes the folder.
    ASSERT_EQ(run(app::engine_uninstall_command(payload, dir / "App", dir / "u.log")), 0);
    EXPECT_FALSE(fs::exists(dir / "App/game"));
    EXPECT_FALSE(fs::exists(dir / "App/installed.json"));
    EXPECT_EQ(read_file(dir / "App/notes.txt"), "mine");
    fs::remove(dir / "App/notes.txt");
    ASSERT_EQ(run(app::engine_uninstall_command(payload, dir / "App", dir / "u.log")), 0);
    EXPECT_FALSE(fs::exists(dir / "App"));
}

TEST_F(StandInEngine, CancelFailureAndBadDump) {
    fs::path payload = testing_support::payload_dir();
    auto install = op("install", testing_support::demo_dump_dir().string());
    // A cancel file present before the run starts must give kEngineCancelled.
    write_file(dir / "work/cancel", "cancel");
    EXPECT_EQ(run(app::engine_game_command(payload, install)), app::kEngineCancelled);
    fs::remove(dir / "work/cancel");

    {
        testing_support::ScopedEnv step("TARVO_STAND_IN_FAIL_STEP", "7"), status("TARVO_STAND_IN_FAIL_EXIT", "3");
        EXPECT_EQ(run(app::engine_game_command(payload, install)), app::kEngineBuildToolsFailed);
        EXPECT_TRUE(fs::exists(dir / "App/.setup-transaction"));  // stopped while replacing: interrupted
    }
    // A dump folder that does not exist ends the run with exit status 1.
    EXPECT_EQ(run(app::engine_game_command(payload, op("install", (dir / "no dump").string()))), 1);
}
