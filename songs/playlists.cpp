/*
 * Reads and writes the Beatbox files and holds the rules of the Songs page's two tables.
 * parse_beatbox splits the text into lines, scan_entry and scan_hex turn each line into an entry,
 * and the entries are then stably sorted by the place packed into their flags. beatbox_text writes
 * them back with flags rebuilt from each entry's table position, so the order on screen is the
 * order the next read gives. Between a read and a save, the table helpers count, switch and move
 * entries in the in-memory vector. read_regular_file guards every read, and save_beatbox writes
 * through write_file_durably.
 */
#include "songs/playlists.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "app/durable_file.h"
#include "app/text.h"

namespace app {

namespace {

//--------------------------------------------------------------------------------------------------
// [SECTION] Line scanning
//--------------------------------------------------------------------------------------------------

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

size_t skip_blanks(std::string_view line, size_t at) {
    while (at < line.size() && is_space_byte(line[at])) ++at;
    return at;
}

// Reads a hexadecimal number at `at` the way the C library's "%x" does (an optional sign and
// "0x"), keeping its low byte. False when there is no digit.
bool scan_hex(std::string_view line, size_t& at, uint8_t& value) {
    size_t i = at;
    const bool negative = i < line.size() && line[i] == '-';
    if (i < line.size() && (line[i] == '-' || line[i] == '+')) ++i;
    // The "0x" prefix is taken only when a hex digit follows it, so "0xg" reads as the single
    // digit 0 and leaves `at` on the 'x'.
    if (i + 2 < line.size() && line[i] == '0' && (line[i + 1] == 'x' || line[i + 1] == 'X') &&
        hex_digit(line[i + 2]) >= 0)
        i += 2;
    unsigned number = 0;
    const size_t digits = i;
    // Unsigned overflow wraps, so a long run of digits still leaves the right low byte: "1A3"
    // builds 0x1A3 and keeps 0xA3.
    for (; i < line.size() && hex_digit(line[i]) >= 0; ++i) number = (number << 4) | unsigned(hex_digit(line[i]));
    if (i == digits) return false;
    // A minus sign negates modulo 2^32 before the byte is taken: "-1" gives 0xFFFFFFFF, kept as
    // 0xFF.
    value = uint8_t(negative ? 0u - number : number);
    at = i;
    return true;
}

// One entry line: "%31s %x %n" and the title rule. An id longer than 31 characters is no id:
// cutting it would turn its tail into the flags.
bool scan_entry(std::string_view line, BeatboxEntry& entry) {
    size_t at = skip_blanks(line, 0);
    const size_t id_start = at;
    while (at < line.size() && !is_space_byte(line[at])) ++at;
    // An empty id means the line was all blanks.
    if (at == id_start || at - id_start > kBeatboxIdMax) return false;
    entry.id.assign(line.substr(id_start, at - id_start));
    at = skip_blanks(line, at);
    // A line whose id is not followed by a hex number yields no entry, and parse_beatbox drops it.
    if (!scan_hex(line, at, entry.flags)) return false;
    const std::string_view rest = line.substr(skip_blanks(line, at));
    // An empty rest means the title falls back to the id.
    entry.title.assign(rest.empty() || rest == " - " ? std::string_view(entry.id) : rest);
    return true;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Files
//--------------------------------------------------------------------------------------------------

// Reads a regular file of at most `limit` bytes without following a link or waiting on a FIFO.
bool read_regular_file(const fs::path& file, size_t limit, std::string& contents) {
    contents.clear();
    // O_NOFOLLOW makes open fail on a symbolic link, and O_NONBLOCK keeps the open of a FIFO with
    // no writer from blocking.
    const int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st {};
    // The checks use fstat on the descriptor already open, so they apply to the same file that is
    // then read.
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && size_t(st.st_size) <= limit;
    if (ok) contents.reserve(size_t(st.st_size));
    char buffer[65536];
    while (ok) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than treated as an error.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // Zero bytes means end of file and success; a negative count is a read error and fails
            // the whole read.
            ok = n == 0;
            break;
        }
        contents.append(buffer, size_t(n));
        ok = contents.size() <= limit;  // the file grew while it was read
    }
    ::close(fd);
    // On any failure the caller gets empty contents, never a partial file.
    if (!ok) contents.clear();
    return ok;
}

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] The file
//--------------------------------------------------------------------------------------------------

Beatbox parse_beatbox(std::string_view text) {
    Beatbox beatbox;
    while (!text.empty()) {
        const size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a line feed is still read, and a text ending in a line feed yields
        // no extra empty line.
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        line = line.substr(0, line.find('\0'));
        // The header comment and the "launcher" marker are dropped here because beatbox_text
        // writes them again.
        if (line.empty() || line.starts_with('#') || line.starts_with("launcher")) continue;
        if (line.starts_with("retail ")) {
            // A later "retail " line overwrites an earlier one, so only the last is kept.
            beatbox.retail_line.assign(line);
            continue;
        }
        BeatboxEntry entry;
        if (scan_entry(line, entry)) beatbox.entries.push_back(std::move(entry));
    }
    // The sort is stable, so entries with equal places keep their file order; unplaced ones (999)
    // all go last.
    std::stable_sort(beatbox.entries.begin(), beatbox.entries.end(), [](const BeatboxEntry& a, const BeatboxEntry& b) {
        return beatbox_sort_place(a.flags) < beatbox_sort_place(b.flags);
    });
    return beatbox;
}

