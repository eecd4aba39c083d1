// songs_page.cpp: the Songs category, top to bottom.
//
// Index
// [SECTION] Helpers
// [SECTION] Songs folder and settings
// [SECTION] Your songs
// [SECTION] Beatbox
// [SECTION] The page

#include "songs/pages/songs_page.h"

#include <cfloat>
#include <string>
#include <string_view>

#include "app/locations.h"
#include "imgui.h"
#include "songs/songs_page_state.h"
#include "ui/palette.h"
#include "ui/script.h"
#include "ui/setting_row.h"
#include "ui/theme.h"
#include "ui/widgets.h"

namespace app {

namespace {

//--------------------------------------------------------------------------------------------------
// [SECTION] Helpers
//--------------------------------------------------------------------------------------------------

// The row of the control a script step is looking for, drawn even when out of view (-1: none).
template <class IdOf>
int scripted_row(size_t rows, IdOf id_of, std::initializer_list<std::string_view> prefixes) {
    // Without a running script no row is forced, and -1 leaves the clipper's range as it is.
    if (!pcui::script_active()) return -1;
    // row_named_by looks the script's pending scroll target up among the rows' ids under the given
    // prefixes.
    return row_named_by(pcui::script_state().pending_scroll, prefixes, rows, id_of);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Songs folder and settings
//--------------------------------------------------------------------------------------------------

void draw_folder_and_settings(SongsPageState& state, const fs::path& data_dir) {
    pcui::section_heading("Songs");
    draw_setting_rows("songs", {"restored", "custom"});
    // Runs each frame the page is drawn, so the folder exists before it is opened or its path
    // copied; mkdir's failure on an existing folder is ignored.
    create_songs_folder(data_dir);
    pcui::wrapped_text(
        "Your own music plays like the game's soundtrack: in the Beatbox, in the menus with the song "
        "banner, and in fights. Put MP3, FLAC, Ogg or WAV files in the songs folder (subfolders are "
        "fine), or add folders below. The first start after adding a song converts it, a few "
        "seconds a song.");
    // The same path is the first root a rescan walks, since song_roots puts the songs folder ahead
    // of the folders setting.
    const std::string folder = songs_folder(data_dir).string();
    if (pcui::script_button("Open songs folder", "songs.open_folder")) pcui::open_in_desktop(folder, false);
    ImGui::SameLine();
    if (pcui::script_button("Copy its path", "songs.copy_folder")) pcui::copy_to_clipboard(folder);
    ImGui::SameLine();
    // The rescan goes through the page state rather than calling rescan_song_library here.
    if (pcui::script_button("Look for songs again", "songs.rescan")) request_song_rescan(state);
    // The songs.folders text edited here is what rescan_song_library splits into extra roots.
    draw_setting_rows("songs", {"folders"});

    pcui::section_heading("Shortcuts");
    pcui::wrapped_text(
        "Skip to the next song, or play the current one from its start, in the menus and in fights. "
        "On a pad, hold the right stick in and press the D-pad (the game sees the D-pad press too).");
    draw_setting_rows("songs", {"skip_pad", "restart_pad", "skip_key", "restart_key"});
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Your songs
//--------------------------------------------------------------------------------------------------

// The "Plays" combo of a song; true when it changed.
bool draw_mode_combo(SongEntry& song) {
    // Both arrays are indexed by song.interactive as 0 or 1, so labels and id suffixes line up:
    // straight at 0, interactive at 1.
    static const char* const kModes[] = {"Straight", "Interactive (experimental)"};
    static const char* const kSuffixes[] = {".straight", ".interactive"};
    // For example "songs.mode.u0a1b2c3d", with ".straight" or ".interactive" added for the
    // options.
    const std::string id = "songs.mode." + song.id;
    bool changed = false;
    ImGui::SetNextItemWidth(-FLT_MIN);
    if (ImGui::BeginCombo("##mode", kModes[song.interactive])) {
        for (int m = 0; m < 2; ++m) {
            const std::string option_id = id + kSuffixes[m];
            // Picking the mode already chosen is no change, so it causes no save.
            if (pcui::script_selectable(kModes[m], song.interactive == bool(m), option_id.c_str()) &&
                song.interactive != bool(m)) {
                song.interactive = bool(m);
                changed = true;
            }
        }
        ImGui::EndCombo();
    }
    // The combo is registered under the bare id whether or not it is open.
    pcui::register_script_target(id);
    return changed;
}

// One row of the songs table; true when its choices changed.
bool draw_song_row(SongEntry& song, bool no_room) {
    bool changed = false;
    ImGui::TableNextColumn();
    // The checkbox writes song.on directly; its id uses the "songs.on." prefix draw_songs_table
    // looks for when a script names a row.
    changed |= pcui::script_checkbox("##on", &song.on, ("songs.on." + song.id).c_str());
    ImGui::TableNextColumn();
    // Songs marked by songs_without_room are greyed with "(no room)"; their choices stay editable.
    if (no_room)
        ImGui::TextDisabled("%s (no room)", song.title.c_str());
    else
        ImGui::TextUnformatted(song.title.c_str());
    // The tooltip belongs to the title just drawn and shows the full path and album.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s\nAlbum: %s", song.path.c_str(), song.album.c_str());
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(song.artist.c_str());
    ImGui::TableNextColumn();
    changed |= draw_mode_combo(song);
    return changed;
}

// The songs table, drawing only the rows in view; true when a choice changed.
bool draw_songs_table(std::vector<SongEntry>& songs, float s) {
    // Worked out once per frame for the whole list and indexed like songs, so each clipped row
    // still reads its own flag.
    const std::vector<bool> no_room = songs_without_room(songs);
    const ImGuiTableFlags flags = ImGuiTableFlags_Resizable | ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    // EndTable must not follow a false BeginTable, so the function returns at once with no change.
    if (!ImGui::BeginTable("songs", 4, flags)) return false;
    // Fixed widths follow the UI scale: at 1.5 this column is 105 wide and Plays 285.
    ImGui::TableSetupColumn("In game", ImGuiTableColumnFlags_WidthFixed, 70 * s);
    ImGui::TableSetupColumn("Song", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Artist", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Plays", ImGuiTableColumnFlags_WidthFixed, 190 * s);
    ImGui::TableHeadersRow();

    bool changed = false;
    // The clipper yields only the rows in view, keeping a library of up to 1024 songs cheap to
    // draw.
    ImGuiListClipper clipper;
    clipper.Begin(int(songs.size()));
    const int wanted = scripted_row(songs.size(), [&](size_t i) -> const std::string& { return songs[i].id; },
                                    {"songs.on.", "songs.mode."});
    // Adds the scripted row to what the clipper draws even when it is scrolled out of view.
    if (wanted >= 0) clipper.IncludeItemByIndex(wanted);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            ImGui::TableNextRow();
            // Row indexes scope each row's "##on" and "##mode" ids so the widgets of different
            // rows stay distinct.
            ImGui::PushID(i);
            changed |= draw_song_row(songs[size_t(i)], no_room[size_t(i)]);
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
    return changed;
}

void draw_your_songs(SongsPageState& state, const fs::path& data_dir, float s) {
    pcui::section_heading("Your songs");
    ImGui::PushStyleColor(ImGuiCol_Text, pcui::kWarning);
    pcui::wrapped_text("Up to 27 of your own songs in the game (next to its own 33).");
    pcui::wrapped_text("Up to 35 songs switched on in the Beatbox at once.");
    ImGui::PopStyleColor();
    pcui::wrapped_text(
        "Interactive (experimental) builds a song on a licensed song's arrangement: in fights it "
        "switches between the song and filtered versions of it as the fight goes.");

    // Rows edit the process-wide library in place, so a change is already in song_library() when
    // save_song_choices runs.
    std::vector<SongEntry>& songs = song_library();
    if (songs.empty()) {
        ImGui::TextDisabled("No music files found yet.");
    } else {
        ImGui::TextUnformatted(songs_summary(songs.size(), songs_on_count(songs)).c_str());
        // At most one save per frame, however many rows changed in it.
        if (draw_songs_table(songs, s)) save_song_choices(state, data_dir);
    }
    if (!state.songs_note.empty()) pcui::wrapped_text(state.songs_note.c_str());
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Beatbox
//--------------------------------------------------------------------------------------------------

void draw_profile_combo(SongsPageState& state, const fs::path& data_dir, float s) {
    // Drawn only when there is at least one profile; state.selected must index state.profiles.
    const std::string& current = state.profiles[size_t(state.selected)];
    ImGui::SetNextItemWidth(240 * s);
    if (ImGui::BeginCombo("Profile", current.c_str())) {
        for (size_t i = 0; i < state.profiles.size(); ++i) {
            // The index scopes each option's id, so two profiles with the same name stay separate.
            ImGui::PushID(int(i));
            const std::string option_id = "songs.beatbox.profile." + state.profiles[i];
            // Clicking any option, the current one included, calls select_profile.
            if (pcui::script_selectable(state.profiles[i].c_str(), int(i) == state.selected, option_id.c_str()))
                select_profile(state, int(i), data_dir);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    pcui::register_script_target("songs.beatbox.profile");
}

// A move the arrows asked for, made after the table is drawn.
struct BeatboxMove {
    // index -1 means no arrow was clicked this frame; step is -1 for up and +1 for down.
    int index = -1;
    int step = 0;
};

// One row of the Beatbox table; true when the entry was switched.
bool draw_beatbox_row(BeatboxEntry& entry, int index, size_t on_count, BeatboxMove& move) {
    ImGui::TableNextColumn();
    // The checkbox edits a copy of the kBeatboxOn bit; beatbox_switch applies the new value to the
    // entry.
    bool on = entry.flags & kBeatboxOn;
    // beatbox_switch_locked, given the on count from before this frame's switches, decides whether
    // the box can be used.
    ImGui::BeginDisabled(beatbox_switch_locked(entry, on_count));
    const bool switched = pcui::script_checkbox("##on", &on, ("songs.beatbox.on." + entry.id).c_str());
    ImGui::EndDisabled();
    if (switched) beatbox_switch(entry, on);
    ImGui::TableNextColumn();
    ImGui::TextUnformatted(entry.title.c_str());
    ImGui::TableNextColumn();
    // Arrows only record the move, because reordering while the clipper draws would shift the rows
    // still to come; a later click in the same frame replaces an earlier one.
    if (ImGui::ArrowButton("##up", ImGuiDir_Up)) move = {index, -1};
    pcui::register_script_target("songs.beatbox.up." + entry.id);
    ImGui::SameLine();
    if (ImGui::ArrowButton("##down", ImGuiDir_Down)) move = {index, +1};
    pcui::register_script_target("songs.beatbox.down." + entry.id);
    // Moves are reported through move, not through the return value.
    return switched;
}

// The Beatbox table, drawing only the rows in view; true when an entry was switched or moved.
bool draw_beatbox_table(std::vector<BeatboxEntry>& entries, size_t on_count, float s) {
    const ImGuiTableFlags flags = ImGuiTableFlags_RowBg | ImGuiTableFlags_BordersInnerH;
    if (!ImGui::BeginTable("beatbox", 3, flags)) return false;
    ImGui::TableSetupColumn("On", ImGuiTableColumnFlags_WidthFixed, 50 * s);
    ImGui::TableSetupColumn("Song", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableSetupColumn("Order", ImGuiTableColumnFlags_WidthFixed, 110 * s);
    ImGui::TableHeadersRow();

    bool changed = false;
    BeatboxMove move;
    ImGuiListClipper clipper;
    clipper.Begin(int(entries.size()));
    const int wanted = scripted_row(entries.size(), [&](size_t i) -> const std::string& { return entries[i].id; },
                                    {"songs.beatbox.on.", "songs.beatbox.up.", "songs.beatbox.down."});
    // As in the songs table, the scripted row is drawn even when out of view.
    if (wanted >= 0) clipper.IncludeItemByIndex(wanted);
    while (clipper.Step()) {
        for (int i = clipper.DisplayStart; i < clipper.DisplayEnd; ++i) {
            ImGui::TableNextRow();
            ImGui::PushID(i);
            changed |= draw_beatbox_row(entries[size_t(i)], i, on_count, move);
            ImGui::PopID();
        }
    }
    ImGui::EndTable();
    // The move is made after EndTable and counts as a change only when beatbox_move reports one.
    if (move.index >= 0) changed |= beatbox_move(entries, size_t(move.index), move.step);
    return changed;
}

void draw_beatbox(SongsPageState& state, const fs::path& data_dir, float s) {
    pcui::section_heading("Beatbox");
    if (state.profiles.empty()) {
        pcui::wrapped_text(
            "Load a profile in the game once (start Story or Battle with it) and its Beatbox appears "
            "here.");
    } else {
        draw_profile_combo(state, data_dir, s);
        // Counted once before the table, so the lock checks and the count text share the state at
        // the frame's start.
        const size_t on_count = beatbox_on_count(state.beatbox.entries);
        if (beatbox_full(on_count))
            ImGui::TextColored(pcui::kWarning, "%zu of %zu songs on", on_count, kBeatboxOnLimit);
        else
            ImGui::Text("%zu of %zu songs on", on_count, kBeatboxOnLimit);
        pcui::note_text(
            "The songs this profile's Beatbox plays, in its order. Changes apply the next time the profile "
            "loads.");
        // The selected profile's Beatbox is saved once per frame in which a row was switched or
        // moved.
        if (draw_beatbox_table(state.beatbox.entries, on_count, s)) save_selected_beatbox(state, data_dir);
    }
    if (!state.beatbox_note.empty()) pcui::wrapped_text(state.beatbox_note.c_str());
}

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] The page
//--------------------------------------------------------------------------------------------------

void draw_songs_page(pcui::frame_request&) {
    SongsPageState& state = songs_page_state();
    const fs::path data_dir = game_path(GamePath::data);
    const float s = pcui::ui_scale();
    // The first scan is requested and the profile list refreshed before any section draws, so all
    // three sections see the same state this frame.
    request_first_song_scan(state);
    relist_profiles_if_marked(state, data_dir);

    draw_folder_and_settings(state, data_dir);
    draw_your_songs(state, data_dir, s);
    draw_beatbox(state, data_dir, s);
}

}  // namespace app
