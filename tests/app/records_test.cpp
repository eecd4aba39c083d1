/*
 * Checks the install records. Loading installed.json into the shared install state also moves into
 * the game folder, sets TARVO_DATA and TARVO_INSTALL_DIR and picks the settings file. Broken
 * installations get a problem text. A chosen install folder is remembered in a one-line record,
 * and values are read from the payload manifest. The fixture saves the working folder, the three
 * variables and the install state, and puts them back after each test.
 */
#include "app/records.h"

#include <gtest/gtest.h>

#include "app/entry.h"
#include "app/locations.h"
#include "settings/launcher_settings.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::ScopedRestore;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Restores the working folder, the variables and the install state that load_install_state changes.
struct InstallFixture : ::testing::Test {
    TempDir dir;
    fs::path cwd = fs::current_path();
    // std::nullopt leaves each variable unset for the test, so only what loading sets is seen.
    ScopedEnv data{"TARVO_DATA", std::nullopt};
    ScopedEnv install{"TARVO_INSTALL_DIR", std::nullopt};
    ScopedEnv settings{"RECOMP_SETTINGS", std::nullopt};
    app::InstallState saved = app::install_state();

    ~InstallFixture() override {
        fs::current_path(cwd);
        app::install_state() = saved;
        app::open_settings("");
    }

    fs::path game() { return dir / "App/game/tarvo-kelmar"; }

    // extra is placed inside the object before the closing brace, so it must start with a comma.
    // The game script is made executable because loading treats a non-executable game as
    // incomplete.
    void write_installed(const std::string& extra = "") {
        write_file(dir / "App/installed.json", "{\"data\": \"" + (dir / "Data").string() + "\", \"source\": \"" +
                                                   (dir / "App/game").string() + "\", \"executable\": \"" +
                                                   game().string() + "\", \"version\": \"1.2.4\", " +
                                                   "\"source_commit\": \"abc\"" + extra + "}");
        write_file(game(), "#!/bin/sh\n");
        testing_support::make_executable(game());
    }

    bool load() {
        app::install_state().install = dir / "App";
        return app::load_install_state();
    }
};

}  // namespace

TEST_F(InstallFixture, UsableInstallationSetsEnvironmentFolderAndSettings) {
    write_installed();
    ASSERT_TRUE(load()) << app::install_state().problem;
    const auto& state = app::install_state();
    EXPECT_TRUE(state.installed);
    EXPECT_EQ(state.version, "1.2.4");
    EXPECT_EQ(state.source_commit, "abc");
    // Loading moves into the folder named by "source", not the install folder.
    EXPECT_EQ(fs::current_path(), dir / "App/game");
    EXPECT_EQ(app::env_value("TARVO_DATA"), (dir / "Data").string());
    EXPECT_EQ(app::env_value("TARVO_INSTALL_DIR"), (dir / "App").string());
    EXPECT_EQ(app::settings_path(), (dir / "Data/settings.ini").string());
}

TEST_F(InstallFixture, SettingsFileChoice) {
    write_installed();
    // "NONE" in either case gives no settings file. An empty value falls back to
    // Data/settings.ini, and any other value is used as the path.
    struct Case {
        std::optional<std::string> value;
        std::string path;
    } cases[] = {{"NONE", ""},
                 {"None", ""},
                 {"", (dir / "Data/settings.ini").string()},
                 {"/elsewhere/s.ini", "/elsewhere/s.ini"}};
    for (const auto& c : cases) {
        ScopedEnv choice("RECOMP_SETTINGS", c.value);
        ASSERT_TRUE(load());
        EXPECT_EQ(app::settings_path(), c.path) << c.value.value_or("(unset)");
    }
}

