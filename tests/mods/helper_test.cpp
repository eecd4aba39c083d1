/*
 * Tests the launcher's side of the mod helper. The first tests call pure rules directly: the
 * argument vector, accepted operations and arguments, where the script and Python are found, what
 * an install-and-enable switches on, the final status text, fighter texts and per-tab results.
 * HelperRunTest then runs real helpers (the development payload's mods.py, or shell scripts posing
 * as Python) through the launcher's single helper slot. start_mod_operation starts a run and
 * poll_mod_helper is polled until it reports the end; then the status line, view, settings and
 * files are checked. SetUp, TearDown and the ScopedEnv members reset the slot, the settings, the
 * pack list and the environment for each test.
 */
#include "mods/helper.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <csignal>
#include <thread>

#include "app/entry.h"
#include "app/process.h"
#include "app/records.h"
#include "mods/mod_journal.h"
#include "mods/page_rules.h"
#include "settings/launcher_settings.h"
#include "settings/store.h"
#include "support/mods_site.h"
#include "support/test_support.h"
#include "ui/activity_table.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Builds a PackEntry with only folder, enabled, language and problem set. Every other field keeps
// its default.
app::PackEntry entry(const std::string& folder, bool enabled, bool language = false, const std::string& problem = "") {
    app::PackEntry e;
    e.folder = folder;
    e.enabled = enabled;
    e.language = language;
    e.problem = problem;
    return e;
}

}  // namespace

TEST(HelperRules, ArgumentVector) {
    app::HelperCommand base;
    base.python = "/p/python/bin/python3";
    base.script = "/p/source/setup/mods.py";
    base.data = "/d";
    base.runtime = "1.0.2";
    base.cancel_file = "/d/mod-manager/cancel";
    base.game_dir = "/cwd/game";
    const std::vector<std::string> head = {"/p/python/bin/python3", "-B", "/p/source/setup/mods.py"};
    const std::vector<std::string> middle = {
        "--data-dir",   "/d",          "--runtime",    "1.0.2",       "--cancel-file", "/d/mod-manager/cancel",
        "--capability", "wide-v1",     "--capability", "language-v1", "--capability",  "story-caf-v1",
        "--capability", "fighters-v1", "--game-dir",   "/cwd/game"};
    // When present, the tail comes in this order: --prerelease, then --id or --archive with the
    // argument, then --language-pack. The cases show --language-pack only for install and recover,
    // and an empty argument adds nothing.
    struct Case {
        std::string operation, argument;
        bool prerelease;
        std::string language;
        std::vector<std::string> tail;
    } cases[] = {
        {"status", "", false, "/m/lang", {}},
        {"refresh", "", true, "/m/lang", {"--prerelease"}},
        {"check-updates", "", false, "/m/lang", {}},
        {"install", "pack-a", true, "/m/lang", {"--prerelease", "--id", "pack-a", "--language-pack", "/m/lang"}},
        {"install-local", "/home/u/My Pack.zip", false, "", {"--archive", "/home/u/My Pack.zip"}},
        {"recover", "", false, "/m/lang", {"--language-pack", "/m/lang"}},
        {"fighter-enable", "trio", false, "", {"--id", "trio"}},
    };
    for (const Case& c : cases) {
        app::HelperCommand command = base;
        command.operation = c.operation;
        command.argument = c.argument;
        command.prerelease = c.prerelease;
        command.language_pack = c.language;
        std::vector<std::string> expected = head;
        expected.push_back(c.operation);
        expected.insert(expected.end(), middle.begin(), middle.end());
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        // An archive path with a space stays one argument, unsplit.
        EXPECT_EQ(app::mod_helper_arguments(command), expected) << c.operation;
    }
}

TEST(HelperRules, OperationsArgumentsAndLanguagePath) {
    EXPECT_TRUE(app::known_mod_operation("install-enable"));
    EXPECT_FALSE(app::known_mod_operation("install-all"));
    // Ids passed with --id refuse "../" and spaces. An archive path may hold both.
    EXPECT_TRUE(app::mod_argument_ok("install", ""));
    EXPECT_FALSE(app::mod_argument_ok("install", "../x"));
    EXPECT_FALSE(app::mod_argument_ok("remove", "a b"));
    EXPECT_TRUE(app::mod_argument_ok("install-local", "/tmp/../a b.zip"));
    // The language name is trimmed of spaces and line ends, then joined under the folder. A name
    // that climbs out of the folder, or an empty name, gives an empty path.
    EXPECT_EQ(app::language_pack_path("/m", " sailor \n"), fs::path("/m/sailor"));
    EXPECT_EQ(app::language_pack_path("/m", "../x"), fs::path());
    EXPECT_EQ(app::language_pack_path("/m", ""), fs::path());
}

