// The songs tool's convert command, run as modders and the game's tests run it.
#include "converter/fixtures.h"

#include <gtest/gtest.h>

using namespace converter_fixtures;
using testing_support::RunResult;
using testing_support::TempDir;

namespace {

// Runs the built tarvo-songs program with "convert" placed before the given arguments, so each
// call tests the command line as a user types it.
RunResult run_convert(const std::vector<std::string>& args) {
    std::vector<std::string> argv{(testing_support::build_dir() / "tarvo-songs").string(), "convert"};
    argv.insert(argv.end(), args.begin(), args.end());
    return testing_support::run_program(argv, {});
}

TEST(SongsToolConvert, ConvertsOrSaysWhyNot) {
    TempDir dir;
    make_game_dir(dir / "game");
    testing_support::write_file(dir / "song.wav", wav_bytes(sine(5.5, 440, 8000, 1)));
    const std::string game = (dir / "game").string(), song = (dir / "song.wav").string();

    // The output folder new/out does not exist beforehand. Converting creates it, parent included,
    // and writes main.mus and pieces.txt into it.
    RunResult r = run_convert({"--interactive", game, song, (dir / "new" / "out").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(dir / "new" / "out" / "main.mus"));
    EXPECT_TRUE(fs::exists(dir / "new" / "out" / "pieces.txt"));

    // Failures exit with status 1 and print a single line on stderr.
    r = run_convert({game, (dir / "missing.mp3").string(), (dir / "out").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cannot read the file\n");

    r = run_convert({(dir / "nogame").string(), song, (dir / "out").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "the template song (ruzadodav2) is not in the dump\n");

    // Too few arguments, too many, an unknown option and no arguments at all each print the usage
    // line instead of attempting a conversion.
    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {game, song}, {game, song, "out", "extra"}, {"--fast", game, song, "out"}, {}}) {
        r = run_convert(wrong);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, "usage: tarvo-songs convert [--interactive] GAME_DIR SOURCE OUTPUT_DIR\n");
    }
}

}  // namespace