TEST_F(InstallFixture, Problems) {
    // Nothing installed: no problem text.
    EXPECT_FALSE(load());
    EXPECT_EQ(app::install_state().problem, "");

    const std::string incomplete = "The installation is incomplete. Select Repair to fix it.";
    write_installed();
    fs::permissions(game(), fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::remove);
    EXPECT_FALSE(load());
    EXPECT_EQ(app::install_state().problem, incomplete);

    // A record without an "executable" key counts as incomplete, like a game that cannot be run.
    write_file(dir / "App/installed.json", "{\"data\": \"d\", \"source\": \"s\"}");
    EXPECT_FALSE(load());
    EXPECT_EQ(app::install_state().problem, incomplete);

    // The first string is built with an explicit length of four so that its NUL byte is kept. An
    // array and a cut-off object are refused the same way.
    for (const std::string& garbage :
         {std::string("\x00\xff{\"", 4), std::string("[1,2]"), std::string("{\"data\":")}) {
        write_file(dir / "App/installed.json", garbage);
        EXPECT_FALSE(load());
        EXPECT_EQ(app::install_state().problem, incomplete);
    }

    write_installed();
    fs::rename(dir / "App/game", dir / "App/moved");
    write_file(game(), "");
    fs::remove_all(dir / "App/game");
    fs::create_directories(dir / "App/moved");
    write_file(dir / "App/installed.json",
               "{\"data\": \"d\", \"source\": \"" + (dir / "App/gone").string() + "\", \"executable\": \"/bin/true\"}");
    // The source folder is gone, so loading fails with this text even though the executable,
    // /bin/true, exists.
    EXPECT_FALSE(load());
    EXPECT_EQ(app::install_state().problem, "The installed game folder is missing. Select Repair to fix it.");

    write_installed();
    // The transaction marker's presence alone blocks loading and clears installed.
    fs::create_directories(dir / "App/.setup-transaction");  // any kind of file counts
    EXPECT_FALSE(load());
    EXPECT_EQ(app::install_state().problem, "An update was interrupted. Select Repair to recover the installation.");
    EXPECT_FALSE(app::install_state().installed);
}

TEST(InstallRecord, RememberWritesOneLineAndDefaultRemoves) {
    TempDir dir;
    ScopedEnv base("TARVO_APP_USER_BASE", dir.path().string());
    fs::path record = dir / "Games/TarvoRecompiled/install.json";
    fs::path odd = dir / "my \"games\"\\here\nnext";
    fs::create_directories(odd);
    app::remember_install_folder(odd);
    // Quotes and backslashes are escaped, but the newline in the path is written as it is.
    EXPECT_EQ(read_file(record), "{\"install\": \"" + dir.path().string() + "/my \\\"games\\\"\\\\here\nnext\"}\n");
    EXPECT_EQ(app::remembered_install_folder(), odd);
    // The record is written through a .new file, which must be gone afterwards.
    EXPECT_FALSE(fs::exists(record.string() + ".new"));

    fs::create_directories(dir / "Games/TarvoRecompiled/App");
    // The default folder, even given with a trailing ".", removes the record instead of writing
    // it.
    app::remember_install_folder(dir / "Games/TarvoRecompiled/App/.");
    EXPECT_FALSE(fs::exists(record));
}

TEST(InstallRecord, InstalledVersion) {
    TempDir dir;
    write_file(dir / "installed.json", "{\"version\": \"1.0.7\"}");
    EXPECT_EQ(app::installed_version(dir.path()), "1.0.7");
    EXPECT_EQ(app::installed_version(dir / "none"), "");
}

TEST(Manifest, ValuesOfThePayload) {
    TempDir dir;
    ScopedRestore saved(app::entry_state());
    write_file(dir / "manifest.json", "{\"version\": \"1.2.4\", \"source_commit\": \"c0ffee\"}");
    app::entry_state().setup_payload_dir = dir.path();
    EXPECT_EQ(app::payload_manifest_value("version"), "1.2.4");
    EXPECT_EQ(app::payload_manifest_value("missing"), "");
    write_file(dir / "manifest.json", std::string("\xef\xbb\xbf{\"version\": 1}"));  // BOM: not an object
    EXPECT_EQ(app::payload_manifest_value("version"), "");
    // With no payload folder set, every value reads as "".
    app::entry_state().setup_payload_dir.clear();
    EXPECT_EQ(app::payload_manifest_value("version"), "");
}
