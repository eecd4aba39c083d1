/*
 * Tests open_settings, which picks the settings file, loads it, rewrites it when too few values
 * were read and applies environment overrides. It also tests save_settings, which holds changes in
 * memory instead of writing over a file that exists but could not be read. Each test works in its
 * own TempDir and checks the one line the store prints on standard error. The held-back state is
 * read through settings_save_problem, and a test shows it clears once the file can be read again
 * or is gone.
 */
#include "settings/launcher_settings.h"

#include "settings/catalogue.h"
#include "settings/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>

#include "settings_fixture.h"

namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

// Opens the store on `path` and returns what it printed on standard error.
std::string open_and_capture(const std::string& path) {
    ::testing::internal::CaptureStderr();
    // Only the output is returned. The opened store stays global, so later getters in the same
    // test read what this call loaded.
    app::open_settings(path);
    return ::testing::internal::GetCapturedStderr();
}

// Removes the value line of `key` (and nothing else) from a settings file.
std::string without_line(std::string file, const std::string& line) {
    // Newlines on both sides match a whole line only, so "scale = 100" cannot match inside a
    // longer key such as render_scale. A line at the very start of the file has no newline before
    // it and is never found. When nothing matches, the text comes back unchanged.
    size_t at = file.find("\n" + line + "\n");
    // Erasing from at + 1 keeps the newline before the line and removes the line together with its
    // own newline.
    if (at != std::string::npos) file.erase(at + 1, line.size() + 1);
    return file;
}

TEST(OpenSettings, MissingFileIsWrittenWithEveryKey) {
    TempDir dir;
    const std::string path = (dir / "settings.ini").string();
    // A missing file reads 0 values, and the store then creates it with exactly the contents of
    // the fresh fixture.
    EXPECT_EQ(open_and_capture(path), "[SETTINGS] " + path + " (0 value(s) read)\n");
    EXPECT_EQ(app::settings_path(), path);
    EXPECT_EQ(read_file(path), settings_test::fresh_settings_fixture());
}

// A file with all 115 values is left byte for byte, including a note of the user's own. With one
// value missing, the count drops to 114 and the file is rewritten to the plain fixture, so the
// note is lost.
TEST(OpenSettings, CompleteFileIsLeftAloneAndIncompleteFileIsRewritten) {
    TempDir dir;
    const std::string path = (dir / "settings.ini").string();
    const std::string complete = "; my own note\n" + settings_test::fresh_settings_fixture();
    write_file(path, complete);
    EXPECT_EQ(open_and_capture(path), "[SETTINGS] " + path + " (115 value(s) read)\n");
    EXPECT_EQ(read_file(path), complete);

    write_file(path, without_line(complete, "scale = 100"));
    EXPECT_EQ(open_and_capture(path), "[SETTINGS] " + path + " (114 value(s) read)\n");
    EXPECT_EQ(read_file(path), settings_test::fresh_settings_fixture());
}

// The rewrite decision counts assignments, not distinct keys. Here 114 keys plus one repeat make
// 115, so the file stays as written, and the later brightness line wins.
TEST(OpenSettings, KeyGivenTwiceCountsTwice) {
    TempDir dir;
    const std::string path = (dir / "settings.ini").string();
    // One key missing, another given twice: 115 assignments, so the file is not rewritten.
    const std::string file =
        without_line(settings_test::fresh_settings_fixture(), "scale = 100") + "\n[display]\nbrightness = 120\n";
    write_file(path, file);
    EXPECT_EQ(open_and_capture(path), "[SETTINGS] " + path + " (115 value(s) read)\n");
    EXPECT_EQ(read_file(path), file);
    EXPECT_EQ(app::settings_get_int("display", "brightness", 0), 120);
}

