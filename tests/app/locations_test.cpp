/*
 * Checks how app locations are resolved from environment variables: the user base, default install
 * and data folders, app data and log folders, game paths, and the payload and install-folder
 * searches. ScopedEnv sets a variable, or unsets it for std::nullopt, and restores it when the
 * scope ends. Each block therefore sees only the values it names.
 */
#include "app/locations.h"

#include <gtest/gtest.h>

#include "app/records.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

TEST(Locations, UserBaseAndDefaults) {
    {
        // TARVO_APP_USER_BASE is used ahead of HOME, and the defaults sit under
        // base/Games/TarvoRecompiled.
        ScopedEnv base("TARVO_APP_USER_BASE", "/base");
        ScopedEnv home("HOME", "/home/u");
        EXPECT_EQ(app::app_user_base(), "/base");
        EXPECT_EQ(app::default_locations().install, "/base/Games/TarvoRecompiled/App");
        EXPECT_EQ(app::default_locations().data, "/base/Games/TarvoRecompiled/Data");
        EXPECT_EQ(app::install_record_path(), "/base/Games/TarvoRecompiled/install.json");
    }
    {
        // An empty TARVO_APP_USER_BASE falls back to HOME here.
        ScopedEnv base("TARVO_APP_USER_BASE", "");
        ScopedEnv home("HOME", "/home/u");
        EXPECT_EQ(app::app_user_base(), "/home/u");
    }
    {
        // With neither variable set the base is "", so the defaults become relative and resolve
        // against the working folder.
        ScopedEnv base("TARVO_APP_USER_BASE", std::nullopt);
        ScopedEnv home("HOME", std::nullopt);
        EXPECT_EQ(app::app_user_base(), "");
        EXPECT_EQ(app::default_locations().install, fs::current_path() / "Games/TarvoRecompiled/App");
    }
}

