// Our AppImage runtime with a tiny AppDir whose AppRun reports what it was given: the variables,
// the arguments and the working folder pass through, the exit status comes back, and the mount or
// extraction folder is gone afterwards, with FUSE and without.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Each test runs once per parameter. With false the runtime mounts the image; with true,
// TARVO_APPIMAGE_EXTRACT is set so the runtime takes its private-copy path.
class Runtime : public ::testing::TestWithParam<bool> {
protected:
    // dir must stay declared before image and report, because they are built from it when the
    // members are initialised.
    TempDir dir;
    fs::path image = dir / "Tiny.AppImage";
    fs::path report = dir / "report.txt";

    void SetUp() override {
        // Sanitizer builds make no runtime: a static program cannot carry their runtimes.
        if (!fs::exists(build_dir() / "appimage-runtime")) GTEST_SKIP() << "no AppImage runtime in this build";
        fs::path appdir = dir / "AppDir";
        write_file(appdir / "AppRun",
                   "#!/bin/sh\n"
                   "here=$(dirname \"$0\")\n"
                   "{ echo \"APPIMAGE=$APPIMAGE\"; echo \"APPDIR=$APPDIR\"; echo \"OWD=$OWD\"; echo \"ARGV0=$ARGV0\";"
                   " echo \"here=$here\"; echo \"pwd=$(pwd)\"; cat \"$here/data/note.txt\";"
                   " for a in \"$@\"; do echo \"arg=$a\"; done; } > \"$REPORT\"\n"
                   "[ \"$1\" = kill ] && kill -TERM $$\n"
                   "exit 7\n");
        make_executable(appdir / "AppRun");
        write_file(appdir / "data/note.txt", "note from the image\n");
        fs::create_symlink("data/note.txt", appdir / "note-link");
        RunOptions quiet;
        quiet.env = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
        auto packed = run_program({"/usr/bin/mksquashfs", appdir.string(), (dir / "image").string(), "-quiet",
                                   "-no-progress", "-noappend", "-comp", "zstd"},
                                  quiet);
        EXPECT_EQ(packed.status, 0) << packed.err;
        // The image is the runtime's bytes followed directly by the squashfs file, so the
        // filesystem starts at the runtime's length, as the cut-short test relies on.
        write_file(image, read_file(build_dir() / "appimage-runtime") + read_file(dir / "image"));
        make_executable(image);
        // TMPDIR points at dir/tmp, so an empty tmp after a run shows the mount or extraction
        // folder was removed.
        fs::create_directories(dir / "tmp");
        fs::create_directories(dir / "cwd");
    }

    RunResult start(const std::vector<std::string>& args) {
        RunOptions options;
        options.env = {
            {"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}, {"TMPDIR", (dir / "tmp").string()}, {"REPORT", report.string()}};
        if (GetParam()) options.env["TARVO_APPIMAGE_EXTRACT"] = "1";
        // Starting in dir/cwd gives OWD and pwd in the report a known value to compare against.
        options.cwd = dir / "cwd";
        std::vector<std::string> argv{image.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        return run_program(argv, options);
    }
};

}  // namespace

TEST_P(Runtime, PassesEverythingThroughAndCleansUp) {
    // The empty argument checks that empty strings survive the trip. AppRun exits with 7, so that
    // status must come back unchanged.
    RunResult result = start({"one", "two words", "", "--launcher"});
    EXPECT_EQ(result.status, 7) << result.err;
    const std::string text = read_file(report);
    EXPECT_NE(text.find("APPIMAGE=" + image.string() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("OWD=" + (dir / "cwd").string() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("ARGV0=" + image.string() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("pwd=" + (dir / "cwd").string() + "\n"), std::string::npos) << text;
    EXPECT_NE(text.find("note from the image\n"), std::string::npos) << text;
    EXPECT_NE(text.find("arg=one\narg=two words\narg=\narg=--launcher\n"), std::string::npos) << text;
    // APPDIR is the private folder in TMPDIR that AppRun ran from, and it is gone now.
    const size_t at = text.find("APPDIR=" + (dir / "tmp/.mount_TarvoR-").string());
    EXPECT_NE(at, std::string::npos) << text;
    // at + 7 skips the seven characters of APPDIR=, and the length runs to that line's newline.
    // The path AppRun worked out from $0 must therefore equal APPDIR exactly.
    EXPECT_NE(text.find("here=" + text.substr(at + 7, text.find('\n', at) - at - 7) + "\n"), std::string::npos) << text;
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << result.err;
    const bool said = result.err.find("running from a private copy in " + (dir / "tmp").string()) != std::string::npos;
    // Only the extracting run has to announce the private copy; the mounted run is not checked
    // either way.
    if (GetParam()) {
        EXPECT_TRUE(said) << result.err;
    }
}

TEST_P(Runtime, ASignalledAppRunEndsWith128PlusTheSignal) {
    RunResult result = start({"kill"});
    // AppRun sends itself SIGTERM, which is 15, so the runtime must report 143, as a shell would.
    EXPECT_EQ(result.status, 128 + 15) << result.err;
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << result.err;
}

TEST_P(Runtime, AFileWithoutAnImageIsRefused) {
    write_file(image, read_file(build_dir() / "appimage-runtime") + "not a squashfs image");
    RunResult result = start({});
    // Status 127 with no report means AppRun never started.
    EXPECT_EQ(result.status, 127) << result.err;
    EXPECT_FALSE(fs::exists(report));
    EXPECT_TRUE(fs::is_empty(dir / "tmp")) << result.err;
}

TEST_P(Runtime, ACutShortImageIsNamedAndNotBlamedOnFuse) {
    const std::string runtime = read_file(build_dir() / "appimage-runtime");
    const std::string whole = read_file(image);
    uint64_t used = 0;  // the image's length, at byte 40 of its superblock
    std::memcpy(&used, whole.data() + runtime.size() + 40, sizeof used);
    // The stored length must fit inside the file, or the cuts below could not be shorter than the
    // image.
    ASSERT_LT(runtime.size() + used, whole.size() + 1);
    // One byte short, part of the superblock, nothing after the runtime.
    for (size_t keep : {runtime.size() + used - 1, runtime.size() + 40, runtime.size()}) {
        write_file(image, whole.substr(0, keep));
        RunResult result = start({});
        EXPECT_EQ(result.status, 127) << keep << result.err;
        EXPECT_NE(result.err.find(image.string() + " is incomplete"), std::string::npos) << keep << result.err;
        EXPECT_EQ(result.err.find("FUSE"), std::string::npos) << keep << result.err;
        EXPECT_FALSE(fs::exists(report));
        EXPECT_TRUE(fs::is_empty(dir / "tmp")) << result.err;
    }
}

// Values(false, true) runs every Runtime test in both modes.
INSTANTIATE_TEST_SUITE_P(MountOrExtract, Runtime, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Extracted" : "Mounted"; });
