#include "settings/launcher_settings.h"

#include "settings/catalogue.h"
#include "settings/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
    app::open_settings(path);
    return ::testing::internal::GetCapturedStderr();
}

// Removes the value line of `key` (and nothing else) from a settings file.
std::string without_line(std::string file, const std::string& line) {
    size_t at = file.find("\n" + line + "\n");
    if (at != std::string::npos) file.erase(at + 1, line.size() + 1);
    return file;
}

TEST(OpenSettings, MissingFileIsWrittenWithEveryKey) {
    TempDir dir;
    const std::string path = (dir / "settings.ini").string();
    EXPECT_EQ(open_and_capture(path), "[SETTINGS] " + path + " (0 value(s) read)\n");
    EXPECT_EQ(app::settings_path(), path);
    EXPECT_EQ(read_file(path), settings_test::fresh_settings_fixture());
}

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

TEST(OpenSettings, NoFileMeansDefaultsAndOverridesOnly) {
    TempDir dir;
    testing_support::ScopedEnv msaa("RECOMP_MSAA", "16x");
    testing_support::ScopedEnv scale("RECOMP_RENDER_SCALE", "3");
    EXPECT_EQ(open_and_capture(""),
              "[SETTINGS] settings: RECOMP_MSAA=16x is not a valid value for display.msaa; ignored\n"
              "[SETTINGS] defaults only (RECOMP_SETTINGS=none)\n");
    EXPECT_EQ(app::settings_path(), "");
    EXPECT_EQ(app::settings_get_int("display", "render_scale", 0), 3);
    EXPECT_EQ(app::settings_set_int("display", "brightness", 150), 1);
    EXPECT_EQ(app::save_settings(), 0);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(OpenSettings, UnreadableFileKeepsDefaultsAndIsNotRewritten) {
    TempDir dir;
    const std::string path = (dir / "settings.ini").string();
    fs::create_directories(dir / "settings.ini" / "inside");
    EXPECT_EQ(open_and_capture(path), "[SETTINGS] could not read " + path + "; using defaults\n");
    EXPECT_TRUE(fs::is_directory(path));
    EXPECT_EQ(app::settings_get_int("display", "window_width", 0), 1920);

    ::testing::internal::CaptureStderr();
    EXPECT_EQ(app::save_settings(), 1);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "[SETTINGS] could not write " + path + "\n");
}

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
