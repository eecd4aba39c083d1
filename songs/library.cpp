/*
 * Finds the user's music files, names each with an id from its path, and keeps their on/off and
 * mode choices in library.txt. A scan walks each root depth-first with openat and getdents64. It
 * tracks the device and inode of every folder on the current path so linked folders cannot loop,
 * and stops at kMaxSongFiles paths. scan_songs joins the sorted paths with their tags, then
 * applies library.txt, whose lines are matched to entries by id. The process-wide library and the
 * last read problem are shared by rescan_song_library and save_song_library_checked, which never
 * writes over a library.txt that could not be read.
 */
#include "songs/library.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <unordered_map>
#include <utility>

#include "app/durable_file.h"
#include "app/locations.h"
#include "app/text.h"
#include "settings/store.h"
#include "songs/ascii_fold.h"
#include "songs/tags.h"

namespace app {

namespace {

// A folder found at level 8 is still entered, so its entries at level 9 are read; one found at
// level 9 is not.
constexpr int kDeepestEnteredLevel = kSongFolderDepth;  // a root's own entries are level 1
// The longest line the launcher writes ("u" and eight digits, " off ", "interactive ", a path
// below kSongPathMax, newline, NUL) comes to 1051 bytes.
constexpr size_t kLibraryLineMax = 1088;                // a library.txt line, with its NUL

// Read back, each header line parses with "#" as its id, which no song id matches, so it changes
// nothing.
constexpr char kLibraryHeader[] =
    "# Your songs: which are in the game and how they play (written by the launcher's Songs page).\n"
    "# id on|off straight|interactive path\n";

//--------------------------------------------------------------------------------------------------
// [SECTION] Scan
//--------------------------------------------------------------------------------------------------

struct Walk {
    std::vector<std::string> files;
    // The folders being walked, so that a symbolic link back to one of them is not followed
    // round and round.
    std::vector<std::pair<dev_t, ino_t>> open_folders;
    // Checked before each root and in both loops of the walk, so no path is added past the cap.
    bool full() const { return files.size() >= kMaxSongFiles; }
};

// Only the folders on the path from the root down to the current one are listed, so this search
// stays short.
bool is_open_folder(const Walk& walk, const struct stat& st) {
    return std::find(walk.open_folders.begin(), walk.open_folders.end(), std::pair{st.st_dev, st.st_ino}) !=
           walk.open_folders.end();
}

// Declared ahead because entering and walking call each other.
void walk_folder(int fd, const std::string& folder, int level, Walk& walk);

// Walks the folder `name` of the folder open as `at` (AT_FDCWD for a root), whose entries are at
// `level`, unless it is one being walked already.
void enter_folder(int at, const char* name, const std::string& path, int level, Walk& walk) {
    // Symbolic links are followed; a name that is not a folder or cannot be opened is passed over
    // silently.
    const int fd = ::openat(at, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    struct stat st {};
    // The status of the opened folder shows where a link led; one already on the current path is
    // closed and skipped.
    if (::fstat(fd, &st) != 0 || is_open_folder(walk, st)) {
        ::close(fd);
        return;
    }
    // Pushed before the walk and popped after it, so only the folders on the current path count as
    // open; walk_folder closes fd.
    walk.open_folders.emplace_back(st.st_dev, st.st_ino);
    walk_folder(fd, path, level, walk);
    walk.open_folders.pop_back();
}

// Walks the folder open as `fd` (and closes it), whose entries are at `level`, in directory
// order, depth first.
void walk_folder(int fd, const std::string& folder, int level, Walk& walk) {
    // In a folder that can be searched, the status of an entry can be read, so its directory
    // entry saying what it is saves a system call for every file and folder.
    const bool searchable = ::faccessat(fd, ".", X_OK, AT_EACCESS) == 0;
    alignas(dirent64) char entries[8192];
    // getdents64 fills the buffer with as many entries as fit; 0 or a negative result ends the
    // folder.
    for (ssize_t got; !walk.full() && (got = ::getdents64(fd, entries, sizeof entries)) > 0;) {
        for (ssize_t at = 0; at < got && !walk.full();) {
            const auto* entry = reinterpret_cast<const dirent64*>(entries + at);
            // Advanced first so every continue below moves on to the next entry.
            at += entry->d_reclen;
            // Also skips "." and ".." along with hidden names.
            if (entry->d_name[0] == '.') continue;
            std::string path = folder + "/" + entry->d_name;
            if (path.size() >= kSongPathMax) continue;
            // A link, an unknown type or any entry of a folder without search rights falls to
            // fstatat, which follows links; in an unsearchable folder that call fails and the
            // entry is dropped.
            bool is_folder = searchable && entry->d_type == DT_DIR;
            if (!is_folder && !(searchable && entry->d_type == DT_REG)) {
                struct stat st {};
                if (::fstatat(fd, entry->d_name, &st, 0) != 0) continue;
                is_folder = S_ISDIR(st.st_mode);
            }
            if (is_folder) {
                if (level <= kDeepestEnteredLevel) enter_folder(fd, entry->d_name, path, level + 1, walk);
            } else if (is_music_file(path)) {
                walk.files.push_back(std::move(path));
            }
        }
    }
    ::close(fd);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] library.txt
//--------------------------------------------------------------------------------------------------

std::string library_text(const std::vector<SongEntry>& entries) {
    // Each entry gives one line, for example "u0a1b2c3d off interactive /music/a.flac".
    std::string text = kLibraryHeader;
    for (const SongEntry& e : entries) {
        text += e.id;
        text += e.on ? " on " : " off ";
        text += e.interactive ? "interactive " : "straight ";
        text += e.path;
        text += '\n';
    }
    return text;
}

}  // namespace

std::string song_id(std::string_view path) {
    uint32_t hash = kFnv1aStart;
    // A backslash hashes as '/' and letters as lower case, so "Music\A.mp3" and "music/a.mp3" get
    // the same id.
    for (char c : path) hash = fnv1a_byte(hash, c == '\\' ? uint8_t('/') : uint8_t(ascii_lower(c)));
    char id[16];
    // "u", eight hex digits and the NUL take 10 of the 16 bytes.
    std::snprintf(id, sizeof id, "u%08x", hash);
    return id;
}

bool is_music_file(std::string_view path) {
    const std::string ext = lower_extension(path);
    return ext == "mp3" || ext == "flac" || ext == "ogg" || ext == "wav";
}

fs::path songs_folder(const fs::path& data_dir) { return data_dir / data_entry::songs; }
fs::path song_state_folder(const fs::path& data_dir) { return data_dir / data_entry::song_state; }
fs::path library_file(const fs::path& data_dir) { return song_state_folder(data_dir) / "library.txt"; }

// The result of mkdir is ignored, an existing folder included.
void create_songs_folder(const fs::path& data_dir) { ::mkdir(songs_folder(data_dir).c_str(), 0755); }

std::vector<std::string> song_roots(const fs::path& data_dir, std::string_view folders) {
    std::vector<std::string> roots{songs_folder(data_dir).string()};
    for (std::string_view item : split_list(folders, ';', " ", "")) roots.emplace_back(item);
    return roots;
}

std::vector<std::string> find_music_files(const std::vector<std::string>& roots) {
    Walk walk;
    for (const std::string& root : roots) {
        if (walk.full()) break;
        // Each root starts a fresh chain of open folders, its entries at level 1.
        walk.open_folders.clear();
        enter_folder(AT_FDCWD, root.c_str(), root, 1, walk);
    }
    // The cap is reached before sorting, so duplicates count toward it; sort and unique then keep
    // one copy of a path reached through two roots with the same spelling.
    std::sort(walk.files.begin(), walk.files.end());
    walk.files.erase(std::unique(walk.files.begin(), walk.files.end()), walk.files.end());
    return std::move(walk.files);
}

std::string apply_library_file(const fs::path& file, std::vector<SongEntry>& entries) {
    const int fd = open_regular_file(file);
    struct stat st {};
    // err is the errno of a failed open or fstat, EFBIG for a file over kLibraryFileLimit, or 0.
    int err = fd < 0 ? errno : ::fstat(fd, &st) != 0 ? errno : uint64_t(st.st_size) > kLibraryFileLimit ? EFBIG : 0;
    // Once fdopen succeeds its stream owns fd and fclose closes it below; otherwise fd is closed
    // here.
    std::FILE* in = err == 0 ? ::fdopen(fd, "r") : nullptr;
    if (!in) {
        if (err == 0) err = errno;
        if (fd >= 0) ::close(fd);
        // A missing file or a missing folder on its path means no saved choices, not a problem.
        return err == ENOENT || err == ENOTDIR ? std::string() : unreadable_file_text(file, err, kLibraryFileLimit);
    }
    // Several entries can share an id, as paths differing only in case or slash direction do, and
    // each gets the line's choices.
    std::unordered_multimap<std::string_view, SongEntry*> by_id;
    for (SongEntry& e : entries) by_id.emplace(e.id, &e);
    char line[kLibraryLineMax];
    while (std::fgets(line, sizeof line, in)) {
        char id[32] = "", state[16] = "", mode[16] = "";
        // Lines with fewer than two words are skipped; a line with no mode word leaves mode empty
        // and so sets straight.
        if (std::sscanf(line, "%31s %15s %15s", id, state, mode) < 2) continue;
        auto [first, last] = by_id.equal_range(id);
        for (auto it = first; it != last; ++it) {
            // Anything but "off" switches the song on.
            it->second->on = std::strcmp(state, "off") != 0;
            it->second->interactive = std::strcmp(mode, "interactive") == 0;
        }
    }
    const bool failed = std::ferror(in) != 0;
    // errno is taken before fclose, which may change it.
    err = errno;
    std::fclose(in);
    return failed ? unreadable_file_text(file, err, kLibraryFileLimit) : std::string();
}

bool save_song_library(const fs::path& data_dir, const std::vector<SongEntry>& entries, std::string& error) {
    ::mkdir(song_state_folder(data_dir).c_str(), 0755);
    return write_file_durably(library_file(data_dir), library_text(entries), ".part", error);
}

std::vector<SongEntry> scan_songs(const fs::path& data_dir, std::string_view folders, std::string* read_problem) {
    std::vector<std::string> paths = find_music_files(song_roots(data_dir, folders));
    std::vector<SongTags> tags = read_song_tags_of(paths);
    // tags[i] is taken as the tags of paths[i].
    std::vector<SongEntry> entries(paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        SongEntry& entry = entries[i];
        entry.id = song_id(paths[i]);
        entry.path = std::move(paths[i]);
        entry.title = std::move(tags[i].title);
        entry.artist = std::move(tags[i].artist);
        entry.album = std::move(tags[i].album);
    }
    // The saved choices come last, so they replace a new entry's defaults of on and straight.
    std::string problem = apply_library_file(library_file(data_dir), entries);
    if (read_problem) *read_problem = std::move(problem);
    return entries;
}

std::vector<SongEntry>& song_library() {
    static std::vector<SongEntry> library;
    return library;
}

namespace {

// The library.txt of the last scan exists but could not be read: it is not written over.
std::string& library_read_problem() {
    static std::string problem;
    return problem;
}

}  // namespace

size_t rescan_song_library(const fs::path& data_dir) {
    char folders[kSettingTextSize];
    // The folders setting is read into a buffer, with "" when unset.
    song_library() = scan_songs(data_dir, settings_get_text("songs", "folders", folders, sizeof folders, ""),
                                &library_read_problem());
    return song_library().size();
}

bool save_song_library_checked(const fs::path& data_dir, std::string& held_back) {
    std::string& problem = library_read_problem();
    // Only after a failed read of library.txt: a file that has since gone is written anew, one
    // still unreadable holds the save back, and one now readable is applied instead of written.
    if (!problem.empty()) {
        const fs::path file = library_file(data_dir);
        struct stat st {};
        // Only ENOENT from lstat counts as gone; any other error keeps the file as existing.
        const bool gone = ::lstat(file.c_str(), &st) != 0 && errno == ENOENT;
        problem = gone ? std::string() : apply_library_file(file, song_library());
        held_back = problem;
        if (!problem.empty()) return false;
        if (!gone) return true;  // read again: the library now shows the file's choices
    }
    std::string error;
    return save_song_library(data_dir, song_library(), error);
}

}  // namespace app
