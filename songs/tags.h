// tags: title, artist and album of a music file, as the Songs page and the game show them.
// Tags come from ID3v2/ID3v1 (MP3), Vorbis comments (FLAC, Ogg Vorbis) and LIST/INFO (WAV);
// whatever they leave empty is made up from the file's name and folder. All text is plain ASCII.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

struct SongTags {
    std::string title;  // at most 47 printable ASCII characters each
    std::string artist;
    std::string album;
};

// The title given to a file that cannot be read.
inline constexpr std::string_view kCannotReadTitle = "(cannot read)";

// Reads the tags of the music file at `path` (the format follows its extension) and fills the
// gaps from the path. Reads at most the first 4 MiB and the last 128 bytes, and only the parts
// the tags live in; never decodes audio. When the file cannot be read the title is
// "(cannot read)", artist and album are empty, `error` says why, and false is returned.
bool read_song_tags(const std::string& path, SongTags& tags, std::string& error);

// How read_song_tags_of reaches the files: several at once through the kernel's io_uring where
// the system allows it, else (and when asked) one by one. Both give the same tags.
enum class FileReading { batched, one_by_one };

// The tags of every path, as read_song_tags gives them, in the same order.
std::vector<SongTags> read_song_tags_of(const std::vector<std::string>& paths,
                                        FileReading reading = FileReading::batched);

// The extension of `path` in lower case: the text after the last '.' that follows the last '/'
// or '\'; empty when there is none.
std::string lower_extension(std::string_view path);

// Fills the fields of `tags` that are still empty from the path: "artist - title" file names,
// underscores (and hyphens in names without blanks) as blanks, "Unknown Artist", and the
// holding folder (or "Custom Songs") as the album.
void fill_tags_from_path(std::string_view path, SongTags& tags);

}  // namespace app
