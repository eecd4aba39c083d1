// The launcher's settings file in the real program: where it goes, what it holds, and what it
// never holds (environment overrides), with the game started by --play.
#include <gtest/gtest.h>

#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

class SettingsFile : public ::testing::Test {
protected:
    TempDir home;
    std::map<std::string, std::string> env = isolated_env(home.path());
    fs::path install = home / "Games/TarvoRecompiled/App";
    fs::path data = home / "Games/TarvoRecompiled/Data";

    SettingsFile() {
        env["TARVO_STAND_IN_REPORT"] = (home / "game-report.txt").string();
        make_stand_in_installation(install, data);
    }

    // Starts the launcher with --play; returns the play logs' standard error.
    std::string play() {
        fs::remove(home / "game-report.txt");
        RunOptions options;
        options.env = env;
        RunResult r = run_program({launcher_path().string(), "--play"}, options);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(read_file(home / "game-report.txt").find("arg=--no-launcher"), std::string::npos)
            << "the game must have started";
        return read_play_logs(home / "logs");
    }

    std::string fresh_file() { return read_file(source_dir() / "tests/settings/fresh_settings.ini"); }
};

}  // namespace

TEST_F(SettingsFile, PlayWritesTheFreshFileIntoTheDataFolder) {
    // An override is in force for the game but never written into the file.
    env["RECOMP_ASPECT"] = "4:3";
    std::string err = play();
    const fs::path file = data / "settings.ini";
    EXPECT_NE(err.find("[SETTINGS] " + file.string() + " (0 value(s) read)\n"), std::string::npos) << err;
    EXPECT_EQ(read_file(file), fresh_file());
    EXPECT_FALSE(fs::exists(data / "settings.ini.tmp"));
    EXPECT_NE(read_file(home / "game-report.txt").find("env=RECOMP_ASPECT=4:3\n"), std::string::npos);
}

TEST_F(SettingsFile, EnvironmentChoosesTheFileOrNone) {
    env["RECOMP_SETTINGS"] = (home / "elsewhere.ini").string();
    play();
    EXPECT_EQ(read_file(home / "elsewhere.ini"), fresh_file());
    EXPECT_FALSE(fs::exists(data / "settings.ini"));

    env["RECOMP_SETTINGS"] = "NONE";
    std::string err = play();
    EXPECT_NE(err.find("[SETTINGS] defaults only (RECOMP_SETTINGS=none)\n"), std::string::npos) << err;
    EXPECT_FALSE(fs::exists(data / "settings.ini"));
}
