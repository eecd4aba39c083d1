// The home screen's rules: the game's last error, and opening paths.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "support/test_support.h"
#include "ui/home.h"
#include "ui/widgets.h"

namespace {

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

// The first read trims every trailing CR and LF and stores the text in state; later calls return
// the stored text without opening the file again.
TEST(LastGameError, ReadsOnceAndTrimsLineBreaks) {
    TempDir dir;
    const fs::path file = dir / "last-error.txt";
    write_file(file, "Crashed in the arena.\r\n\n\r\n");
    app::LastGameError state;
    EXPECT_EQ(app::read_last_game_error(state, file, false), "Crashed in the arena.");
    // Kept for the process: a new file is not read again.
    write_file(file, "Another error");
    EXPECT_EQ(app::read_last_game_error(state, file, false), "Crashed in the arena.");
}

// A missing file, a directory, or a file over 8192 bytes each yield empty text, while a file of
// exactly 8192 bytes is read whole.
TEST(LastGameError, ShowsNothingForMissingOversizedOrOtherFiles) {
    TempDir dir;
    write_file(dir / "big.txt", std::string(8193, 'x'));
    write_file(dir / "limit.txt", std::string(8192, 'y'));
    fs::create_directories(dir / "folder.txt");
    struct Case {
        const char* name;
        size_t length;
    };
    const Case cases[] = {{"missing.txt", 0}, {"big.txt", 0}, {"folder.txt", 0}, {"limit.txt", 8192}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app::LastGameError state;
        EXPECT_EQ(app::read_last_game_error(state, dir / c.name, false).size(), c.length);
    }
}

TEST(LastGameError, KeepsBinaryTextWhole) {
    TempDir dir;
    // The length is passed explicitly because the text holds NUL bytes that would otherwise end
    // the string early.
    const std::string binary("\x00\xff\x80 error \x00\x01", 11);
    write_file(dir / "last-error.txt", binary + "\n");
    app::LastGameError state;
    EXPECT_EQ(app::read_last_game_error(state, dir / "last-error.txt", false), binary);
}

// Dismissing deletes the file and returns empty, and state remembers the dismissal, so a file
// written afterwards is never shown.
TEST(LastGameError, DismissRemovesTheFileForGood) {
    TempDir dir;
    const fs::path file = dir / "last-error.txt";
    write_file(file, "Out of memory");
    app::LastGameError state;
    ASSERT_EQ(app::read_last_game_error(state, file, false), "Out of memory");
    EXPECT_EQ(app::read_last_game_error(state, file, true), "");
    EXPECT_FALSE(fs::exists(file));
    write_file(file, "written again by a later game");
    EXPECT_EQ(app::read_last_game_error(state, file, false), "");
}

// last_game_error finds last-error.txt in the folder named by TARVO_DATA and removes it when asked
// to dismiss.
TEST(LastGameError, ComesFromTheDataFolder) {
    TempDir dir;
    ScopedEnv data("TARVO_DATA", dir.path().string());
    write_file(dir / "last-error.txt", "Game stopped\n");
    EXPECT_EQ(app::last_game_error(false), "Game stopped");
    EXPECT_EQ(app::last_game_error(true), "");
    EXPECT_FALSE(fs::exists(dir / "last-error.txt"));
}

//--------------------------------------------------------------------------------------------------
// [SECTION] open_in_desktop
//--------------------------------------------------------------------------------------------------

// A stand-in desktop opener in PATH that writes its argument to a file.
struct FakeOpener {
    TempDir bin;
    // Initialised from bin, which is declared first, so the report file sits next to the fake
    // opener script.
    fs::path report = bin / "opened.txt";
    // Optional so PATH is replaced only after the script exists; the ScopedEnv puts the old PATH
    // back when the opener is destroyed.
    std::optional<ScopedEnv> path;
    explicit FakeOpener(bool works = true) {
        if (works) {
            // The script writes to a .part file and then renames it, so opened() never reads a
            // half-written report.
            write_file(bin / "xdg-open", "#!/bin/sh\nprintf '%s' \"$1\" > '" + report.string() + ".part'\nmv '" +
                                             report.string() + ".part' '" + report.string() + "'\n");
            testing_support::make_executable(bin / "xdg-open");
        }
        // Without a working opener PATH holds only the empty folder.
        path.emplace("PATH", works ? bin.path().string() + ":/usr/bin:/bin" : bin.path().string());
    }
    std::string opened() {
        // The opener may run apart from the caller, so this polls up to 500 times 10 ms, about
        // five seconds, before reading.
        for (int i = 0; i < 500 && !fs::exists(report); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return read_file(report);
    }
};

TEST(OpenInDesktop, OpensThePathOrItsFolder) {
    TempDir dir;
    write_file(dir / "settings.ini", "");
    const std::string file = (dir / "settings.ini").string();
    {
        FakeOpener opener;
        // The second argument asks for the containing folder: with true, the opener gets the
        // parent directory while the status message still names the file.
        EXPECT_TRUE(pcui::open_in_desktop(file, false));
        EXPECT_EQ(opener.opened(), file);
        EXPECT_EQ(pcui::last_action(), "Requested opening: " + file);
    }
    {
        FakeOpener opener;
        EXPECT_TRUE(pcui::open_in_desktop(file, true));
        EXPECT_EQ(opener.opened(), dir.path().string());
        EXPECT_EQ(pcui::last_action(), "Requested opening: " + file);  // the message names the file
    }
}

TEST(OpenInDesktop, WebAddressesAreNeverLookedUpOnDisk) {
    FakeOpener opener;
    // An https address is passed straight to the opener without checking the disk.
    EXPECT_TRUE(pcui::open_in_desktop("https://example.invalid/mods", false));
    EXPECT_EQ(opener.opened(), "https://example.invalid/mods");
}

// Empty, missing and plain-http paths are all refused before any opener runs, which the absent
// report file confirms.
TEST(OpenInDesktop, ReportsWhatWentWrong) {
    TempDir dir;
    FakeOpener opener;
    EXPECT_FALSE(pcui::open_in_desktop("", false));
    EXPECT_EQ(pcui::last_action(), "No path is available for this run.");
    const std::string missing = (dir / "gone").string();
    EXPECT_FALSE(pcui::open_in_desktop(missing, false));
    EXPECT_EQ(pcui::last_action(), "Path is unavailable: " + missing + ". Use Copy path in Maintenance.");
    EXPECT_FALSE(pcui::open_in_desktop("http://example.invalid", false));  // only https is a web address
    EXPECT_FALSE(fs::exists(opener.report));

    // With only the empty folder on PATH no opener can be found, so the call fails with the
    // Desktop Mode hint.
    FakeOpener no_opener(false);
    EXPECT_FALSE(pcui::open_in_desktop(dir.path().string(), false));
    EXPECT_EQ(pcui::last_action(),
              "Could not open: " + dir.path().string() + ". Use Copy path, or open it in Desktop Mode.");
}

TEST(CopyToClipboard, IsRequestedAndReportsAFailingClipboard) {
    // No display subsystem here: the copy runs at once and the clipboard refuses it.
    testing::internal::CaptureStderr();
    pcui::copy_to_clipboard("/data/save");
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(pcui::last_action(), "Copy requested.");
    // rfind at position 0 checks that the captured stderr starts with the failure prefix.
    EXPECT_EQ(err.rfind("[UI] Clipboard copy failed: ", 0), 0u) << err;
}

}  // namespace
