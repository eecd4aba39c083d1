/*
 * Reads title, artist and album for one path or for a list of paths. Each file gets a TagSource,
 * either opened directly or started from a FileHeads batch. tags_from_source picks a format reader
 * by lower-case extension and then fills the gaps from the path. A read failure replaces all the
 * tags with kCannotReadTitle and empty artist and album. read_song_tags_of works in groups of
 * FileHeads::kBatch and batches only when asked to and given more than one path.
 */
#include "songs/tags.h"

#include <optional>

#include "songs/ascii_fold.h"
#include "songs/file_heads.h"
#include "songs/tag_source.h"

namespace app {

namespace {

constexpr std::string_view kSeparators = "/\\";

std::string fold_name(std::string_view text) { return fold_to_ascii(text, TextEncoding::utf8); }

// The last component of `dir`, ignoring separators at its end.
std::string_view last_component(std::string_view dir) {
    // Trailing separators are dropped first, so "music/Rock/" gives "Rock"; an empty or
    // all-separator text gives an empty view.
    size_t end = dir.find_last_not_of(kSeparators);
    if (end == std::string_view::npos) return {};
    dir = dir.substr(0, end + 1);
    size_t slash = dir.find_last_of(kSeparators);
    return slash == std::string_view::npos ? dir : dir.substr(slash + 1);
}

}  // namespace

std::string lower_extension(std::string_view path) {
    size_t slash = path.find_last_of(kSeparators);
    size_t dot = path.rfind('.');
    // A dot before the last separator belongs to a folder, so "a.b/song" has no extension; "song."
    // gives an empty one.
    if (dot == std::string_view::npos || (slash != std::string_view::npos && dot < slash)) return {};
    std::string ext(path.substr(dot + 1));
    for (char& c : ext) c = ascii_lower(c);
    return ext;
}

void fill_tags_from_path(std::string_view path, SongTags& tags) {
    const size_t slash = path.find_last_of(kSeparators);
    const std::string_view file = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const std::string_view folder = slash == std::string_view::npos ? "" : last_component(path.substr(0, slash));
    // With no dot, rfind gives npos and the whole file name is kept.
    const std::string_view name = file.substr(0, file.rfind('.'));

    // Example: "Queen - Bohemian Rhapsody.mp3" gives the artist "Queen" and the title "Bohemian
    // Rhapsody".
    if (size_t sep = name.find(" - "); sep != std::string_view::npos) {
        if (tags.artist.empty()) {
            // "Artist - Title"
            tags.artist = fold_name(name.substr(0, sep));
            if (tags.title.empty()) tags.title = fold_name(name.substr(sep + 3));
            // When the part after " - " folds to nothing, as in "Queen - .mp3", the title falls
            // back to the part before it.
            if (tags.title.empty()) tags.title = fold_name(name.substr(0, sep));
        } else if (tags.title.empty()) {
            // The artist is already known, so the whole name, separator included, becomes the
            // title.
            tags.title = fold_name(name);
        }
    } else if (tags.title.empty()) {
        // "my_song" and "my-song" read as words; "my song-mix" keeps its hyphen.
        std::string words(name);
        const bool has_blank = words.find(' ') != std::string::npos;
        for (char& c : words) {
            // Example: "my_song-mix" becomes "my song mix", but "my song-mix" keeps its hyphen
            // because it already has a blank.
            if (c == '_' || (c == '-' && !has_blank)) c = ' ';
        }
        tags.title = fold_name(words);
    }
    if (tags.artist.empty()) tags.artist = "Unknown Artist";
    if (tags.album.empty()) {
        std::string album = fold_name(folder);
        // The comparison is case-sensitive: only a folder that folds to exactly "songs" gives
        // "Custom Songs".
        tags.album = !album.empty() && album != "songs" ? album : "Custom Songs";
    }
}

namespace {

// The tags of a file whose source was opened (or failed to open, with `error` already set).
bool tags_from_source(TagSource& source, bool opened, const std::string& path, SongTags& tags, std::string& error) {
    // The fields are reset first because the readers fill only empty fields, so nothing carries
    // over from an earlier file.
    tags = SongTags{};
    if (opened) {
        const std::string ext = lower_extension(path);
        // Other extensions run no reader, and the tags come from the path alone.
        if (ext == "mp3")
            read_mp3_tags(source, tags);
        else if (ext == "flac")
            read_flac_tags(source, tags);
        else if (ext == "ogg")
            read_ogg_tags(source, tags);
        else if (ext == "wav")
            read_wav_tags(source, tags);
        // A read error part way through throws away any tags already found.
        if (!source.failed()) {
            fill_tags_from_path(path, tags);
            return true;
        }
        error = source.reason();
    }
    // This is also reached when opening failed; open() or start() has already set error.
    tags = SongTags{std::string(kCannotReadTitle), {}, {}};
    return false;
}

}  // namespace

bool read_song_tags(const std::string& path, SongTags& tags, std::string& error) {
    TagSource source;
    const bool opened = source.open(path, error);
    return tags_from_source(source, opened, path, tags, error);
}

std::vector<SongTags> read_song_tags_of(const std::vector<std::string>& paths, FileReading reading) {
    std::vector<SongTags> tags(paths.size());
    std::optional<FileHeads> heads;
    if (reading == FileReading::batched && paths.size() > 1) heads.emplace();
    // The boolean results and errors are not used per file; a failed file shows in its title.
    std::string error;  // a file that cannot be read is told by its title
    for (size_t first = 0; first < paths.size(); first += FileHeads::kBatch) {
        const size_t count = std::min(FileHeads::kBatch, paths.size() - first);
        // When the batch read fails, every path in the group falls back to its own open().
        const bool batch = heads && heads->read(&paths[first], count);
        for (size_t i = 0; i < count; ++i) {
            const std::string& path = paths[first + i];
            TagSource source;
            // The index i is relative to the group; heads->head(i) stays in use only until the
            // next heads->read, which runs after this loop.
            const bool opened = batch ? source.start(heads->file(i), heads->head(i), error) : source.open(path, error);
            tags_from_source(source, opened, path, tags[first + i], error);
        }
    }
    return tags;
}

}  // namespace app
