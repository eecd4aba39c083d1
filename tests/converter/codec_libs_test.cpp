// Loading the decoding libraries on first use: once per process, a message naming what is
// missing when a library or one of its functions is not there, and the songs tool (which links
// neither library and carries its own C++ runtime) decoding through them.
#include "songs/converter/codec_libs.h"
#include "converter/fixtures.h"

#include <gtest/gtest.h>

#include <string>

using namespace converter_fixtures;
using testing_support::TempDir;

namespace {

// Each loader is asked twice and must hand back the same pointer, so the table is built on the
// first call and kept for the process. A null result comes with the reason in `why`, which the
// assertion prints. Only then are the function pointers checked, all of which must be filled.
TEST(CodecLibs, LoadsOnceAndKeepsTheTable) {
    std::string why;
    const app::SndfileLibrary* sf = app::sndfile_library(why);
    ASSERT_NE(sf, nullptr) << why;
    EXPECT_EQ(app::sndfile_library(why), sf);
    EXPECT_TRUE(sf->open_virtual && sf->readf_short && sf->readf_float && sf->close);

    const app::Mpg123Library* mpg = app::mpg123_library(why);
    ASSERT_NE(mpg, nullptr) << why;
    EXPECT_EQ(app::mpg123_library(why), mpg);
    EXPECT_TRUE(mpg->new_handle && mpg->open_handle && mpg->length && mpg->read && mpg->delete_handle);
}

// The loaders are called here with an explicit file and a caller-owned table, not through the
// cached accessors, so these failures never touch the table the first test keeps. A file that does
// not exist fails at opening, while libm opens but lacks the decoder's functions, so the message
// names the symbol that was not found.
TEST(CodecLibs, MissingLibraryOrFunctionIsNamed) {
    const struct {
        const char* name;
        bool mpeg;
        const char* file;
        const char* prefix;
        const char* reason;  // part of the loader's own text
    } cases[] = {
        {"no such file", false, "libtarvo-absent.so.1",
         "the audio decoder (libtarvo-absent.so.1) could not be loaded: ", "cannot open shared object file"},
        {"no such file, MP3", true, "libtarvo-absent.so.0",
         "the MP3 decoder (libtarvo-absent.so.0) could not be loaded: ", "cannot open shared object file"},
        {"another library", false, "libm.so.6",
         "the audio decoder (libm.so.6) could not be loaded: ", "undefined symbol: sf_open_virtual"},
        {"another library, MP3", true, "libm.so.6",
         "the MP3 decoder (libm.so.6) could not be loaded: ", "undefined symbol: mpg123_init"},
    };
    for (const auto& c : cases) {
        std::string why;
        bool loaded = false;
        if (c.mpeg) {
            app::Mpg123Library lib;
            loaded = app::load_mpg123_library(c.file, lib, why);
            // A failed load leaves the entry point of the caller's table null.
            EXPECT_EQ(lib.init, nullptr) << c.name;
        } else {
            app::SndfileLibrary lib;
            loaded = app::load_sndfile_library(c.file, lib, why);
            EXPECT_EQ(lib.open_virtual, nullptr) << c.name;
        }
        EXPECT_FALSE(loaded) << c.name;
        // rfind with position 0 can only match at the start, so this checks that the message
        // begins with the prefix naming the decoder and the file.
        EXPECT_EQ(why.rfind(c.prefix, 0), 0u) << c.name << ": " << why;
        EXPECT_NE(why.find(c.reason), std::string::npos) << c.name << ": " << why;
    }
}

// Each format is made from the same WAV by an external encoder and then converted by the built
// songs tool run as a separate program. Success means exit status 0, nothing on stderr and a
// main.mus in the output folder. GTEST_SKIP returns from the whole test, so one missing encoder
// also skips the formats after it.
TEST(CodecLibs, SongsToolConvertsThroughLoadedLibraries) {
    const struct {
        const char* extension;
        std::vector<std::string> encode;  // the output and then the input are appended
    } formats[] = {
        {"mp3", {"lame", "--quiet", "-b", "128"}},
        {"flac", {"flac", "-s", "-f", "-o"}},
    };
    TempDir dir;
    make_game_dir(dir / "game");
    // Six seconds of mono 440 Hz at 22050 Hz, just past the five-second minimum.
    testing_support::write_file(dir / "in.wav", wav_bytes(sine(6.0, 440, 22050, 1)));
    for (const auto& f : formats) {
        if (!have_program(f.encode[0])) GTEST_SKIP() << f.encode[0] << " is not installed";
        const fs::path song = dir / (std::string("song.") + f.extension), out = dir / f.extension;
        // lame wants the input before the output, flac wants -o with the output and then the
        // input. The two conditional pushes around the song path give "lame ... in.wav song.mp3"
        // and "flac -s -f -o song.flac in.wav".
        std::vector<std::string> argv = f.encode;
        if (f.encode[0] == "lame") argv.push_back((dir / "in.wav").string());
        argv.push_back(song.string());
        if (f.encode[0] != "lame") argv.push_back((dir / "in.wav").string());
        ASSERT_TRUE(run_quietly(argv)) << f.extension;
        const testing_support::RunResult r =
            testing_support::run_program({(testing_support::build_dir() / "tarvo-songs").string(), "convert",
                                          (dir / "game").string(), song.string(), out.string()},
                                         {});
        EXPECT_EQ(r.status, 0) << f.extension << ": " << r.err;
        EXPECT_EQ(r.err, "") << f.extension;
        EXPECT_TRUE(fs::exists(out / "main.mus")) << f.extension;
    }
}

}  // namespace
