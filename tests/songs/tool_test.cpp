// The tarvo-songs tool as modders and tests run it.
#include <gtest/gtest.h>

#include "song_files.h"
#include "songs/library.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Puts the tarvo-songs binary from the build dir ahead of the arguments and passes env through
// RunOptions.
RunResult run_tool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env = {}) {
    std::vector<std::string> argv{(testing_support::build_dir() / "tarvo-songs").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    RunOptions options;
    options.env = env;
    return testing_support::run_program(argv, options);
}

// Counts '\n' characters, so a last line without one is not counted: "a\nb" gives 1.
size_t line_count(const std::string& text) { return size_t(std::count(text.begin(), text.end(), '\n')); }

}  // namespace

TEST(SongsTool, TagsPrintsOneLinePerFile) {
    TempDir dir;
    const song_files::BaseAudio& base = song_files::base_audio();
    fs::path tagged = dir / "Disc" / "t.ogg";
    fs::create_directories(tagged.parent_path());
    // oggenc writes title and artist tags into a file in "Disc"; the third output column shows
    // that folder name.
    song_files::run_or_fail({"/usr/bin/oggenc", "--quiet", "-t", "Tagged", "-a", "Someone", base.wav, "-o", tagged});
    fs::path named = song_files::copy_file_to(base.mp3, dir / "songs" / "Band - Song.mp3");

    // One line per argument in order: title, artist, folder, separated by tabs.
    RunResult ok = run_tool({"tags", tagged, named});
    EXPECT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(ok.out, "Tagged\tSomeone\tDisc\nSong\tBand\tCustom Songs\n");
    EXPECT_EQ(ok.err, "");

    // An unreadable file still gets a line with two empty fields, so the other lines keep their
    // places; status is 1, and stderr gets one line with the system error.
    RunResult missing = run_tool({"tags", (dir / "gone.mp3").string(), named});
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.out, "(cannot read)\t\t\nSong\tBand\tCustom Songs\n");
    EXPECT_EQ(missing.err, "tarvo-songs: cannot read " + (dir / "gone.mp3").string() + ": No such file or directory\n");
}

TEST(SongsTool, ScanUsesTheSettingsOfTheDataFolder) {
    TempDir dir;
    const song_files::BaseAudio& base = song_files::base_audio();
    const fs::path data = dir / "data", more = dir / "more";
    song_files::copy_file_to(base.mp3, data / "songs" / "Band - Song.mp3");
    song_files::copy_file_to(base.flac, more / "extra_track.flac");
    const std::string song = (data / "songs" / "Band - Song.mp3").string();
    const std::string extra = (more / "extra_track.flac").string();
    // The settings of the data folder list one extra folder.
    write_file(data / "settings.ini", "[songs]\nfolders = " + more.string() + "\n");
    // A library entry turns the extra track off and sets it to interactive; songs without an entry
    // show "on" and "straight".
    write_file(app::library_file(data), app::song_id(extra) + " off interactive\n");

    RunResult r = run_tool({"scan", data.string()});
    EXPECT_EQ(r.status, 0) << r.err;
    // The extra track's title comes from its file name with the underscore as a space; its artist
    // is "Unknown Artist" and its folder is "more".
    EXPECT_EQ(r.out, app::song_id(song) + "\ton\tstraight\t" + song + "\tSong\tBand\tCustom Songs\n" +
                         app::song_id(extra) + "\toff\tinteractive\t" + extra +
                         "\textra track\tUnknown Artist\tmore\n");
    EXPECT_EQ(testing_support::read_file(data / "settings.ini"), "[songs]\nfolders = " + more.string() + "\n")
        << "the tool only reads the settings";

    // RECOMP_SETTINGS replaces the file; "none" means defaults only, so no extra folder.
    RunResult none = run_tool({"scan", data.string()}, {{"RECOMP_SETTINGS", "None"}});
    EXPECT_EQ(none.status, 0);
    // Only the song in the data folder's own songs folder remains.
    EXPECT_EQ(line_count(none.out), 1u);
    // The setting's variable overrides the file.
    RunResult env = run_tool({"scan", data.string()}, {{"RECOMP_SONGS_FOLDERS", (dir / "nowhere").string()}});
    EXPECT_EQ(line_count(env.out), 1u);
}

TEST(SongsTool, BadCommandLinesExitOneWithOneLine) {
    TempDir dir;
    // No command, tags without files, scan without a folder, scan with two, an unknown command,
    // and scan of a missing folder.
    const std::vector<std::vector<std::string>> cases = {
        {}, {"tags"}, {"scan"}, {"scan", "a", "b"}, {"frobnicate"}, {"scan", (dir / "missing").string()}};
    for (const auto& args : cases) {
        RunResult r = run_tool(args);
        // The first argument labels the failing case; the empty case has none.
        EXPECT_EQ(r.status, 1) << (args.empty() ? "" : args[0]);
        EXPECT_EQ(line_count(r.err), 1u) << r.err;
        EXPECT_EQ(r.out, "");
    }
}