// An empty path means no file at all. The invalid MSAA override is logged and ignored, and the
// render scale override still applies.
TEST(OpenSettings, NoFileMeansDefaultsAndOverridesOnly) {
    TempDir dir;
    testing_support::ScopedEnv msaa("RECOMP_MSAA", "16x");
    testing_support::ScopedEnv scale("RECOMP_RENDER_SCALE", "3");
    EXPECT_EQ(open_and_capture(""),
              "[SETTINGS] settings: RECOMP_MSAA=16x is not a valid value for display.msaa; ignored\n"
              "[SETTINGS] defaults only (RECOMP_SETTINGS=none)\n");
    EXPECT_EQ(app::settings_path(), "");
    EXPECT_EQ(app::settings_get_int("display", "render_scale", 0), 3);
    // The change succeeds in memory. save_settings then returns 0 without writing anything, so the
    // folder stays empty.
    EXPECT_EQ(app::settings_set_int("display", "brightness", 150), 1);
    EXPECT_EQ(app::save_settings(), 0);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(OpenSettings, UnreadableFileKeepsDefaultsAndIsNotRewritten) {
    TempDir dir;
    const std::string path = (dir / "settings.ini").string();
    // A folder with contents stands at the file's path, so it opens but cannot be read as a
    // settings file.
    fs::create_directories(dir / "settings.ini" / "inside");
    EXPECT_EQ(open_and_capture(path), "[SETTINGS] could not read " + path + "; using defaults\n");
    EXPECT_TRUE(fs::is_directory(path));
    // Reading failed, so the defaults stand, such as a window width of 1920.
    EXPECT_EQ(app::settings_get_int("display", "window_width", 0), 1920);

    ::testing::internal::CaptureStderr();
    // The return value 1 means the save was held back. The folder is left in place and the reason
    // is printed.
    EXPECT_EQ(app::save_settings(), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[SETTINGS] settings.ini could not be read (Invalid argument); changes are not saved until it can be.\n");
    EXPECT_TRUE(fs::is_directory(path));
}

// A settings.ini that exists but cannot be read is never written over: changes stay in memory
// until the file can be read (then its values come back) or is gone (then it is written anew).
TEST(OpenSettings, AFileThatCouldNotBeReadIsNeverWrittenOver) {
    TempDir dir;
    const std::string path = (dir / "settings.ini").string();
    const std::string mine = "[display]\nbrightness = 70\n\n[custom]\nmine = 1\n";
    // The filler alone is kSettingsFileLimit characters, so the file is over the limit and reading
    // is refused before any value is used.
    const std::string too_large = mine + "; " + std::string(app::kSettingsFileLimit, 'x') + "\n";
    write_file(path, too_large);
    open_and_capture(path);
    const std::string held_back =
        "settings.ini could not be read (larger than 4 MiB); changes are not saved until it can be.";
    EXPECT_EQ(app::settings_save_problem(), held_back);
    // The setter still succeeds in memory, and the getter shows 55 even though nothing reaches the
    // disk.
    EXPECT_EQ(app::settings_set_int("display", "brightness", 55), 1);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app::save_settings(), 1);
    ::testing::internal::GetCapturedStderr();
    // The oversized file is unchanged after the held-back save.
    EXPECT_EQ(read_file(path), too_large);
    EXPECT_EQ(app::settings_get_int("display", "brightness", 0), 55);

    // Readable again: the file's values are loaded and kept, not the unsaved change.
    write_file(path, mine);
    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app::save_settings(), 0);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(app::settings_save_problem(), "");
    EXPECT_EQ(app::settings_get_int("display", "brightness", 0), 70);
    EXPECT_THAT(read_file(path), HasSubstr("\nmine = 1\n"));

    // Gone while held back: the changes are written.
    write_file(path, too_large);
    open_and_capture(path);
    EXPECT_EQ(app::settings_set_int("display", "brightness", 60), 1);
    fs::remove(path);
    EXPECT_EQ(app::save_settings(), 0);
    EXPECT_THAT(read_file(path), HasSubstr("\nbrightness = 60\n"));
}

// The case as it happens: a file left with mode 000 by a run as root, opened by the user.
TEST(OpenSettings, AFileWithoutReadPermissionIsNotWrittenOver) {
    // Changing ownership and switching to another user needs root, so the test is skipped
    // otherwise.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to run the store as another user";
    TempDir dir;
    const std::string path = (dir / "settings.ini").string();
    write_file(path, "[display]\nbrightness = 70\n");
    // With mode none, the file cannot be opened for reading by its new owner.
    fs::permissions(path, fs::perms::none);
    // The child owns the folder too and could write a replacement file there. Only the store's own
    // refusal can keep the file unchanged.
    ASSERT_EQ(::chown(dir.path().c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    // The user switch happens in a forked child, so the test process keeps its root identity.
    const pid_t child = ::fork();
    if (child == 0) {
        // Exit code 90 means the user switch failed and 91 means the save was not held back. _exit
        // skips the parent's exit handlers in the child.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(90);
        ::testing::internal::CaptureStderr();
        app::open_settings(path);
        app::settings_set_int("display", "brightness", 55);
        const bool held_back = app::save_settings() == 1 &&
                               app::settings_save_problem() ==
                                   "settings.ini could not be read (Permission denied); changes are not saved "
                                   "until it can be.";
        ::_exit(held_back ? 0 : 91);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must exit normally with code 0. The printed status helps when it died from a
    // signal instead.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The parent, still root, confirms the file's bytes are untouched.
    EXPECT_EQ(read_file(path), "[display]\nbrightness = 70\n");
}

// A second open_settings replaces all state. The unknown "mystery" key from the first file must
// not leak into the rewrite of the second file, which is rewritten because it has only one value.
TEST(OpenSettings, ReopeningReadsTheNewFile) {
    TempDir dir;
    const std::string first = (dir / "first.ini").string();
    const std::string second = (dir / "second.ini").string();
    write_file(first, "[display]\nbrightness = 70\nmystery = 1\n");
    write_file(second, "[display]\nbrightness = 80\n");
    open_and_capture(first);
    EXPECT_EQ(app::settings_get_int("display", "brightness", 0), 70);
    open_and_capture(second);
    EXPECT_EQ(app::settings_get_int("display", "brightness", 0), 80);
    EXPECT_THAT(read_file(second), ::testing::Not(HasSubstr("mystery")));
    EXPECT_EQ(app::save_settings(), 0);
}

}  // namespace
