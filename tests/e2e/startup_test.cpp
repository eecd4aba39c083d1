// The real launcher binary, started the way users and desktop entries start it, in a private home.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Fixture for running the real launcher binary: each test gets its own temporary home, an
// environment built for that home, and install and data folders beneath it. Tests change `env` and
// then call launch(), which puts the launcher's path in front of the given arguments.
class Startup : public ::testing::Test {
protected:
    TempDir home;
    // launch() copies `env` into its RunOptions on each call, so adding or erasing an entry
    // affects only the launches made after that change.
    std::map<std::string, std::string> env = isolated_env(home.path());
    fs::path install = home / "Games/TarvoRecompiled/App";
    fs::path data = home / "Games/TarvoRecompiled/Data";

    Startup() {
        env["RECOMP_LAUNCHER_SCRIPT"] = "0:quit";  // a launcher window closes at once
        env["TARVO_STAND_IN_REPORT"] = (home / "game-report.txt").string();
    }

    // `args` is taken by value, so putting the binary's path at the front leaves the caller's
    // vector unchanged.
    RunResult launch(std::vector<std::string> args) {
        args.insert(args.begin(), launcher_path().string());
        RunOptions options;
        options.env = env;
        return run_program(args, options);
    }

    // An installation whose game is the payload's stand-in program.
    void install_stand_in_game() { make_stand_in_installation(install, data); }

    std::string report() { return read_file(home / "game-report.txt"); }
};

}  // namespace

TEST_F(Startup, FatalCommandLines) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"--dump"}, "[APP] Unknown option: --dump\n"},
        {{"--bogus", "x"}, "[APP] Unknown option: --bogus\n"},
        {{"--resume-setup", "install", "T", "/i", "/d", "/x", "0"}, "[APP] Unknown option: --resume-setup\n"},
        {{"--setup-handoff", "a", "b", "c"}, "[APP] A Windows setup handoff cannot be used on this platform.\n"},
    };
    // Every case runs in the same home, so finding no logs folder after each one shows that none
    // of the refused starts opened a play log. The message therefore has to appear on standard
    // error exactly as written.
    for (const auto& c : cases) {
        RunResult r = launch(c.args);
        EXPECT_EQ(r.status, 1) << c.message;
        EXPECT_EQ(r.err, c.message);
        EXPECT_FALSE(fs::exists(home / "logs")) << "a refused start writes no play log";
    }
}

TEST_F(Startup, NothingInstalledShowsTheLauncher) {
    // The arguments after --play are extra ones the launcher must accept. With nothing installed
    // it shows the launcher, which the script closes, so the exit status is 0.
    RunResult r = launch({"--play", "-psn_0_42", "-NSFoo", "bar"});
    EXPECT_EQ(r.status, 0) << r.err;
    // Standard error is a pipe, not a terminal: the output went to a new play log pair.
    const std::string err = read_play_logs(home / "logs");
    // The install path is reported as not installed, and the setup files folder is given as the
    // canonical payload path with the payload's version.
    std::string line = "[APP] Tarvo Recompiled 1.2.4: install " + install.string() + " (not installed), setup files " +
                       fs::canonical(payload_dir()).string() + " (v1.2.4)\n";
    EXPECT_NE(err.find(line), std::string::npos) << err;
    EXPECT_EQ(report(), "") << "the game must not start";
    EXPECT_FALSE(fs::exists(install)) << "no play.lock without an installation";
}

