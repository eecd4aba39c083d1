// The "Import saves" popup under a virtual X server, driven by its script ids, with the payload's
// stand-in importer: check, import, a preview dropped by an option, an export changed after its
// check, and an importer that dies.
#include <atomic>
#include <thread>

#include "ui_fixture.h"

namespace ui_e2e {
namespace {

// The folder name reaches the importer as typed: blanks, both quotes and a leading "-".
const std::string kOddName = "-my \"Xbox\" 'saves'";
const std::string kStandInResult = "[SAVE-IMPORT] Development stand-in importer: ";

class SaveImportPopup : public LauncherWindow {
protected:
    fs::path export_dir = game / kOddName;  // the launcher works in the game folder
    fs::path save_dir = data / "save";
    fs::path args_file = home / "importer-args.json";
    fs::path tmp = home / "tmp";

    SaveImportPopup() {
        install_stand_in_game();
        fs::copy(build_dir() / "sample-saves/xbox-export", export_dir, fs::copy_options::recursive);
        fs::create_directories(tmp);
        env["TARVO_STAND_IN_SAVE_ARGS"] = args_file.string();
        env["TMPDIR"] = tmp.string();
    }

    // Help, the popup, the source typed in and "Check saves", 700 ms apart (room for slow frames on a
    // busy machine); then `after` from 3.5 s after the check, 700 ms apart.
    static std::string to_check() {
        return "300:ui:Help;1000:ui:save_import.open;1700:ui:save_import.source;2400:text:" + kOddName +
               ";3100:ui:save_import.check;";
    }
    std::string script(const std::vector<std::string>& after, int quit_at = 9500) {
        std::string s = to_check();
        int t = 6600;
        for (const auto& id : after) {
            s += std::to_string(t) + ":ui:" + id + ";";
            t += 700;
        }
        return s + std::to_string(std::max(quit_at, t + 800)) + ":quit";
    }

    bool no_work_folder_left() const {
        std::error_code ec;
        return fs::is_empty(tmp, ec) && !ec;
    }
};

TEST_F(SaveImportPopup, CheckThenImportWritesTheProfiles) {
    run(script({"save_import.apply"}));
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(logged("script target missing")) << log();
    EXPECT_TRUE(logged(kStandInResult + "2 profile(s) from " + kOddName + " can be imported")) << log();
    EXPECT_TRUE(logged(kStandInResult + "imported 2 and replaced 0")) << log();
    EXPECT_TRUE(fs::is_regular_file(save_dir / "Kel/profile.dat"));
    EXPECT_TRUE(fs::is_regular_file(save_dir / "Ria/profile.dat"));
    // The last run was the import: the source as one argument, the checked token passed back.
    const std::string args = read_file(args_file);
    EXPECT_EQ(args.rfind("[\"-my \\\"Xbox\\\" 'saves'\", \"--save-dir\", ", 0), 0u) << args;
    EXPECT_NE(args.find("\"--expect\", \""), std::string::npos) << args;
    EXPECT_TRUE(no_work_folder_left());
}

TEST_F(SaveImportPopup, ReplaceAfterCheckDisablesImport) {
    run(script({"save_import.replace", "save_import.apply"}));
    EXPECT_FALSE(logged("script target missing")) << log();
    EXPECT_TRUE(logged("can be imported")) << log();
    // Import never ran: the only run was the check.
    EXPECT_NE(read_file(args_file).find("\"--dry-run\""), std::string::npos) << read_file(args_file);
    EXPECT_FALSE(logged("imported 2")) << log();
    EXPECT_FALSE(fs::exists(save_dir / "Kel"));
}

TEST_F(SaveImportPopup, ExportChangedAfterTheCheckIsRefused) {
    // Once the check has reported, another profile appears in the export before Import is pressed.
    std::atomic<bool> stop{false};
    // It watches the play log files only: `result` belongs to the running test until run() returns.
    const auto checked = [&] { return read_play_logs(home / "logs").find("can be imported") != std::string::npos; };
    std::thread changer([&] {
        while (!stop && !checked()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        write_file(export_dir / "late.tarvo-export",
                   "TARVO STAND-IN EXPORT 1\nplatform=ps2\nkind=profile\nname=Late\n\nnew\n");
    });
    run(script({"save_import.apply"}));
    stop = true;
    changer.join();
    EXPECT_TRUE(logged("can be imported")) << log();
    EXPECT_TRUE(logged("nothing was imported. Check saves again.")) << log();
    EXPECT_NE(read_file(args_file).find("\"--expect\""), std::string::npos);
    EXPECT_FALSE(fs::exists(save_dir));
    EXPECT_TRUE(no_work_folder_left());
}

TEST_F(SaveImportPopup, ImporterKilledBySignal) {
    env["TARVO_STAND_IN_SAVE_FAULT"] = "signal";
    run(script({}, 6600));
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(
        logged("[SAVE-IMPORT] The save importer stopped without a result. Check the launcher log and try "
               "again."))
        << log();
    EXPECT_TRUE(no_work_folder_left());
}

TEST_F(SaveImportPopup, RunningImportBlocksPlayAndQuitLeavesNoResultFolder) {
    env["TARVO_STAND_IN_SAVE_HOLD_MS"] = "8000";
    run(to_check() + "4600:play;5200:quit");
    EXPECT_EQ(result.status, 0);
    EXPECT_TRUE(logged("[UI] launcher closed: quit\n")) << log();
    EXPECT_EQ(game_report(), "");
    EXPECT_TRUE(logged("[SAVE-IMPORT] the launcher closed while the importer ran")) << log();
    EXPECT_TRUE(no_work_folder_left());
}

}  // namespace
}  // namespace ui_e2e
