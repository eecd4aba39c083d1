// songs_page: the Songs category of the settings screen. The user's music files with their tags,
// which go into the game and how each plays (library.txt), the song settings, and the Beatbox of
// each game profile. The state and every rule live in songs/songs_page_state.h and
// songs/playlists.h; this page draws them.
#pragma once

#include "ui/widgets.h"

namespace app {

// Draws the page; the first call scans the songs folders.
void draw_songs_page(pcui::frame_request& request);

}  // namespace app
