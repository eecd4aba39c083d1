// Game setup through the real window: the wizard, the engine runs of the development payload, the
// result, repair and finish-update pages, driven by their script ids.
#include "ui_fixture.h"

namespace ui_e2e {

namespace {

// Through the three wizard steps to "Set up game" (the review of the demo dump takes a moment).
const std::string kToSetUp = "400:ui:setup.next;800:ui:setup.next;2500:ui:setup.start;";

class SetupFlow : public LauncherWindow {
protected:
    SetupFlow() { env["TARVO_STAND_IN_STEP_MS"] = "40"; }

    const RunResult& run_setup(const std::string& script, const std::vector<std::string>& args = {}) {
        std::vector<std::string> all = {"--dump", demo_dump_dir().string()};
        all.insert(all.end(), args.begin(), args.end());
        return run(script, {}, all);
    }

    // An installation one version behind this app, whose data folder holds the copy of the dump.
    void install_older_game() {
        make_stand_in_installation(install, data, "1.2.3", "abc");
        write_file(data / "extraction-state.json", "{}\n");
    }
};

}  // namespace

TEST_F(SetupFlow, FreshInstallToReadyToPlayThenPlay) {
    run_setup(kToSetUp + "3000:uiwait:setup.play");
    EXPECT_EQ(result.status, 0) << log();
    EXPECT_TRUE(logged("[APP] setup: install (" + install.string() + "), log ")) << log();
    EXPECT_TRUE(logged("[APP] setup install ended: exit 0 (Setup complete")) << log();
    EXPECT_TRUE(logged("[APP] install " + install.string() + ", version 1.2.4\n")) << log();
    EXPECT_TRUE(logged("[UI] launcher closed: play\n")) << log();
    // The stand-in game runs in its folder with the one argument, holding the play lock.
    std::string report = game_report();
    EXPECT_NE(report.find("arg=--no-launcher\ncwd=" + game.string() + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find(" " + (install / "play.lock").string() + "\n"), std::string::npos) << report;
    // The wizard's Modern experience was applied to the new installation's settings.
    EXPECT_EQ(setting_line("aspect"), "aspect = widescreen (auto)");
    EXPECT_EQ(setting_line("render_scale"), "render_scale = 2");
}

// With a pad alone, the first press of south acts on the focused button although no d-pad move has
// shown the focus yet: "Continue" opens the wizard's second step, where Back is.
TEST_F(SetupFlow, APadsFirstPressActsOnTheFocusedButton) {
    env["RECOMP_INPUT_NO_PADS"] = "1";
    env["RECOMP_INPUT_VIRTUAL_PADS"] = "1";
    run_setup("1500:pad:south;2200:hover:setup.back;5000:quit");
    EXPECT_EQ(result.status, 0) << log();
    EXPECT_FALSE(logged("script target missing: setup.back")) << "south did not press Continue\n" << log();
}

TEST_F(SetupFlow, CancelWithConfirmationEndsCancelled) {
    env["TARVO_STAND_IN_STEP_MS"] = "1500";
    run_setup(kToSetUp + "3500:ui:setup.cancel;4200:ui:setup.cancel-confirm;4500:uiwait:Quit");
    EXPECT_TRUE(logged("[APP] setup: cancel requested\n")) << log();
    EXPECT_TRUE(logged("[APP] setup install ended: exit 6 (Cancelled)\n")) << log();
    EXPECT_FALSE(fs::exists(install / "installed.json"));
}

TEST_F(SetupFlow, BuildToolsFailureThenChangeOptions) {
    env["TARVO_STAND_IN_FAIL_STEP"] = "2";
    env["TARVO_STAND_IN_FAIL_EXIT"] = "3";
    // "Change setup options" goes back to the wizard, whose footer offers "Set up game" again.
    run_setup(kToSetUp + "3000:uiwait:setup.retry;3400:ui:setup.back;3800:ui:setup.start;5000:quit");
    EXPECT_TRUE(logged("[APP] setup install ended: exit 3 (Stopped: Check the build tools failed)\n")) << log();
    EXPECT_FALSE(logged("script target missing")) << log();
}

TEST_F(SetupFlow, InterruptedUpdateOpensTheRepairPage) {
    install_stand_in_game();
    write_file(data / "extraction-state.json", "{}\n");
    write_file(install / ".setup-transaction", "update\n");
    run_setup("500:ui:setup.repair;1000:uiwait:setup.play");
    EXPECT_TRUE(logged("[APP] An update was interrupted. Select Repair to recover the installation.\n")) << log();
    EXPECT_TRUE(logged("[APP] setup: repair (" + install.string() + ")")) << log();
    EXPECT_TRUE(logged("[APP] setup repair ended: exit 0")) << log();
    EXPECT_FALSE(fs::exists(install / ".setup-transaction"));
}

// Relative --install and --payload are taken from the folder the launcher started in, although it
// changes its working folder to the game's: the repair finds its setup files, and Play starts the
// game holding the play lock with an absolute installation folder.
TEST_F(SetupFlow, RelativeFoldersHoldAfterTheWorkingFolderChanges) {
    install = home / "inst";
    game = install / "game";
    install_stand_in_game();
    write_file(data / "extraction-state.json", "{}\n");
    write_file(install / ".setup-transaction", "update\n");
    fs::create_directory_symlink(payload_dir(), home / "payload");
    run("500:ui:setup.repair;1000:uiwait:setup.play", {"/usr/bin/env", "-C", home.path().string()},
        {"--install", "inst", "--payload", "payload", "--dump", demo_dump_dir().string()});
    EXPECT_TRUE(logged("[APP] setup: repair (" + install.string() + ")")) << log();
    EXPECT_TRUE(logged("[APP] setup repair ended: exit 0")) << log();
    EXPECT_TRUE(logged("[UI] launcher closed: play\n")) << log();
    const std::string report = game_report();
    EXPECT_NE(report.find("cwd=" + game.string() + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find("env=TARVO_INSTALL_DIR=" + install.string() + "\n"), std::string::npos) << report;
    EXPECT_NE(report.find(" " + (install / "play.lock").string() + "\n"), std::string::npos) << report;
}

TEST_F(SetupFlow, NewerSetupFilesAskToFinishTheUpdate) {
    install_older_game();
    run("500:ui:update.later;900:ui:Settings;1300:ui:Back;1700:quit");
    EXPECT_FALSE(logged("script target missing")) << log();
    EXPECT_FALSE(logged("[APP] setup: update")) << log();

    run("500:ui:update.build;1000:uiwait:setup.play");
    EXPECT_TRUE(logged("[APP] setup: update (" + install.string() + ")")) << log();
    EXPECT_TRUE(logged("[APP] setup update ended: exit 0")) << log();
    EXPECT_TRUE(logged("[APP] install " + install.string() + ", version 1.2.4\n")) << log();
}

TEST_F(SetupFlow, UpdatedStartsTheGameUpdateAtOnce) {
    install_older_game();
    run_setup("1000:uiwait:setup.play", {"--updated"});
    EXPECT_TRUE(logged("[APP] setup: update (" + install.string() + ")")) << log();
    EXPECT_TRUE(logged("[APP] setup update ended: exit 0")) << log();
}

TEST_F(SetupFlow, ClosingTheWindowDuringABuildCancelsInstead) {
    env["TARVO_STAND_IN_STEP_MS"] = "1500";
    // SIGTERM reaches the window as a request to quit, like the window manager's close button.
    std::vector<std::string> close_later = {"/bin/sh", "-c", "\"$@\" & p=$!; sleep 4; kill -TERM $p; wait $p", "sh"};
    run(kToSetUp + "4500:uiwait:Quit", close_later, {"--dump", demo_dump_dir().string()});
    EXPECT_TRUE(logged("[APP] setup: cancel requested\n")) << log();
    EXPECT_TRUE(logged("[APP] setup install ended: exit 6")) << log();
    EXPECT_TRUE(logged("[UI] launcher closed: quit\n")) << log();
}

// A "Try again" that cannot start (the payload lost its interpreter after the first run) keeps the
// result page as it was and says why in the error colour.
TEST_F(SetupFlow, RetryThatCannotStartKeepsTheResult) {
    env["TARVO_STAND_IN_FAIL_STEP"] = "2";
    env["TARVO_STAND_IN_FAIL_EXIT"] = "3";
    const fs::path payload = home / "payload";
    fs::create_directories(payload / "python/bin");
    for (const char* entry : {"engine", "source", "manifest.json"})
        fs::create_symlink(payload_dir() / entry, payload / entry);
    // The interpreter removes itself when it runs a setup operation, so only the first one can start
    // (the app's update check, which runs it too, leaves it in place).
    const fs::path python = fs::canonical(payload_dir() / "python/bin/python3");
    write_file(payload / "python/bin/python3",
               "#!/bin/sh\ncase \"$*\" in *--operation*) rm -f \"$0\";; esac\nexec " + python.string() + " \"$@\"\n");
    make_executable(payload / "python/bin/python3");
    // The retry is pressed as soon as the result page shows; the picture is taken well after.
    const fs::path after = home / "after.bmp";
    run(kToSetUp + "3000:uiwait:setup.retry;6500:shot:" + after.string() + ";6800:quit", {},
        {"--payload", payload.string(), "--dump", demo_dump_dir().string()});
    EXPECT_TRUE(logged("[APP] setup install ended: exit 3 (Stopped: Check the build tools failed)\n")) << log();
    EXPECT_TRUE(logged("[APP] setup not started: This copy of the app has no setup files.")) << log();
    // Still the stopped run: the finished steps, the stopped one (amber), and the reason in the
    // error colour. A blanked page shows every step as "[ ]" and no reason.
    const Bitmap shot(after);
    ASSERT_GT(shot.width, 0);
    EXPECT_GT(shot.count(214, 173, 82), 0);
    EXPECT_GT(shot.count(204, 204, 204), 0);
    EXPECT_GT(shot.count(255, 115, 102), 20);
}

TEST_F(SetupFlow, CopyWithoutSetupFilesStaysOnTheWizard) {
    // A copy of the program with no payload beside it.
    fs::create_directories(home / "bin");
    fs::copy_file(launcher_path(), home / "bin/TarvoRecompiled");
    std::vector<std::string> run_copy = {"/bin/sh", "-c", "shift; exec \"$0\" \"$@\"",
                                         (home / "bin/TarvoRecompiled").string()};
    run(kToSetUp + "3500:ui:setup.start;4000:ui:setup.back;4500:quit", run_copy, {"--dump", demo_dump_dir().string()});
    EXPECT_TRUE(logged("), setup files none (v)\n")) << log();
    EXPECT_TRUE(logged("[APP] setup: install (")) << log();
    EXPECT_FALSE(logged("[APP] setup install ended")) << log();
    EXPECT_FALSE(logged("script target missing")) << log();  // still on the wizard's last step
}

}  // namespace ui_e2e
