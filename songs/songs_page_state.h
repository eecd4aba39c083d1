// songs_page_state: what the Songs page keeps between frames and the steps it takes: the first
// scan, "Look for songs again", the profile list, the selected profile's Beatbox, the saves and
// their notes. The page draws this state and calls these functions; it decides nothing itself.
#pragma once

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "songs/library.h"
#include "songs/playlists.h"

namespace app {

struct SongsPageState {
    bool scanned = false;               // the songs have been scanned once
    bool rescan_requested = false;      // the page asked for a scan: the next frame scans
    bool relist = true;                 // rebuild the profile list at the next draw
    std::vector<std::string> profiles;  // sorted byte-wise
    int selected = 0;                   // index into profiles
    Beatbox beatbox;                    // of the selected profile
    std::string songs_note;             // after saving library.txt
    std::string beatbox_note;           // after saving a Beatbox
};

// The process-wide state of the Songs page.
SongsPageState& songs_page_state();

// Scans the songs into the library (with the songs.folders setting) and marks the profile list
// for re-listing.
void rescan_songs(SongsPageState& state, const fs::path& data_dir);

// The page asks for a scan ("Look for songs again", or its first showing); the song rescan row of
// the activity table carries it out before the next frame is drawn.
void request_song_rescan(SongsPageState& state);
// Asks for the first scan while none has been made yet.
void request_first_song_scan(SongsPageState& state);
bool song_rescan_busy();  // a scan waits
void poll_song_rescan();  // scans the data folder's songs when asked

// When marked: lists the profiles of song-state, clamps the selection (0 when out of range) and
// loads the selected profile's Beatbox.
void relist_profiles_if_marked(SongsPageState& state, const fs::path& data_dir);

// Selects profile `index` and loads its Beatbox (empty when unreadable or out of range).
void select_profile(SongsPageState& state, int index, const fs::path& data_dir);

// Writes library.txt from the library and sets the songs note.
bool save_song_choices(SongsPageState& state, const fs::path& data_dir);

// Writes the selected profile's Beatbox and sets the Beatbox note. The choices stay in memory
// either way, so the next change tries again.
bool save_selected_beatbox(SongsPageState& state, const fs::path& data_dir);

// The row whose control `script_id` names: a prefix of `prefixes`, then the id of row i
// (`id_of(i)`), then nothing or a "." and a suffix (a combo's item). -1 when no row matches. The
// tables draw that row even out of view, so an automation script can scroll to it.
template <class IdOf>
int row_named_by(std::string_view script_id, std::initializer_list<std::string_view> prefixes, size_t rows,
                 IdOf id_of) {
    for (std::string_view prefix : prefixes) {
        if (!script_id.starts_with(prefix)) continue;
        const std::string_view rest = script_id.substr(prefix.size());
        for (size_t i = 0; i < rows; ++i) {
            const std::string_view id = id_of(i);
            if (rest.starts_with(id) && (rest.size() == id.size() || rest[id.size()] == '.')) return int(i);
        }
    }
    return -1;
}

}  // namespace app
