/*
 * Makes real audio files for the tag tests with external tools, and builds ID3v2 bytes by hand.
 * run_or_fail runs each tool with a fixed environment and fails the current test on a nonzero
 * exit. base_audio makes the four untagged files once, on its first call, in a static TempDir.
 * Later calls reuse them, and tests copy them before tagging. id3_frame and id3_tag put together
 * the headers that the malformed cases then edit.
 */
#include "song_files.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace song_files {

using testing_support::RunOptions;
using testing_support::RunResult;
using testing_support::TempDir;

void run_or_fail(const std::vector<std::string>& argv) {
    RunOptions options;
    options.env["PATH"] = "/usr/bin:/bin";
    // Only PATH and LC_ALL are set, so the tools see the same environment on every machine.
    options.env["LC_ALL"] = "C.UTF-8";  // the encoders take tag text in the locale's encoding
    RunResult r = testing_support::run_program(argv, options);
    // An ASSERT in a helper returns only from the helper. The calling test goes on unless it
    // checks for a fatal failure itself.
    ASSERT_EQ(r.status, 0) << argv[0] << " " << (argv.size() > 1 ? argv[1] : "") << "\n" << r.out << r.err;
}

void run_mutagen(const std::string& script, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"/usr/bin/python3", "-c", script};
    argv.insert(argv.end(), args.begin(), args.end());
    run_or_fail(argv);
}

const BaseAudio& base_audio() {
    static TempDir dir;
    static BaseAudio audio = [] {
        BaseAudio a{dir / "base.wav", dir / "base.mp3", dir / "base.flac", dir / "base.ogg"};
        // sox synthesizes three seconds of 440 Hz sine, 44.1 kHz, 16-bit, stereo. The other three
        // formats are encoded from this WAV, so the WAV must come first.
        run_or_fail({"/usr/bin/sox", "-n", "-r", "44100", "-b", "16", "-c", "2", a.wav, "synth", "3", "sine", "440"});
        run_or_fail({"/usr/bin/lame", "--quiet", "-b", "128", a.wav, a.mp3});
        run_or_fail({"/usr/bin/flac", "--silent", "-f", a.wav, "-o", a.flac});
        run_or_fail({"/usr/bin/oggenc", "--quiet", a.wav, "-o", a.ogg});
        return a;
    }();
    return audio;
}

fs::path copy_file_to(const fs::path& from, const fs::path& to) {
    fs::create_directories(to.parent_path());
    fs::copy_file(from, to, fs::copy_options::overwrite_existing);
    return to;
}

std::string synchsafe(uint32_t v) {
    // Seven bits per byte with the top bit clear, so the value holds at most 28 bits; 200 becomes
    // 00 00 01 48.
    return {char((v >> 21) & 0x7F), char((v >> 14) & 0x7F), char((v >> 7) & 0x7F), char(v & 0x7F)};
}

std::string id3_frame(int version, const std::string& id, const std::string& body) {
    const uint32_t n = uint32_t(body.size());
    // Version 2 uses a three-letter id and a 3-byte big-endian size with no flags. Version 3 uses
    // a plain 4-byte size and version 4 a synchsafe one; both are followed by two zero flag bytes.
    if (version == 2) return id + std::string{char(n >> 16), char(n >> 8), char(n)} + body;
    std::string size = version == 4 ? synchsafe(n) : std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
    return id + size + std::string(2, '\0') + body;
}

std::string id3_tag(int version, int flags, const std::string& frames, size_t padding) {
    std::string body = frames + std::string(padding, '\0');
    // The header is "ID3", the major version, revision 0, the flags byte, then the synchsafe size
    // of the frames plus padding.
    return "ID3" + std::string{char(version), 0, char(flags)} + synchsafe(uint32_t(body.size())) + body;
}

}  // namespace song_files
