// The songs tool's convert command, called as the tool's main calls it.
#include "converter/fixtures.h"

// The command lives with the tool, outside the core library; compile it into this test.
#include "tools/tarvo-songs/convert.cpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

using namespace converter_fixtures;
using testing_support::TempDir;

namespace {

struct ToolRun {
    int status;
    std::string err;
};

// Runs the command with standard error captured.
ToolRun run_convert(std::vector<std::string> args) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    std::fflush(stderr);
    FILE* capture = std::tmpfile();
    const int saved = ::dup(2);
    ::dup2(::fileno(capture), 2);
    const int status = songs_tool_convert(int(argv.size()), argv.data());
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string err(size_t(std::ftell(capture)), '\0');
    std::rewind(capture);
    err.resize(std::fread(err.data(), 1, err.size(), capture));
    std::fclose(capture);
    return {status, err};
}

TEST(SongsToolConvert, ConvertsOrSaysWhyNot) {
    TempDir dir;
    make_game_dir(dir / "game");
    testing_support::write_file(dir / "song.wav", wav_bytes(sine(5.5, 440, 8000, 1)));
    const std::string game = (dir / "game").string(), song = (dir / "song.wav").string();

    ToolRun r = run_convert({"--interactive", game, song, (dir / "new" / "out").string()});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(fs::exists(dir / "new" / "out" / "main.mus"));
    EXPECT_TRUE(fs::exists(dir / "new" / "out" / "pieces.txt"));

    r = run_convert({game, (dir / "missing.mp3").string(), (dir / "out").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "cannot read the file\n");

    r = run_convert({(dir / "nogame").string(), song, (dir / "out").string()});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "the template song (ruzadodav2) is not in the dump\n");

    for (const std::vector<std::string>& wrong : std::vector<std::vector<std::string>>{
             {game, song}, {game, song, "out", "extra"}, {"--fast", game, song, "out"}, {}}) {
        r = run_convert(wrong);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "usage: tarvo-songs convert [--interactive] GAME_DIR SOURCE OUTPUT_DIR\n");
    }
}

}  // namespace
