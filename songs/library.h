// library: the user's own music files, their ids, and song-state/library.txt.
// A scan walks the songs folder of the data folder and the folders of the songs.folders setting,
// gives every music file a stable id, applies the choices saved in library.txt and reads the
// tags. The game reads library.txt at its next start to know which songs to use and how.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace app {

namespace fs = std::filesystem;

inline constexpr size_t kMaxSongFiles = 1024;  // files kept by a scan
inline constexpr size_t kSongPathMax = 1024;   // a path must be shorter than this
inline constexpr int kSongFolderDepth = 8;     // folders searched below each root

struct SongEntry {
    std::string path;          // full path as found by the scan
    std::string id;            // "u" and 8 lower-case hex digits
    bool on = true;            // the song goes into the game
    bool interactive = false;  // plays "interactive" rather than "straight"
    std::string title;         // at most 47 printable ASCII characters each
    std::string artist;
    std::string album;
};

// The id of a path: "u%08x" of 32-bit FNV-1a over its bytes, lower-cased and with '\' as '/'.
std::string song_id(std::string_view path);

// True when the extension of `path` is mp3, flac, ogg or wav in any case.
bool is_music_file(std::string_view path);

// Locations in the data folder.
fs::path songs_folder(const fs::path& data_dir);       // data/songs
fs::path song_state_folder(const fs::path& data_dir);  // data/song-state
fs::path library_file(const fs::path& data_dir);       // data/song-state/library.txt

// Creates the songs folder (mode 0755); errors are ignored, the page shows the folder anyway.
void create_songs_folder(const fs::path& data_dir);

// The roots a scan walks: the songs folder, then each item of the songs.folders text (split at
// ';', leading spaces skipped, empty items ignored).
std::vector<std::string> song_roots(const fs::path& data_dir, std::string_view folders);

// Walks the roots depth-first in directory order and returns the music files found, at most
// 1024, sorted byte-wise without duplicates. Hidden entries, paths of 1024 bytes or more,
// unreadable entries and folders more than eight levels down are skipped.
std::vector<std::string> find_music_files(const std::vector<std::string>& roots);

// library.txt holds at most 1024 lines of at most 1088 bytes; a larger file is not read.
inline constexpr size_t kLibraryFileLimit = 2 << 20;

// Applies the choices in a library.txt file to the entries with the same id. A missing file
// changes nothing and gives ""; one that exists but cannot be read (or is larger than
// kLibraryFileLimit) changes nothing and gives the page's text for it (unreadable_file_text).
std::string apply_library_file(const fs::path& file, std::vector<SongEntry>& entries);

// Writes library.txt (through "library.txt.part", flushed to disk before the rename). On failure
// the old file stays, `error` holds the system's words, and false is returned.
bool save_song_library(const fs::path& data_dir, const std::vector<SongEntry>& entries, std::string& error);

// A full scan with the given songs.folders text: files, ids, saved choices, tags. `read_problem`,
// when given, gets what apply_library_file said.
std::vector<SongEntry> scan_songs(const fs::path& data_dir, std::string_view folders,
                                  std::string* read_problem = nullptr);

// The process-wide library of the Songs page, in scan order.
std::vector<SongEntry>& song_library();

// Scans with the songs.folders setting of the settings store and makes the result the library.
// Returns the number of entries.
size_t rescan_song_library(const fs::path& data_dir);

// Saves the library to library.txt, unless the library.txt of the last scan exists but could not
// be read: then it is never written over and `held_back` gets the page's text for it (a failed
// write leaves it empty). Before that, each save looks again: a file that has gone is written
// anew, one that can now be read is applied to the library (its choices replace the unsaved ones)
// and counts as saved.
bool save_song_library_checked(const fs::path& data_dir, std::string& held_back);

}  // namespace app
