/*
 * Keeps the Songs page's state in a single function-local static and runs the steps that change
 * it. A scan request only sets a flag; poll_song_rescan consumes the flag and scans, and the scan
 * marks relist so that relist_profiles_if_marked re-reads song-state and the selected Beatbox. The
 * saves set the notes the page shows.
 */
#include "songs/songs_page_state.h"

#include "app/locations.h"

namespace app {

SongsPageState& songs_page_state() {
    // The state is created on first call and shared by every caller.
    static SongsPageState state;
    return state;
}

void rescan_songs(SongsPageState& state, const fs::path& data_dir) {
    rescan_song_library(data_dir);
    state.scanned = true;
    state.relist = true;
}

void request_song_rescan(SongsPageState& state) { state.rescan_requested = true; }

void request_first_song_scan(SongsPageState& state) {
    if (!state.scanned) state.rescan_requested = true;
}

bool song_rescan_busy() { return songs_page_state().rescan_requested; }

void poll_song_rescan() {
    SongsPageState& state = songs_page_state();
    if (!state.rescan_requested) return;
    // The flag is cleared before scanning, so song_rescan_busy reports false once this scan has
    // run.
    state.rescan_requested = false;
    rescan_songs(state, game_path(GamePath::data));
}

void relist_profiles_if_marked(SongsPageState& state, const fs::path& data_dir) {
    if (!state.relist) return;
    state.relist = false;
    state.profiles = list_profiles(song_state_folder(data_dir));
    select_profile(state, state.selected, data_dir);
}

void select_profile(SongsPageState& state, int index, const fs::path& data_dir) {
    // A negative or too-large index selects 0; with no profiles, the selection stays 0 and the
    // Beatbox stays empty.
    state.selected = index >= 0 && size_t(index) < state.profiles.size() ? index : 0;
    state.beatbox = {};
    if (!state.profiles.empty())
        read_beatbox_file(beatbox_file(data_dir, state.profiles[size_t(state.selected)]), state.beatbox);
}

bool save_song_choices(SongsPageState& state, const fs::path& data_dir) {
    std::string held_back;
    const bool saved = save_song_library_checked(data_dir, held_back);
    // When non-empty, the held-back text replaces the plain saved/failed note.
    state.songs_note = held_back.empty() ? songs_save_note(saved) : held_back;
    return saved;
}

bool save_selected_beatbox(SongsPageState& state, const fs::path& data_dir) {
    bool saved = false;
    std::string error;  // the note tells the user; the system's words are not shown
    // A negative selection cast to size_t becomes huge and fails this check, so nothing is saved.
    if (size_t(state.selected) < state.profiles.size())
        saved = save_beatbox(data_dir, state.profiles[size_t(state.selected)], state.beatbox, error);
    state.beatbox_note = beatbox_save_note(saved);
    return saved;
}

}  // namespace app