TEST_F(Startup, PlayReplacesTheLauncherWithTheGame) {
    install_stand_in_game();
    env["APPIMAGE"] = "/tmp/not-an-image";
    env["ARGV0"] = "x";
    RunResult r = launch({"--play"});
    EXPECT_EQ(r.status, 0) << r.err;
    std::string text = report();
    EXPECT_NE(text.find("arg=" + (install / "game/tarvo-kelmar").string() +
                        "\narg=--no-launcher\ncwd=" + (install / "game").string() + "\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("env=TARVO_DATA=" + data.string() + "\n"), std::string::npos);
    EXPECT_NE(text.find("env=TARVO_INSTALL_DIR=" + install.string() + "\n"), std::string::npos);
    EXPECT_NE(text.find("env=TARVO_LOG_DIR=" + (home / "logs").string() + "\n"), std::string::npos);
    EXPECT_EQ(text.find("env=APPIMAGE="), std::string::npos);
    EXPECT_EQ(text.find("env=ARGV0="), std::string::npos);
    // The report lists open descriptors. An entry ending in the lock's path shows that the game
    // process still has play.lock open after the launcher handed over to it.
    EXPECT_NE(text.find(" " + (install / "play.lock").string() + "\n"), std::string::npos) << "the game holds the lock";
    // The game's output continues in the launcher's play log.
    const std::string err = read_play_logs(home / "logs");
    // The game's line is searched from `start` onward, which also checks that it comes after the
    // launcher's "starting" line.
    size_t start = err.find("[APP] starting " + (install / "game/tarvo-kelmar").string() + " --no-launcher\n");
    EXPECT_NE(start, std::string::npos) << err;
    EXPECT_NE(err.find("[GAME] development payload: stand-in game started", start), std::string::npos);
}

TEST_F(Startup, SecondStartWhileTheGameRunsIsRefused) {
    install_stand_in_game();
    env["TARVO_STAND_IN_HOLD_MS"] = "2500";
    RunOptions first;
    first.env = env;
    std::thread game([&] { run_program({launcher_path().string(), "--play"}, first); });
    // Polls for up to 300 × 10 ms = 3 s until the report shows descriptors, meaning the game is
    // running. `first` already holds its own copy of the environment, so erasing the hold below
    // affects only the second launch.
    for (int i = 0; i < 300 && report().find("fd=") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    env.erase("TARVO_STAND_IN_HOLD_MS");
    RunResult second = launch({"--launcher"});
    // The test joins before reading the play logs, so the first run's output is complete.
    game.join();
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "");  // the message went to the play log, standard error being a pipe
    const std::string err = read_play_logs(home / "logs");
    EXPECT_NE(err.find("[APP] The game or an update is already running.\n"), std::string::npos) << err;
}

TEST_F(Startup, GameThatCannotStartIsFatal) {
    install_stand_in_game();
    // The game becomes a script whose interpreter does not exist. Starting it fails with ENOENT,
    // and that error's text appears in the expected message.
    write_file(install / "game/tarvo-kelmar", "#!/no/such/interpreter\n");
    make_executable(install / "game/tarvo-kelmar");
    // Without TARVO_LOG_DIR, the log folder is placed under XDG_STATE_HOME. Pointing that at a
    // regular file makes creating the folder fail, so the output can be read from r.err.
    env.erase("TARVO_LOG_DIR");
    env["XDG_STATE_HOME"] = (home / "state-file").string();
    write_file(home / "state-file", "a file where the log folder would go");
    RunResult r = launch({"--play"});
    EXPECT_EQ(r.status, 1);
    // No log folder could be made: the output stays on standard error.
    EXPECT_NE(r.err.find("[APP] The game could not be started (No such file or directory). Select Repair to fix it.\n"),
              std::string::npos)
        << r.err;
}

TEST_F(Startup, ProblemsAreLoggedAndTheLauncherStillOpens) {
    install_stand_in_game();
    // An empty .setup-transaction file is enough to report an interrupted update. The launcher
    // still opens with status 0, and the game does not start.
    write_file(install / ".setup-transaction", "");
    env.erase("TARVO_LOG_DIR");
    env["XDG_STATE_HOME"] = (home / "state-file").string();
    write_file(home / "state-file", "");
    RunResult r = launch({"--play"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.err.find("[APP] An update was interrupted. Select Repair to recover the installation.\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("(not installed)"), std::string::npos);
    EXPECT_EQ(report(), "");
}

TEST_F(Startup, PlayLogsRotateOnlyWithoutATerminal) {
    fs::create_directories(home / "logs");
    // Creates 12 old log pairs, numbered 10 to 21, with names that sort from oldest to newest.
    for (int i = 10; i < 22; ++i) {
        write_file(home / "logs" / ("play-20200101-0000" + std::to_string(i) + ".log"), "");
        write_file(home / "logs" / ("play-20200101-0000" + std::to_string(i) + ".log.err"), "");
    }
    // From a terminal: old logs are pruned, no new pair is opened, the line reaches the terminal.
    std::string command = launcher_path().string();
    // pty.spawn gives the launcher a pseudo-terminal. Its wait status shifted right by 8 is the
    // exit code, and the terminal's output arrives in python's standard output.
    RunResult tty = [&] {
        RunOptions options;
        options.env = env;
        return run_program(
            {"/usr/bin/python3", "-c", "import pty, sys; sys.exit(pty.spawn([sys.argv[1]]) >> 8)", command}, options);
    }();
    EXPECT_EQ(tty.status, 0) << tty.err;
    EXPECT_NE(tty.out.find("[APP] Tarvo Recompiled 1.2.4: install"), std::string::npos) << tty.out;
    size_t count = 0;
    for (const auto& e : fs::directory_iterator(home / "logs")) count += e.path().extension() == ".log";
    // Only .log files are counted. Of the 12, the three oldest (10, 11 and 12) were pruned,
    // leaving 9, and no new pair was opened. The piped run then adds its own pair, making 10,
    // while pair 13 is kept.
    EXPECT_EQ(count, 9u);

    RunResult piped = launch({});
    EXPECT_EQ(piped.status, 0);
    count = 0;
    for (const auto& e : fs::directory_iterator(home / "logs")) count += e.path().extension() == ".log";
    EXPECT_EQ(count, 10u);
    EXPECT_FALSE(fs::exists(home / "logs/play-20200101-000012.log.err"));
    EXPECT_TRUE(fs::exists(home / "logs/play-20200101-000013.log"));
}

TEST_F(Startup, SkipSettingStartsTheGameUnlessHeldBack) {
    install_stand_in_game();
    // With skip = true, a start with no arguments goes straight to the game.
    write_file(data / "settings.ini", "[launcher]\nskip = true\n");
    RunResult skipped = launch({});
    EXPECT_EQ(skipped.status, 0);
    EXPECT_NE(report().find("arg=--no-launcher"), std::string::npos) << "skip starts the game without a window";
    // Fewer values read than the catalogue holds: the file was completed with every key.
    EXPECT_NE(read_file(data / "settings.ini").find("[textures]\n"), std::string::npos);

    struct Case {
        const char* name;
        std::vector<std::string> args;
        bool journal;
    } held[] = {{"--launcher", {"--launcher"}, false},
                {"--updated", {"--updated"}, false},
                {"an interrupted mod installation", {}, true}};
    for (const auto& c : held) {
        // The previous case's report is removed first, so an empty report means this case alone
        // started no game.
        fs::remove(home / "game-report.txt");
        if (c.journal) write_file(data / "mod-manager/journal.json", "{}");
        RunResult r = launch(c.args);
        EXPECT_EQ(r.status, 0) << c.name;
        EXPECT_EQ(report(), "") << c.name << " must show the launcher";
    }
}

TEST_F(Startup, EnvironmentOverrideSkipsWithoutTouchingTheFile) {
    install_stand_in_game();
    fs::create_directories(data);
    // The variable skips the launcher for this start only. The settings file is still written with
    // skip = false.
    env["RECOMP_NO_LAUNCHER"] = "1";
    RunResult r = launch({});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(report().find("arg=--no-launcher"), std::string::npos);
    std::string ini = read_file(data / "settings.ini");
    EXPECT_NE(ini.find("\nskip = false\n"), std::string::npos) << ini;
}

TEST_F(Startup, ASecondStartDuringAnAppUpdateKeepsTheDownload) {
    install_stand_in_game();
    // Runs as the installed copy of an AppImage (the variables its runtime sets) whose update is
    // downloading into the staging folder beside it.
    const fs::path app = home / "Applications/TarvoRecompiled.AppImage";
    write_file(app, "the installed app");
    const fs::path staging = home / "Applications/.TarvoRecompiled.AppImage.update";
    write_file(staging / "TarvoRecompiled.AppImage.part", "half a download");
    env["APPIMAGE"] = app.string();
    env["APPDIR"] = launcher_path().parent_path().string();

    // The first launcher holds the play lock while it downloads.
    const int lock = ::open((install / "play.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX | LOCK_NB), 0);
    RunResult second = launch({"--launcher"});
    ::close(lock);
    EXPECT_EQ(second.status, 1);
    EXPECT_NE(read_play_logs(home / "logs").find("[APP] The game or an update is already running.\n"),
              std::string::npos);
    // The refused start leaves the partial download alone. Only the unlocked third start removes
    // the staging folder.
    EXPECT_EQ(read_file(staging / "TarvoRecompiled.AppImage.part"), "half a download");

    // Once nobody holds the lock, a start clears what the update left.
    RunResult third = launch({"--launcher"});
    EXPECT_EQ(third.status, 0) << read_play_logs(home / "logs");
    EXPECT_FALSE(fs::exists(staging));
}
