// converter: turns one of the user's music files into the game's music on a template song.
// The output folder receives main.mus (the song's ADPCM streams, one per piece of each lane),
// pieces.txt (where those streams are), the template's loading0.mus and overlay0.mus, and
// tune.mpf (the template's map with its stream table pointed at the song's pieces).
#pragma once

#include "songs/converter/template.h"

#include <filesystem>
#include <string>

namespace app {

// Converts `source` into `output_dir`. A straight song is one lane, an interactive one four; the
// template must be of the same kind. False with the reason in `message` on failure; every file
// is renamed into place whole, so a failure leaves only files that were complete before it.
bool convert_song(const std::filesystem::path& source, const std::filesystem::path& output_dir,
                  const SongTemplate& song_template, bool interactive, std::string& message);

}  // namespace app