TEST(HelperRules, LocateHelperAndPython) {
    TempDir dir;
    const fs::path payload = dir / "payload";
    // No script in the payload gives helper_missing.
    EXPECT_EQ(app::locate_mod_helper(payload, dir / "cwd", "", false).error, app::helper_missing);
    write_file(payload / "source/setup/mods.py", "");
    // Without a Python inside the payload, "/opt/py" is used when the last flag is set. With that
    // flag set and no Python given, the result is helper_python_missing. With the flag clear, the
    // result falls back to "python3".
    app::HelperLocation found = app::locate_mod_helper(payload, dir / "cwd", "/opt/py", true);
    EXPECT_EQ(found.script, payload / "source/setup/mods.py");
    EXPECT_EQ(found.python, "/opt/py");
    EXPECT_EQ(app::locate_mod_helper(payload, dir / "cwd", "", true).error, app::helper_python_missing);
    EXPECT_EQ(app::locate_mod_helper(payload, dir / "cwd", "", false).python, "python3");
    write_file(payload / "python/bin/python3", "");
    // Once payload/python/bin/python3 exists, it is chosen over "/opt/py".
    EXPECT_EQ(app::locate_mod_helper(payload, dir / "cwd", "/opt/py", true).python,
              (payload / "python/bin/python3").string());
    // Without a payload the current folder is the base.
    write_file(dir / "cwd/setup/mods.py", "");
    // With an empty payload path, the script is looked for at cwd/setup/mods.py, without the
    // "source" folder.
    EXPECT_EQ(app::locate_mod_helper("", dir / "cwd", "", false).script, dir / "cwd/setup/mods.py");
}

TEST(HelperRules, PendingEnable) {
    const app::PackLocks none;
    // An installed mod of category "fighters" starts the fighter flow instead of changing the
    // packs list.
    const std::vector<app::InstalledMod> installed = {{"trio", "Trio", "1", "fighters", false, false, 3}};
    EXPECT_EQ(app::plan_pending_enable("trio", installed, {}, none).kind, app::EnablePlan::start_fighter);
    // A folder known only as a pack entry whose problem is "Not installed" gives not_found.
    EXPECT_EQ(app::plan_pending_enable("gone", {}, {entry("gone", false, false, "Not installed")}, none).kind,
              app::EnablePlan::not_found);

    std::vector<app::PackEntry> entries = {entry("new", false), entry("a", true), entry("lang", false, true),
                                           entry("b", true)};
    app::EnablePlan texture = app::plan_pending_enable("new", {}, entries, none);
    EXPECT_EQ(texture.kind, app::EnablePlan::texture);
    // The enabled packs a and b keep their order, and the new pack is appended last.
    EXPECT_EQ(texture.packs, "a;b;new");  // highest priority
    EXPECT_EQ(app::plan_pending_enable("lang", {}, entries, none).kind, app::EnablePlan::language);

    app::PackLocks packs_locked;
    packs_locked.packs = true;
    // The packs lock and the master lock each block texture plans but leave the language plan
    // alone. Only the language lock blocks the language plan.
    EXPECT_EQ(app::plan_pending_enable("new", {}, entries, packs_locked).kind, app::EnablePlan::locked);
    EXPECT_EQ(app::plan_pending_enable("lang", {}, entries, packs_locked).kind, app::EnablePlan::language);
    app::PackLocks master_locked;
    master_locked.master = true;
    EXPECT_EQ(app::plan_pending_enable("new", {}, entries, master_locked).kind, app::EnablePlan::locked);
    app::PackLocks language_locked;
    language_locked.language = true;
    EXPECT_EQ(app::plan_pending_enable("lang", {}, entries, language_locked).kind, app::EnablePlan::locked);

    // 1000 bytes already active: a name that passes 1023 bytes is not switched on.
    std::vector<app::PackEntry> full = {entry(std::string(1000, 'a'), true), entry("twenty-two-bytes-name", false),
                                        entry("twenty-three-bytes-name", false)};
    // Tracing the joined list: 1000 + ";" + 21 = 1022 bytes fits. For the next name, 1000 + ";" +
    // 23 = 1024 bytes, which gives list_full.
    EXPECT_EQ(app::plan_pending_enable("twenty-two-bytes-name", {}, full, none).kind, app::EnablePlan::texture);
    EXPECT_EQ(app::plan_pending_enable("twenty-three-bytes-name", {}, full, none).kind, app::EnablePlan::list_full);
}