std::string beatbox_text(std::string_view profile, const Beatbox& beatbox) {
    std::string text = "# The Beatbox of profile ";
    text += profile;
    text += ", changed on the launcher's Songs page: the next load of the profile follows it.\n";
    if (!beatbox.retail_line.empty()) {
        text += beatbox.retail_line;
        text += '\n';
    }
    text += "launcher 1\n";
    for (size_t j = 0; j < beatbox.entries.size(); ++j) {
        const BeatboxEntry& entry = beatbox.entries[j];
        char flags[4];
        // Only the on bit of the old flags survives, and the place comes from j. For example, an
        // on entry at position 3 gives 1 | 2 | 3 << 2 = 0x0F, written "0F". A byte is at most two
        // hex digits, so the 4-byte buffer fits it and the NUL.
        std::snprintf(flags, sizeof flags, "%02X", beatbox_written_flags(entry.flags & kBeatboxOn, j));
        text += entry.id;
        text += ' ';
        text += flags;
        text += ' ';
        text += entry.title;
        text += '\n';
    }
    return text;
}

int beatbox_sort_place(uint8_t flags) {
    // An entry with place bits but neither low bit still sorts last: 0x04 gives 999, while 0x0F
    // gives 3.
    if (!(flags & (kBeatboxOn | kBeatboxPlaced))) return kBeatboxUnplaced;
    return flags >> 2;
}

uint8_t beatbox_written_flags(bool on, size_t position) {
    // Positions from 62 onwards all write place 62. The stable sort on reading then keeps them in
    // file order, which beatbox_text writes in table order.
    return uint8_t((on ? kBeatboxOn : 0) | kBeatboxPlaced | (std::min(position, kBeatboxLastPlace) << 2));
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The table
//--------------------------------------------------------------------------------------------------

size_t beatbox_on_count(const std::vector<BeatboxEntry>& entries) {
    return size_t(
        std::count_if(entries.begin(), entries.end(), [](const BeatboxEntry& e) { return e.flags & kBeatboxOn; }));
}

bool beatbox_full(size_t on_count) { return on_count >= kBeatboxOnLimit; }

bool beatbox_switch_locked(const BeatboxEntry& entry, size_t on_count) {
    // Only switching on is blocked when full; an entry already on can always be switched off.
    return !(entry.flags & kBeatboxOn) && beatbox_full(on_count);
}

void beatbox_switch(BeatboxEntry& entry, bool on) {
    // The place bits are kept as they were; only the on bit changes and the placed bit is set.
    entry.flags = uint8_t((entry.flags & ~kBeatboxOn) | (on ? kBeatboxOn : 0) | kBeatboxPlaced);
}

bool beatbox_move(std::vector<BeatboxEntry>& entries, size_t index, int step) {
    // Only the sign of `step` matters: a step of 5 still moves the entry one row.
    if (index >= entries.size() || (step < 0 && index == 0) || (step > 0 && index + 1 >= entries.size()) || step == 0)
        return false;
    std::swap(entries[index], entries[step < 0 ? index - 1 : index + 1]);
    return true;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Profiles
//--------------------------------------------------------------------------------------------------

fs::path beatbox_file(const fs::path& data_dir, std::string_view profile) {
    std::string name(profile);
    name += ".txt";
    return song_state_folder(data_dir) / name;
}

std::vector<std::string> list_profiles(const fs::path& song_state) {
    std::vector<std::string> profiles;
    DIR* dir = ::opendir(song_state.c_str());
    if (!dir) return profiles;
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        // Only the suffix is tested, so "." and ".." never match, and the songs file library.txt
        // is left out.
        if (name.ends_with(".txt") && name != "library.txt") profiles.emplace_back(name.substr(0, name.size() - 4));
    }
    ::closedir(dir);
    // With a byte-wise sort, the same folder contents give the same order, so a kept selected
    // index still names the same profile.
    std::sort(profiles.begin(), profiles.end());
    return profiles;
}

bool read_beatbox_file(const fs::path& file, Beatbox& beatbox) {
    std::string text;
    const bool read = read_regular_file(file, kBeatboxFileMax, text);
    // On failure the Beatbox is reset to empty rather than left holding a previous profile's
    // entries.
    beatbox = read ? parse_beatbox(text) : Beatbox{};
    return read;
}

bool save_beatbox(const fs::path& data_dir, std::string_view profile, const Beatbox& beatbox, std::string& error) {
    // The reader refuses links, so a link here is replaced rather than written through.
    return write_file_durably(beatbox_file(data_dir, profile), beatbox_text(profile, beatbox), ".part", error,
                              LinkPolicy::replace);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The songs table
//--------------------------------------------------------------------------------------------------

size_t songs_on_count(const std::vector<SongEntry>& songs) {
    return size_t(std::count_if(songs.begin(), songs.end(), [](const SongEntry& s) { return s.on; }));
}

std::vector<bool> songs_without_room(const std::vector<SongEntry>& songs) {
    std::vector<bool> no_room(songs.size());
    size_t on = 0;
    for (size_t i = 0; i < songs.size(); ++i)
        if (songs[i].on) no_room[i] = ++on > kGameSongRoom;
    return no_room;
}

std::string songs_summary(size_t files, size_t chosen) {
    char line[128];
    std::snprintf(line, sizeof line, "%zu file(s) found, %zu chosen for the game%s", files, chosen,
                  chosen > kGameSongRoom ? " (the first 27 are used)" : "");
    return line;
}

const char* songs_save_note(bool saved) {
    return saved ? "Saved. The game uses it the next time it starts." : "Could not save the song choices.";
}

const char* beatbox_save_note(bool saved) {
    return saved ? "Saved. The game uses it the next time this profile loads." : "Could not save the Beatbox.";
}

}  // namespace app
