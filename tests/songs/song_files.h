// Real music files for the song tests, made by the audio tools (sox, lame, flac, oggenc, id3v2,
// ffmpeg) and the mutagen tagger, plus the byte edits that make malformed ones.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace song_files {

namespace fs = std::filesystem;

// Runs a program with only PATH set; the current test fails when it does not exit with 0.
void run_or_fail(const std::vector<std::string>& argv);

// Runs `script` with the system's Python and mutagen; `args` become sys.argv[1:].
void run_mutagen(const std::string& script, const std::vector<std::string>& args);

// Untagged files made once per test program: three seconds of tone in each format.
struct BaseAudio {
    fs::path wav, mp3, flac, ogg;
};
const BaseAudio& base_audio();

// Copies `from` to `to`, creating the folders on the way; returns `to`.
fs::path copy_file_to(const fs::path& from, const fs::path& to);

// An ID3v2 frame and tag, built byte by byte for the versions 2, 3 and 4 (sizes synchsafe in
// version 4 frames and in every tag header).
std::string id3_frame(int version, const std::string& id, const std::string& body);
std::string id3_tag(int version, int flags, const std::string& frames, size_t padding = 16);
std::string synchsafe(uint32_t value);

}  // namespace song_files