// Order: a set user base gives base/.local/share, then an absolute XDG_DATA_HOME, then
// HOME/.local/share. A base set but empty, with no HOME, gives "" even when XDG_DATA_HOME is set.
TEST(Locations, AppDataFolder) {
    struct Case {
        std::optional<std::string> base, home, xdg;
        std::string expected;
    } cases[] = {
        {std::nullopt, "/h", "/x", "/x/TarvoRecompiled"},
        {std::nullopt, "/h", "rel", "/h/.local/share/TarvoRecompiled"},  // a relative XDG folder is ignored
        {std::nullopt, "/h", "", "/h/.local/share/TarvoRecompiled"},
        {"/b", "/h", "/x", "/b/.local/share/TarvoRecompiled"},  // a forced user base wins
        {"", std::nullopt, "/x", ""},                           // set but empty: no user base
        {std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const Case& c : cases) {
        ScopedEnv base("TARVO_APP_USER_BASE", c.base);
        ScopedEnv home("HOME", c.home);
        // All three variables are set or unset for every case, so nothing leaks from the
        // surrounding environment.
        ScopedEnv xdg("XDG_DATA_HOME", c.xdg);
        EXPECT_EQ(app::app_data_dir(), c.expected) << c.base.value_or("-") << " " << c.xdg.value_or("-");
    }
}

// TARVO_LOG_DIR is used as it stands. If it is empty or unset, XDG_STATE_HOME/TarvoRecompiled/logs
// is used, then HOME/.local/state/TarvoRecompiled/logs, then "".
TEST(Locations, LogFolder) {
    struct Case {
        std::optional<std::string> log, state, home;
        std::string expected;
    } cases[] = {
        {"/l", "/s", "/h", "/l"},
        {"", "/s", "/h", "/s/TarvoRecompiled/logs"},
        {std::nullopt, "", "/h", "/h/.local/state/TarvoRecompiled/logs"},
        {std::nullopt, std::nullopt, std::nullopt, ""},
    };
    for (const auto& c : cases) {
        ScopedEnv a("TARVO_LOG_DIR", c.log), b("XDG_STATE_HOME", c.state), h("HOME", c.home);
        EXPECT_EQ(app::log_dir(), c.expected);
    }
}

TEST(Locations, GamePaths) {
    ScopedEnv data("TARVO_DATA", "/d");
    ScopedEnv install("TARVO_INSTALL_DIR", "/i");
    ScopedEnv logs("TARVO_LOG_DIR", std::nullopt);
    ScopedEnv game_logs("TARVO_GAME_LOG_DIR", std::nullopt);
    ScopedEnv root("RECOMP_TEXTURE_ROOT", std::nullopt);
    // Saves and logs are derived from TARVO_DATA, and installation comes straight from
    // TARVO_INSTALL_DIR.
    EXPECT_EQ(app::game_path(app::GamePath::data), "/d");
    EXPECT_EQ(app::game_path(app::GamePath::saves), "/d/save");
    EXPECT_EQ(app::game_path(app::GamePath::mods), "/d/mods");
    EXPECT_EQ(app::game_path(app::GamePath::installation), "/i");
    EXPECT_EQ(app::game_path(app::GamePath::logs), "/d/logs");
    EXPECT_EQ(app::game_path(app::GamePath::game_logs), "/d/logs");
    {
        // Inside this block TARVO_LOG_DIR replaces data/logs for game logs, and
        // RECOMP_TEXTURE_ROOT replaces data/mods.
        ScopedEnv l("TARVO_LOG_DIR", "/l"), r("RECOMP_TEXTURE_ROOT", "/t");
        EXPECT_EQ(app::game_path(app::GamePath::game_logs), "/l");
        EXPECT_EQ(app::game_path(app::GamePath::mods), "/t");
    }
    // TARVO_LOG_DIR is unset again here, so TARVO_GAME_LOG_DIR alone is what moves game logs away
    // from /d/logs.
    ScopedEnv g("TARVO_GAME_LOG_DIR", "/g");
    EXPECT_EQ(app::game_path(app::GamePath::game_logs), "/g");
    // Empty data and install variables fall back to the working folder.
    ScopedEnv no_data("TARVO_DATA", ""), no_install("TARVO_INSTALL_DIR", "");
    EXPECT_EQ(app::game_path(app::GamePath::data), fs::current_path());
    EXPECT_EQ(app::game_path(app::GamePath::installation), fs::current_path());
}

TEST(Locations, PayloadSearch) {
    ScopedEnv payload("TARVO_SETUP_PAYLOAD", std::nullopt);
    // An explicit location wins, then TARVO_SETUP_PAYLOAD. Relative values are made absolute
    // against the working folder at the time of the call.
    EXPECT_EQ(app::setup_payload_location("/explicit"), "/explicit");
    {
        ScopedEnv p("TARVO_SETUP_PAYLOAD", "/from-env");
        EXPECT_EQ(app::setup_payload_location(""), "/from-env");
        ScopedEnv r("TARVO_SETUP_PAYLOAD", "rel/env");
        EXPECT_EQ(app::setup_payload_location(""), fs::current_path() / "rel/env");
    }
    // Relative folders are taken from the working folder now: start-up changes it later.
    EXPECT_EQ(app::setup_payload_location("payload"), fs::current_path() / "payload");
    // The test programs live in build/tests; no payload sits beside them.
    EXPECT_EQ(app::setup_payload_location(""), "");
}

// Order: the given folder, then TARVO_INSTALL_DIR, then a folder remembered in install.json, then
// the default under the user base.
TEST(InstallSearch, FirstMatchWins) {
    TempDir dir;
    ScopedEnv base("TARVO_APP_USER_BASE", dir.path().string());
    ScopedEnv env("TARVO_INSTALL_DIR", std::nullopt);
    fs::path defaults = dir / "Games/TarvoRecompiled/App";
    EXPECT_EQ(app::find_install_folder("/given"), "/given");
    EXPECT_EQ(app::find_install_folder(""), defaults);  // nothing anywhere: the default
    {
        ScopedEnv e("TARVO_INSTALL_DIR", "/from-env");
        EXPECT_EQ(app::find_install_folder(""), "/from-env");
        EXPECT_EQ(app::find_install_folder("/given"), "/given");
        ScopedEnv r("TARVO_INSTALL_DIR", "rel/env");
        EXPECT_EQ(app::find_install_folder(""), fs::current_path() / "rel/env");
    }
    EXPECT_EQ(app::find_install_folder("inst"), fs::current_path() / "inst");
    // A remembered folder counts only when it holds installed.json as a regular file.
    fs::path remembered = dir / "Elsewhere";
    // installed.json is made a directory first, so the remembered folder is rejected and the
    // default is returned.
    fs::create_directories(remembered / "installed.json");
    // The remembered record sits where install_record_path points under this user base.
    write_file(dir / "Games/TarvoRecompiled/install.json", "{\"install\": \"" + remembered.string() + "\"}\n");
    EXPECT_EQ(app::find_install_folder(""), defaults);
    fs::remove(remembered / "installed.json");
    write_file(remembered / "installed.json", "{}");
    EXPECT_EQ(app::find_install_folder(""), remembered);
}
