// playlists: the Beatbox of each game profile (the in-game playlist the game keeps in
// song-state/<profile>.txt) and the rules of the Songs page's two tables: which chosen songs find
// no room in the game, the summary line, the limit of songs on in a Beatbox, reordering.
// The game writes a Beatbox file when a profile loads; the launcher rewrites it marked as its own
// ("launcher 1"), and the game follows it the next time that profile loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "songs/library.h"

namespace app {

namespace fs = std::filesystem;

inline constexpr size_t kGameSongRoom = 27;      // songs of the user's the game has room for
inline constexpr size_t kBeatboxOnLimit = 35;    // songs on at once in a Beatbox
inline constexpr size_t kBeatboxLastPlace = 62;  // the highest place bits 2 to 7 hold
inline constexpr size_t kBeatboxIdMax = 31;      // characters of an entry's id
inline constexpr int kBeatboxUnplaced = 999;     // sort place of an entry neither on nor placed
// A Beatbox file larger than this is not read (the game writes a few hundred short lines).
inline constexpr size_t kBeatboxFileMax = size_t(64) << 20;

inline constexpr uint8_t kBeatboxOn = 1;      // flags bit 0: the song is on in this Beatbox
inline constexpr uint8_t kBeatboxPlaced = 2;  // flags bit 1: the entry has a place in the order

struct BeatboxEntry {
    std::string id;     // a song id of the library or one of the game's own
    uint8_t flags = 0;  // kBeatboxOn | kBeatboxPlaced | place << 2
    std::string title;
};

struct Beatbox {
    std::vector<BeatboxEntry> entries;  // in play order
    std::string retail_line;            // the last line beginning "retail ", whole; empty when none
};

//--------------------------------------------------------------------------------------------------
// [SECTION] The file
//--------------------------------------------------------------------------------------------------

// Reads a Beatbox file's text: empty lines and lines beginning '#' or "launcher" are skipped,
// the last "retail " line is kept, every other line is "id flags title" (id of at most 31
// characters, flags in hexadecimal, title the rest; the id when there is no rest). Lines that do
// not give an id and flags are skipped. A line ends at a line feed or, as in C, at a NUL. The
// entries come out stably sorted by beatbox_sort_place.
Beatbox parse_beatbox(std::string_view text);

// The file the launcher writes for `profile`: its header, the retail line, "launcher 1", then
// one line per entry in table order with the flags of beatbox_written_flags as "%02X".
std::string beatbox_text(std::string_view profile, const Beatbox& beatbox);

// The place an entry sorts by when read: bits 2 to 7, or 999 when neither bit 0 nor bit 1 is set.
int beatbox_sort_place(uint8_t flags);

// The flags written for an entry at table position `position`: on | 2 | min(position, 62) << 2.
uint8_t beatbox_written_flags(bool on, size_t position);

//--------------------------------------------------------------------------------------------------
// [SECTION] The table
//--------------------------------------------------------------------------------------------------

size_t beatbox_on_count(const std::vector<BeatboxEntry>& entries);

// True when `on_count` songs on fill the Beatbox (35 or more).
bool beatbox_full(size_t on_count);

// True when the entry's checkbox is disabled: it is off and the Beatbox is full.
bool beatbox_switch_locked(const BeatboxEntry& entry, size_t on_count);

// Switches the entry on or off; either way it now has a place (bit 1).
void beatbox_switch(BeatboxEntry& entry, bool on);

// Swaps entry `index` with its neighbour above (step -1) or below (step +1). False, and nothing
// changes, when there is no such neighbour.
bool beatbox_move(std::vector<BeatboxEntry>& entries, size_t index, int step);

//--------------------------------------------------------------------------------------------------
// [SECTION] Profiles
//--------------------------------------------------------------------------------------------------

// song-state/<profile>.txt
fs::path beatbox_file(const fs::path& data_dir, std::string_view profile);

// The names of the entries of `song_state` that end in ".txt", other than library.txt, without
// the extension, sorted byte-wise. Empty when the folder cannot be listed.
std::vector<std::string> list_profiles(const fs::path& song_state);

// Reads and parses a Beatbox file. Only a regular file of at most kBeatboxFileMax bytes is read;
// a symbolic link is not followed and a FIFO or device is not opened for waiting. False (and an
// empty Beatbox) when the file cannot be read.
bool read_beatbox_file(const fs::path& file, Beatbox& beatbox);

// Replaces the profile's Beatbox file with beatbox_text: written whole to "<file>.part", flushed
// and renamed over the file, so a crash leaves the game's file or the launcher's, never a torn one.
bool save_beatbox(const fs::path& data_dir, std::string_view profile, const Beatbox& beatbox, std::string& error);

//--------------------------------------------------------------------------------------------------
// [SECTION] The songs table
//--------------------------------------------------------------------------------------------------

size_t songs_on_count(const std::vector<SongEntry>& songs);

// For each song, whether it is on but the 28th or later song on from the top: the game has no
// room for it.
std::vector<bool> songs_without_room(const std::vector<SongEntry>& songs);

// "%d file(s) found, %d chosen for the game%s", ending " (the first 27 are used)" when 28 or more
// are chosen.
std::string songs_summary(size_t files, size_t chosen);

// The notes shown after saving library.txt and after saving a Beatbox.
const char* songs_save_note(bool saved);
const char* beatbox_save_note(bool saved);

}  // namespace app