TEST(HelperRules, FinishedStatusAndUpdateCount) {
    // By the cases: a success with an empty message gives helper_refreshed, and a success with a
    // message gives that message. A failure gives the fourth text only when the third argument is
    // true, and helper_failed otherwise.
    EXPECT_EQ(app::finished_status(true, "", false, "x", false), app::helper_refreshed);
    EXPECT_EQ(app::finished_status(true, "Installed A.", true, "x", false), "Installed A.");
    EXPECT_EQ(app::finished_status(false, "Installed A.", true, "Disk full", true), "Disk full");
    EXPECT_EQ(app::finished_status(false, "", false, "Working on mods...", false), app::helper_failed);
    // Killed without a word in the middle of a change: never "unchanged".
    EXPECT_EQ(app::finished_status(false, "", false, "Working on mods...", true), app::helper_failed_mid_change);
    std::vector<app::CatalogueEntry> catalogue(3);
    catalogue[0].update = catalogue[0].compatible = true;
    catalogue[1].update = true;
    catalogue[2].compatible = true;
    // Only an entry with both update and compatible set is counted, so 1 of the 3.
    EXPECT_EQ(app::mod_update_count(catalogue), 1u);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Against the stand-in helper of the development payload
//--------------------------------------------------------------------------------------------------

namespace {

// One frame of the mod helper's rows of the activity table, walked as the frame loop walks them.
void mod_frame() {
    // Only rows whose name starts with "mod " are polled, each as a one-row span, so other
    // activities are left alone.
    for (const app::Activity& row : app::activities())
        if (std::string_view(row.name).starts_with("mod ")) app::poll_activities({&row, 1});
}

class HelperRunTest : public ::testing::Test {
protected:
    // Each test starts with fresh helper state, the development payload and an empty settings
    // file. stderr from open_settings is captured and dropped.
    void SetUp() override {
        app::reset_mod_helper_for_tests();
        app::entry_state().setup_payload_dir = testing_support::payload_dir();
        write_file(dir / "settings.ini", "");
        ::testing::internal::CaptureStderr();
        app::open_settings((dir / "settings.ini").string());
        ::testing::internal::GetCapturedStderr();
        app::pack_list() = app::PackList{};
    }
    void TearDown() override {
        app::reset_mod_helper_for_tests();
        app::entry_state().setup_payload_dir.clear();
        app::pack_list() = app::PackList{};
        app::open_settings("");
    }

    // Polls like the frame loop until the run ends; false when it does not end within a minute.
    bool run_to_end() {
        for (int i = 0; i < 6000; ++i) {
            if (app::poll_mod_helper()) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    // A ZIP made by the machine's Python from name=text pairs.
    fs::path make_zip(const std::string& name, const std::vector<std::pair<std::string, std::string>>& files) {
        // The script gets the ZIP path as sys.argv[1]. Each entry name and text goes through
        // quote() into a Python string literal.
        std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
        for (const auto& [entry_name, text] : files)
            script += "z.writestr(" + quote(entry_name) + ", " + quote(text) + ")\n";
        script += "z.close()\n";
        const fs::path zip = dir / name;
        const auto result = testing_support::run_program({"/usr/bin/python3", "-c", script, zip.string()}, {});
        EXPECT_EQ(result.status, 0) << result.err;
        return zip;
    }
    // Escapes quote and backslash with a backslash and writes a newline as \n, so it's becomes
    // 'it\'s'. All other bytes, including those above 127, pass through unchanged.
    static std::string quote(const std::string& text) {
        std::string out = "'";
        for (char c : text) {
            if (c == '\'' || c == '\\') out += '\\';
            if (c == '\n') {
                out += "\\n";
                continue;
            }
            out += c;
        }
        return out + "'";
    }

    TempDir dir;
    fs::path data = dir / "data";
    fs::path mods = data / "mods";
    // TARVO_DATA points the launcher at the test's data folder. These members are built after dir
    // and data, so data.string() is ready.
    ScopedEnv data_env{"TARVO_DATA", data.string()};
    // Unset for the whole test, so variables set on the machine that runs the tests cannot change
    // what the launcher or the helper does.
    ScopedEnv root{"RECOMP_TEXTURE_ROOT", std::nullopt};
    ScopedEnv packs_env{"RECOMP_TEXTURE_PACKS", std::nullopt};
    ScopedEnv language_env{"RECOMP_LANGUAGE_PACK", std::nullopt};
    ScopedEnv install_env{"TARVO_INSTALL_DIR", std::nullopt};
    // Tests that need a site override this with a ModsSite address.
    ScopedEnv site_env{"TARVO_MODS_SITE", testing_support::kNoModsSite};
    ScopedEnv pause_env{"TARVO_MOD_HELPER_PAUSE_MS", std::nullopt};
    ScopedEnv crash_env{"TARVO_MOD_HELPER_CRASH_AFTER", std::nullopt};
    ScopedEnv fail_env{"TARVO_MOD_HELPER_FAIL", std::nullopt};
};

}  // namespace

TEST_F(HelperRunTest, InstallEnableKillsTheBackgroundCheckAndSwitchesThePackOn) {
    testing_support::ModsSite site;
    ScopedEnv site_address("TARVO_MODS_SITE", site.url);
    ScopedEnv trust("SSL_CERT_FILE", site.ca.string());
    // The paused check stays alive, so the refusals below happen while it runs.
    app::set_env("TARVO_MOD_HELPER_PAUSE_MS", "60000");
    ASSERT_TRUE(app::start_mod_operation("check-updates", ""));
    const int check_pid = app::mod_helper_state().pid;
    EXPECT_TRUE(app::mod_helper_state().background);
    EXPECT_FALSE(app::mod_operation_busy());
    EXPECT_FALSE(app::start_mod_operation("check-updates", ""));  // a second check is refused
    EXPECT_FALSE(app::start_mod_operation("install", "../x"));    // refused: the check keeps running
    EXPECT_EQ(app::mod_helper_state().pid, check_pid);

    // Unset before the next start. The paused check already started with the pause, so only the
    // check keeps it.
    app::unset_env("TARVO_MOD_HELPER_PAUSE_MS");
    ASSERT_TRUE(app::start_mod_operation("install-enable", "DemoAuthors-Crisp_Menus"));
    EXPECT_NE(app::mod_helper_state().pid, check_pid);
    // Signal 0 only probes for the process. -1 means the process no longer exists.
    EXPECT_EQ(::kill(check_pid, 0), -1);  // killed and reaped
    EXPECT_EQ(app::mod_status_line(), app::helper_working);
    EXPECT_TRUE(app::mod_operation_busy());
    EXPECT_FALSE(app::start_mod_operation("status", ""));  // one helper at a time

    ASSERT_TRUE(run_to_end());
    EXPECT_FALSE(app::mod_last_failed()) << app::mod_status_line();
    EXPECT_EQ(app::mod_status_line(), app::enable_done);
    // The pack is appended to the list already stored in settings, and the change is written to
    // settings.ini.
    EXPECT_EQ(app::settings_find("textures", "packs")->stored_text, std::string("faithful-hd;DemoAuthors-Crisp_Menus"));
    EXPECT_NE(read_file(dir / "settings.ini").find("DemoAuthors-Crisp_Menus"), std::string::npos);
    EXPECT_TRUE(fs::exists(mods / "DemoAuthors-Crisp_Menus/manifest.ini"));
    ASSERT_EQ(app::mod_view().installed.size(), 1u);
    EXPECT_EQ(app::mod_view().installed[0].version, "1.1.0");
    // Once the run has ended no progress is shown, so the fraction is -1.
    EXPECT_EQ(app::mod_progress_fraction(), -1);
}

TEST_F(HelperRunTest, ForcedFailureKeepsTheHelpersMessage) {
    // TARVO_MOD_HELPER_FAIL names the operation that must fail. The helper's own text then reaches
    // the status line.
    app::set_env("TARVO_MOD_HELPER_FAIL", "status");
    ASSERT_TRUE(app::start_mod_operation("status", ""));
    ASSERT_TRUE(run_to_end());
    EXPECT_TRUE(app::mod_last_failed());
    EXPECT_NE(app::mod_status_line().find("Forced failure of status"), std::string::npos) << app::mod_status_line();
}

// A failed install-and-enable of a pack already on disk switches nothing on, and the helper's own
// failure text stays on the status line.
TEST_F(HelperRunTest, FailedInstallEnableEnablesNothing) {
    testing_support::ModsSite site;
    ScopedEnv site_address("TARVO_MODS_SITE", site.url);
    ScopedEnv trust("SSL_CERT_FILE", site.ca.string());
    // The first install does not enable, so the pack is on disk but missing from the packs
    // setting.
    ASSERT_TRUE(app::start_mod_operation("install", "DemoAuthors-Crisp_Menus"));
    ASSERT_TRUE(run_to_end());
    ASSERT_TRUE(fs::exists(mods / "DemoAuthors-Crisp_Menus/manifest.ini")) << app::mod_status_line();
    const std::string packs = app::settings_find("textures", "packs")->stored_text;
    ASSERT_EQ(packs.find("DemoAuthors-Crisp_Menus"), std::string::npos);

    // Now install-enable for the same pack fails in its install step. The packs setting keeps its
    // earlier value and no enable is left pending.
    app::set_env("TARVO_MOD_HELPER_FAIL", "install");
    ASSERT_TRUE(app::start_mod_operation("install-enable", "DemoAuthors-Crisp_Menus"));
    ASSERT_TRUE(run_to_end());
    EXPECT_TRUE(app::mod_last_failed());
    EXPECT_NE(app::mod_status_line().find("Forced failure of install"), std::string::npos) << app::mod_status_line();
    EXPECT_EQ(app::settings_find("textures", "packs")->stored_text, packs);
    EXPECT_TRUE(app::mod_helper_state().pending_enable.empty());
}

// The launcher's exit ends a background update check, and leaves a foreground operation to finish.
TEST_F(HelperRunTest, ExitEndsOnlyTheBackgroundCheck) {
    app::set_env("TARVO_MOD_HELPER_PAUSE_MS", "60000");
    ASSERT_TRUE(app::start_mod_operation("check-updates", ""));
    const int check_pid = app::mod_helper_state().pid;
    // Called while the paused check runs: it ends the check at once, and afterwards no helper is
    // busy.
    app::end_background_mod_check();
    EXPECT_FALSE(app::mod_helper_busy());
    EXPECT_EQ(::kill(check_pid, 0), -1);  // killed and reaped

    app::unset_env("TARVO_MOD_HELPER_PAUSE_MS");
    ASSERT_TRUE(app::start_mod_operation("status", ""));
    // With a foreground status run, the same call leaves that run going.
    app::end_background_mod_check();
    EXPECT_TRUE(app::mod_operation_busy());
    ASSERT_TRUE(run_to_end());
}

// The automatic update check runs once the game is installed, and only with "Check for updates" on.
TEST_F(HelperRunTest, AutomaticUpdateCheckNeedsAnInstalledGameAndTheSetting) {
    // install_state is restored when the test ends.
    testing_support::ScopedRestore<app::InstallState> saved_install(app::install_state());
    auto check_started = [] {
        app::ModHelperState& s = app::mod_helper_state();
        // Clears the once-per-session flag and moves the first frame back by twice the delay. One
        // frame then decides only on the install state and the setting.
        s.update_check_started = false;
        s.first_frame = std::chrono::steady_clock::now() - 2 * app::update_check_delay;  // the delay is over
        mod_frame();
        return app::mod_helper_busy();
    };
    app::install_state().installed = false;
    EXPECT_FALSE(check_started());
    app::install_state().installed = true;
    // With check_updates at 0 no check starts, even though the game is installed.
    ASSERT_EQ(app::settings_set_int("launcher", "check_updates", 0), 1);
    EXPECT_FALSE(check_started());
    ASSERT_EQ(app::settings_set_int("launcher", "check_updates", 1), 1);
    EXPECT_TRUE(check_started());
    EXPECT_TRUE(app::mod_helper_state().background);  // the check is the one background run
    ASSERT_TRUE(run_to_end());
}

TEST_F(HelperRunTest, RefusalsAndStartFailures) {
    {
        // A texture root set elsewhere refuses the install before anything starts. The variable is
        // restored when this block ends.
        ScopedEnv texture_root("RECOMP_TEXTURE_ROOT", (dir / "elsewhere").string());
        EXPECT_FALSE(app::start_mod_operation("install", "pack"));
        EXPECT_EQ(app::mod_status_line(), app::helper_texture_root_locked);
        EXPECT_FALSE(app::mod_helper_state().busy);
    }
    fs::create_directories(data);
    fs::create_directories(dir / "target");
    // A mod-manager folder that is a symlink is refused before the helper starts.
    fs::create_directory_symlink(dir / "target", data / "mod-manager");
    EXPECT_FALSE(app::start_mod_operation("status", ""));
    EXPECT_EQ(app::mod_status_line(), app::helper_manager_symlink);
    fs::remove(data / "mod-manager");

    // A payload folder without the script gives helper_missing.
    app::entry_state().setup_payload_dir = dir / "no-payload";
    EXPECT_FALSE(app::start_mod_operation("status", ""));
    EXPECT_EQ(app::mod_status_line(), app::helper_missing);

    // A helper that cannot be started: the error number is told.
    write_file(dir / "no-payload/source/setup/mods.py", "");
    ScopedEnv python("TARVO_MOD_PYTHON", (dir / "missing-python").string());
    EXPECT_FALSE(app::start_mod_operation("status", ""));
    // 2 is ENOENT, the error number for the missing Python.
    EXPECT_EQ(app::mod_status_line(), std::string(app::helper_start_failed_prefix) + "2");
}

TEST_F(HelperRunTest, CrashMidInstallThenRecoverKeepsTheOldPack) {
    // The first import creates mods/crisp, named after the ZIP file, with version old.
    const fs::path old_zip =
        make_zip("crisp.zip", {{"manifest.ini", "[pack]\nschema=1\nversion=old\n"}, {"old.txt", "old"}});
    ASSERT_TRUE(app::start_mod_operation_with_language("install-local", old_zip.string()));
    EXPECT_EQ(app::mod_status_line(), app::helper_starting_install);
    ASSERT_TRUE(run_to_end());
    ASSERT_FALSE(app::mod_last_failed()) << app::mod_status_line();
    ASSERT_TRUE(fs::exists(mods / "crisp/old.txt"));

    // Steps of the change: two files unpacked (1, 2), journal written (3), old folder moved aside
    // (4) and counted in the journal (5). A crash after 3, 4 or 5 leaves the journal.
    for (int crash_after : {3, 4, 5}) {
        // Rebuilt at the same path in each round.
        const fs::path new_zip =
            make_zip("crisp.zip", {{"manifest.ini", "[pack]\nschema=1\nversion=new\n"}, {"new.txt", "new"}});
        app::set_env("TARVO_MOD_HELPER_CRASH_AFTER", std::to_string(crash_after));
        ASSERT_TRUE(app::start_mod_operation("install-local", new_zip.string()));
        ASSERT_TRUE(run_to_end());
        // Cleared before recovery starts, so the recover run itself does not crash.
        app::unset_env("TARVO_MOD_HELPER_CRASH_AFTER");
        EXPECT_TRUE(app::mod_last_failed());
        // The helper's last progress message stays as the status line.
        EXPECT_EQ(app::mod_status_line().rfind("Unpacking crisp.zip", 0), 0u) << app::mod_status_line();
        // The journal left by the crash keeps recovery pending until "recover" has run.
        ASSERT_TRUE(app::mod_recovery_busy()) << crash_after;

        mod_frame();  // starts "recover" by itself
        EXPECT_EQ(app::mod_helper_state().operation, "recover");
        ASSERT_TRUE(run_to_end());
        EXPECT_FALSE(app::mod_last_failed()) << app::mod_status_line();
        EXPECT_FALSE(app::mod_recovery_busy());
        EXPECT_EQ(read_file(mods / "crisp/old.txt"), "old") << crash_after;
        EXPECT_FALSE(fs::exists(mods / "crisp/new.txt")) << crash_after;
        EXPECT_NE(read_file(mods / "crisp/manifest.ini").find("version=old"), std::string::npos);
        mod_frame();  // the next frame sees the journal gone
    }
}

TEST_F(HelperRunTest, CancelKeepsThePreviousPack) {
    // The 300 ms pause keeps the run going long enough for the cancel to arrive before the run
    // ends.
    app::set_env("TARVO_MOD_HELPER_PAUSE_MS", "300");
    const fs::path zip = make_zip("slow.zip", {{"manifest.ini", "[pack]\nschema=1\n"}, {"a.txt", "a"}, {"b.txt", "b"}});
    ASSERT_TRUE(app::start_mod_operation("install-local", zip.string()));
    // The request writes the cancel file that the helper was given and switches the status line at
    // once.
    app::mod_operation_request_cancel();
    EXPECT_EQ(read_file(data / "mod-manager/cancel"), "cancel\n");
    EXPECT_EQ(app::mod_status_line(), app::helper_cancelling);
    ASSERT_TRUE(run_to_end());
    EXPECT_TRUE(app::mod_last_failed());
    EXPECT_NE(app::mod_status_line().find("Cancelled"), std::string::npos) << app::mod_status_line();
    // The pack would have been mods/slow. Nothing is there, and no journal remains that would need
    // recovery.
    EXPECT_FALSE(fs::exists(mods / "slow"));
    EXPECT_FALSE(app::mod_recovery_busy());
}

TEST_F(HelperRunTest, EscapingZipIsRefused) {
    const fs::path zip = make_zip("escape.zip", {{"manifest.ini", "[pack]\nschema=1\n"}, {"../escape", "x"}});
    ASSERT_TRUE(app::start_mod_operation("install-local", zip.string()));
    ASSERT_TRUE(run_to_end());
    EXPECT_TRUE(app::mod_last_failed());
    EXPECT_NE(app::mod_status_line().find("would land outside"), std::string::npos) << app::mod_status_line();
    // The escaped name exists in none of the manager folder, staging or mods.
    EXPECT_FALSE(fs::exists(data / "mod-manager/escape"));
    EXPECT_FALSE(fs::exists(data / "mod-manager/staging/escape"));
    EXPECT_FALSE(fs::exists(mods / "escape"));
}

TEST(FighterTexts, CountsNamesAndLabels) {
    // The singular is used only for exactly 1.
    EXPECT_EQ(app::fighter_pack_line("1.0", 1), "1.0  |  1 fighter");
    EXPECT_EQ(app::fighter_pack_line("1.0", 0), "1.0  |  0 fighters");
    EXPECT_EQ(app::fighter_pack_line("1.0", 2), "1.0  |  2 fighters");
    EXPECT_EQ(app::zip_file_name("/home/u/Downloads/pack.zip"), "pack.zip");
    // Both '/' and '\' count as separators.
    EXPECT_EQ(app::zip_file_name("C:\\u\\pack.zip"), "pack.zip");
    // 0.426 shows as 42%, cut and not rounded, and 75 s shows as 1:15. A negative fraction leaves
    // only the time, so 601 s shows as 10:01.
    EXPECT_EQ(app::fighter_progress_label(0.426, 75), "42%   1:15");
    EXPECT_EQ(app::fighter_progress_label(-1, 601), "10:01");

    // With nothing offered, take returns false and leaves path untouched. A 2048-byte path is not
    // kept. An offered path can be taken exactly once.
    std::string path = "unchanged";
    EXPECT_FALSE(app::take_fighter_zip_path(path));
    app::offer_fighter_zip_path(std::string(2048, 'x'));
    EXPECT_FALSE(app::take_fighter_zip_path(path));
    EXPECT_EQ(path, "unchanged");
    app::offer_fighter_zip_path("/a/b.zip");
    EXPECT_TRUE(app::take_fighter_zip_path(path));
    EXPECT_EQ(path, "/a/b.zip");
    EXPECT_FALSE(app::take_fighter_zip_path(path));
}

// ZIPs that are not what they claim: the run fails with a message that says why, and nothing is
// left in the mods folder.
TEST_F(HelperRunTest, BadArchives) {
    write_file(dir / "not-a-zip.zip", "PK\x03\x04 this is not really a ZIP");
    // A 22-byte file (4 + 18) that holds only an end record listing no entries.
    write_file(dir / "empty.zip", std::string("PK\x05\x06", 4) + std::string(18, '\0'));
    // A stored entry whose sizes were patched to claim 4 GB (local header and central directory).
    const fs::path claim = dir / "claim.zip";
    // Offset 22 in the local header and offset 24 in the central directory entry hold the
    // uncompressed size. 0xFFFFFFF0 is 4294967280, the number the message must show.
    const auto made = testing_support::run_program(
        {"/usr/bin/python3", "-c",
         "import struct, sys, zipfile\n"
         "z = zipfile.ZipFile(sys.argv[1], 'w')\nz.writestr('manifest.ini', '[pack]\\nschema=1\\n')\nz.close()\n"
         "b = bytearray(open(sys.argv[1], 'rb').read())\n"
         "struct.pack_into('<I', b, 22, 0xFFFFFFF0)\n"
         "cd = b.find(b'PK\\x01\\x02')\nstruct.pack_into('<I', b, cd + 24, 0xFFFFFFF0)\n"
         "open(sys.argv[1], 'wb').write(b)\n",
         claim.string()},
        {});
    ASSERT_EQ(made.status, 0) << made.err;
    struct Case {
        fs::path zip;
        std::string message;
    } cases[] = {
        {dir / "not-a-zip.zip", "is not a usable ZIP file"},
        {dir / "empty.zip", "is empty"},
        {claim, "4294967280"},
        {dir / "missing.zip", "is not a file"},
    };
    // Each bad archive fails with its own message, leaves mods empty and needs no recovery.
    // is_empty also requires that mods exists.
    for (const Case& c : cases) {
        ASSERT_TRUE(app::start_mod_operation("install-local", c.zip.string()));
        ASSERT_TRUE(run_to_end());
        EXPECT_TRUE(app::mod_last_failed()) << c.zip;
        EXPECT_NE(app::mod_status_line().find(c.message), std::string::npos) << app::mod_status_line();
        EXPECT_TRUE(fs::is_empty(mods)) << c.zip;
        EXPECT_FALSE(app::mod_recovery_busy());
    }

    // Names with bytes above 127 are ordinary names inside the pack folder.
    const fs::path accented =
        make_zip("accented.zip", {{"manifest.ini", "[pack]\nschema=1\n"}, {"caf\xc3\xa9.png", "x"}});
    ASSERT_TRUE(app::start_mod_operation("install-local", accented.string()));
    ASSERT_TRUE(run_to_end());
    EXPECT_FALSE(app::mod_last_failed()) << app::mod_status_line();
    // The pack folder takes the ZIP's name, and the entry name with bytes above 127 is stored as
    // those same bytes.
    EXPECT_TRUE(fs::exists(mods / "accented" / "caf\xc3\xa9.png"));
}

// Helpers that misbehave: a stand-in interpreter runs each as a shell script.
TEST_F(HelperRunTest, MisbehavingHelpers) {
    const fs::path payload = dir / "fake-payload";
    write_file(payload / "python/bin/python3", "#!/bin/sh\nshift\nexec /bin/sh \"$@\"\n");
    testing_support::make_executable(payload / "python/bin/python3");
    app::entry_state().setup_payload_dir = payload;
    const std::string manager = (data / "mod-manager").string();
    // Deleting its own files reads as success with no catalogue. A SIGKILL after an empty message
    // gives helper_failed. A view.ini that is a link gives no entries. Exit 3 fails with the
    // helper's "Half", and the "../c" entry is dropped, leaving one entry.
    struct Case {
        const char* what;
        std::string script;
        bool failed;
        std::string status;
        size_t catalogue;
    } cases[] = {
        {"deletes its own files",
         "printf '[catalogue.a]\\nid=a\\n' > " + manager + "/view.ini\nrm -f " + manager + "/view.ini " + manager +
             "/progress.ini\nexit 0\n",
         false, app::helper_refreshed, 0},
        {"killed by a signal", "printf '[progress]\\nmessage=\\n' > " + manager + "/progress.ini\nkill -9 $$\n", true,
         app::helper_failed, 0},
        {"view.ini is a link", "ln -s /etc/passwd " + manager + "/view.ini\nexit 0\n", false, app::helper_refreshed, 0},
        {"progress with text",
         "printf '[progress]\\nmessage=Half\\ndone=x\\ntotal=nan\\n' > " + manager +
             "/progress.ini\nprintf '[catalogue.b]\\nid=b\\n[catalogue.c]\\nid=../c\\n' > " + manager +
             "/view.ini\nexit 3\n",
         true, "Half", 1},
    };
    for (const Case& c : cases) {
        // Cleared between cases, so files written in one case cannot reach the next.
        fs::remove_all(data / "mod-manager");
        write_file(payload / "source/setup/mods.py", c.script);
        ASSERT_TRUE(app::start_mod_operation("status", "")) << c.what;
        ASSERT_TRUE(run_to_end()) << c.what;
        EXPECT_EQ(app::mod_last_failed(), c.failed) << c.what;
        EXPECT_EQ(app::mod_status_line(), c.status) << c.what;
        EXPECT_EQ(app::mod_view().catalogue.size(), c.catalogue) << c.what;
    }
}

// Quitting while a change runs: the window stays open and the helper is asked to stop.
TEST_F(HelperRunTest, AForegroundRunKeepsTheWindowOpen) {
    app::set_env("TARVO_MOD_HELPER_PAUSE_MS", "200");
    const fs::path zip = make_zip("slow.zip", {{"manifest.ini", "[pack]\nschema=1\n"}, {"a.txt", "a"}});
    ASSERT_TRUE(app::start_mod_operation("install-local", zip.string()));
    // Asking whether the window may close during a foreground run gets no, and the question also
    // writes the cancel file.
    EXPECT_FALSE(app::window_may_close(app::activities()));
    EXPECT_EQ(read_file(data / "mod-manager/cancel"), "cancel\n");
    ASSERT_TRUE(run_to_end());
    // Once the run has ended, the window may close.
    EXPECT_TRUE(app::window_may_close(app::activities()));
}

// After Cancel its text stays while the helper keeps writing progress; the cancelled result stays
// red when the background check starts.
TEST_F(HelperRunTest, CancelTextHoldsAndTheCheckLeavesTheResultAlone) {
    app::set_env("TARVO_MOD_HELPER_PAUSE_MS", "150");
    const fs::path zip =
        make_zip("slow.zip", {{"manifest.ini", "[pack]\nschema=1\n"}, {"a.txt", "a"}, {"b.txt", "b"}, {"c.txt", "c"}});
    ASSERT_TRUE(app::start_mod_operation("install-local", zip.string()));
    // Wait until the helper has written progress, then cancel.
    for (int i = 0; i < 500 && !fs::exists(data / "mod-manager/progress.ini"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Waits up to 500 × 10 ms for the helper's first progress file before cancelling.
    app::mod_operation_request_cancel();
    bool ended = false;
    // Every poll before the end must still show helper_cancelling, even while the helper writes
    // new progress.
    for (int i = 0; i < 6000 && !ended; ++i) {
        ended = app::poll_mod_helper();
        if (!ended) {
            EXPECT_EQ(app::mod_status_line(), app::helper_cancelling);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(ended);
    EXPECT_TRUE(app::mod_last_failed());
    EXPECT_NE(app::mod_status_line().find("Cancelled"), std::string::npos) << app::mod_status_line();
    const std::string result = app::mod_status_line();

    // Starting the background check keeps the failed flag and the cancelled text, both right after
    // the start and after the check ends.
    ASSERT_TRUE(app::start_mod_operation("check-updates", ""));
    EXPECT_TRUE(app::mod_last_failed());
    EXPECT_EQ(app::mod_status_line(), result);
    ASSERT_TRUE(run_to_end());
    EXPECT_TRUE(app::mod_last_failed());
    EXPECT_EQ(app::mod_status_line(), result);
}

// The fighter notice outlives the page's first "status" run and goes only when dismissed or when
// a change replaces it.
TEST_F(HelperRunTest, FighterNoticeStaysUntilDismissedOrReplaced) {
    // Written before reload_mod_view, which is where the notice is read.
    write_file(data / "fighter-state/notice.txt", "Trio was switched off: it needs a newer game.\n");
    app::reload_mod_view();  // the home screen's first load
    ASSERT_TRUE(app::start_mod_operation("status", ""));
    ASSERT_TRUE(run_to_end());
    // The status run does not clear the notice.
    EXPECT_EQ(app::mod_notice(), "Trio was switched off: it needs a newer game.");
    EXPECT_TRUE(fs::exists(data / "fighter-state/notice.txt"));
    app::dismiss_mod_notice();
    EXPECT_EQ(app::mod_notice(), "");
    EXPECT_TRUE(fs::exists(data / "fighter-state/notice-shown.txt"));
    EXPECT_FALSE(fs::exists(data / "fighter-state/notice.txt"));

    // Fresh helper state for the second half of the test.
    app::reset_mod_helper_for_tests();
    write_file(data / "fighter-state/notice.txt", "Second notice");
    app::reload_mod_view();
    EXPECT_EQ(app::mod_notice(), "Second notice");
    const fs::path zip = make_zip("pack.zip", {{"manifest.ini", "[pack]\nschema=1\n"}});
    // Starting a change clears the notice at once and deletes its file before the run ends.
    ASSERT_TRUE(app::start_mod_operation("install-local", zip.string()));
    EXPECT_EQ(app::mod_notice(), "");
    EXPECT_FALSE(fs::exists(data / "fighter-state/notice.txt"));
    ASSERT_TRUE(run_to_end());
}

TEST(TabResults, EachTabKeepsItsOwnResult) {
    app::TabResults results;
    using app::ModsTab;
    // The page's first "status" (no tab) reaches every tab.
    app::take_run_result(results, 1, -1, "Mod inventory refreshed.", false);
    // An install from Fighters fails: only Fighters shows it, and only once it ended.
    EXPECT_EQ(app::tab_status(results, ModsTab::fighters, true, int(ModsTab::fighters), "Working").text, "Working");
    // While a run from Fighters is going, only that tab shows the live text. Other tabs keep their
    // last result.
    EXPECT_EQ(app::tab_status(results, ModsTab::textures, true, int(ModsTab::fighters), "Working").text,
              "Mod inventory refreshed.");
    app::take_run_result(results, 2, int(ModsTab::fighters), "Cancelled.", true);
    // A second result with the same number 2 is ignored, so taking the same ended run again
    // changes nothing.
    app::take_run_result(results, 2, -1, "later frames change nothing", false);
    const app::TabResult fighters = app::tab_status(results, ModsTab::fighters, false, int(ModsTab::fighters), "");
    EXPECT_EQ(fighters.text, "Cancelled.");
    EXPECT_TRUE(fighters.failed);
    EXPECT_EQ(app::tab_status(results, ModsTab::textures, false, int(ModsTab::fighters), "").text,
              "Mod inventory refreshed.");
    // A refused start is stored for its tab as a failure.
    app::note_refused_start(results, ModsTab::languages, "Managed installs use ...");
    EXPECT_TRUE(app::tab_status(results, ModsTab::languages, false, -1, "").failed);
}

// A helper that never stops after Cancel (blocked on a FIFO, say) is ended once its time is up,
// SIGTERM first and SIGKILL when that is ignored, and recovery runs.
TEST_F(HelperRunTest, AHelperThatIgnoresCancelIsEndedAndRecoveryRuns) {
    const fs::path payload = dir / "fake-payload";
    write_file(payload / "python/bin/python3", "#!/bin/sh\nshift\nexec /bin/sh \"$@\"\n");
    testing_support::make_executable(payload / "python/bin/python3");
    app::entry_state().setup_payload_dir = payload;
    const fs::path recovered = dir / "recovered";
    // Run as "recover", the script only writes the marker file. For any other operation it ignores
    // SIGTERM and sleeps for a minute, far longer than the grace.
    write_file(payload / "source/setup/mods.py", "if [ \"$1\" = recover ]; then echo yes > " + recovered.string() +
                                                     "; exit 0; fi\ntrap '' TERM\nexec sleep 60\n");
    ASSERT_TRUE(app::start_mod_operation("install", "slow"));
    // The grace is set after the start and shortened to 100 ms, so the end comes quickly.
    app::mod_helper_state().cancel_grace = std::chrono::milliseconds(100);
    app::mod_operation_request_cancel();
    ::testing::internal::CaptureStderr();
    // The first end is the install being killed. SIGTERM is ignored, so SIGKILL follows, and both
    // are logged to stderr.
    ASSERT_TRUE(run_to_end());
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("sending SIGTERM"), std::string::npos) << log;
    EXPECT_NE(log.find("sending SIGKILL"), std::string::npos) << log;
    EXPECT_EQ(app::mod_status_line(), app::helper_ended_after_cancel);
    // Still busy because recovery started right after the kill.
    EXPECT_TRUE(app::mod_operation_busy());
    // The second wait covers the recover run, which writes "yes" and succeeds.
    ASSERT_TRUE(run_to_end());
    EXPECT_EQ(read_file(recovered), "yes\n");
    EXPECT_FALSE(app::mod_last_failed());
}
