/*
 * Finds the template song's four files inside the game's music archives and checks them before a
 * conversion uses them. open_archive and find_entry read an archive's directory and locate a named
 * entry. read_template_files reads tune.mpf, loading0.mus and overlay0.mus whole but only the
 * start of main.mus, take_stream_header cuts main.mus's header block, and map_is_readable checks
 * the map. load_song_template ties these together, gives the caller one of two messages on failure
 * and hashes what it keeps.
 */
#include "songs/converter/template.h"

#include "app/text.h"
#include "songs/converter/map_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

namespace app {

namespace {

constexpr int kArchiveCount = 5;  // audio/music0.viv to music4.viv
constexpr uint64_t kMaxTemplateFile = 4194304;
constexpr uint64_t kMaxMainStream = 67108864;
constexpr uint32_t kMaxArchiveHeader = 16777215;
constexpr size_t kMinMainStream = 64;
constexpr uint32_t kMinStreamHeader = 16, kMaxStreamHeader = 128;

// Indexes both kFileNames and the files array that read_template_files fills.
enum TemplateFile { kMap, kLoading, kOverlay, kMain, kFileCount };
constexpr const char* kFileNames[kFileCount] = {"tune.mpf", "loading0.mus", "overlay0.mus", "main.mus"};

//--------------------------------------------------------------------------------------------------
// [SECTION] Archives
//--------------------------------------------------------------------------------------------------

// An open archive with its directory: per entry a big-endian offset and size, then a NUL-ended name.
struct Archive {
    int fd = -1;
    uint64_t size = 0;
    uint32_t entries = 0;
    std::string directory;  // the header's bytes after the 16-byte start
    Archive() = default;
    // Not copyable, so the descriptor is closed once, by the destructor.
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;
    ~Archive() {
        if (fd >= 0) ::close(fd);
    }
};

// Loops because pread may return fewer bytes than asked; retries on EINTR and fails on an error or
// on end of file before `count` bytes, leaving `out` sized to `count` either way.
bool read_at(int fd, uint64_t offset, size_t count, std::string& out) {
    out.resize(count);
    size_t done = 0;
    while (done < count) {
        ssize_t n = ::pread(fd, out.data() + done, count - done, off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += size_t(n);
    }
    return true;
}

uint32_t be32(const char* p) {
    auto b = reinterpret_cast<const unsigned char*>(p);
    return uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
}

// Opens an archive and reads its directory; an archive that is missing or not one we read is left
// with an empty directory and so holds nothing.
void open_archive(const std::filesystem::path& path, Archive& archive) {
    archive.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat st;
    if (archive.fd < 0 || ::fstat(archive.fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    archive.size = uint64_t(st.st_size);
    std::string start;
    if (archive.size < 16 || !read_at(archive.fd, 0, 16, start)) return;
    if (start.compare(0, 4, "BIGF") != 0 && start.compare(0, 4, "BIG4") != 0) return;
    // The 16-byte start holds the magic, the entry count at byte 8 and the header size at byte 12,
    // both big-endian.
    const uint32_t header_size = be32(&start[12]);
    if (header_size <= 16 || header_size > kMaxArchiveHeader) return;
    // A header that claims more than the file holds keeps only the entries that are there.
    const uint64_t end = std::min<uint64_t>(header_size, archive.size);
    if (!read_at(archive.fd, 16, size_t(end - 16), archive.directory)) {
        archive.directory.clear();
        return;
    }
    // Set only after the directory is read, so every failure above leaves zero entries.
    archive.entries = be32(&start[8]);
}

// Finds `name` in the directory. Entries larger than `max_size`, or whose bytes lie past the end
// of the archive, are passed over.
bool find_entry(const Archive& archive, std::string_view name, uint64_t max_size, uint64_t& offset, uint64_t& size) {
    const std::string& dir = archive.directory;
    size_t at = 0;
    // Needs more than 8 bytes left, for offset, size and at least one name byte; an unterminated
    // last name ends the search.
    for (uint32_t e = 0; e < archive.entries && at + 8 < dir.size(); e++) {
        const uint64_t entry_offset = be32(&dir[at]), entry_size = be32(&dir[at + 4]);
        const size_t name_start = at + 8;
        const size_t name_end = dir.find('\0', name_start);
        if (name_end == std::string::npos) break;
        at = name_end + 1;
        if (!same_name(std::string_view(dir).substr(name_start, name_end - name_start), name)) continue;
        // A matching entry that fails this does not end the search, so a later entry of the same
        // name may still be taken. Both values come from 32 bits, so their 64-bit sum cannot
        // overflow.
        if (entry_size > max_size || entry_offset + entry_size > archive.size) continue;
        offset = entry_offset;
        size = entry_size;
        return true;
    }
    return false;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Template files
//--------------------------------------------------------------------------------------------------

std::string missing_message(bool interactive) {
    return interactive ? "the interactive template song (holler) is not in the dump"
                       : "the template song (ruzadodav2) is not in the dump";
}

// Reads the four template files; main.mus only as far as its header block can reach.
bool read_template_files(const std::filesystem::path& game_dir, const char* song, std::string (&files)[kFileCount],
                         uint64_t& main_size) {
    Archive archives[kArchiveCount];
    for (int a = 0; a < kArchiveCount; a++) {
        const std::string name = "music" + std::to_string(a) + ".viv";
        open_archive(game_dir / "audio" / name, archives[a]);
    }
    for (int f = 0; f < kFileCount; f++) {
        const std::string wanted = std::string("music\\") + song + "\\" + kFileNames[f];
        const uint64_t max_size = f == kMain ? kMaxMainStream : kMaxTemplateFile;
        bool found = false;
        // Archives are searched in order and the first with a usable entry wins; a failed read
        // there fails the whole load instead of trying the next archive.
        for (int a = 0; a < kArchiveCount && !found; a++) {
            uint64_t offset = 0, size = 0;
            if (!find_entry(archives[a], wanted, max_size, offset, size)) continue;
            // At most kMaxStreamHeader bytes of main.mus are read, while main_size keeps the
            // entry's full size for the checks that follow.
            const uint64_t wanted_bytes = f == kMain ? std::min<uint64_t>(size, kMaxStreamHeader) : size;
            if (!read_at(archives[a].fd, offset, size_t(wanted_bytes), files[f])) return false;
            if (f == kMain) main_size = size;
            found = true;
        }
        if (!found) return false;
    }
    return true;
}

// main.mus must start with a header block "SCHl" of 16 to 128 bytes; returns that block.
bool take_stream_header(const std::string& start, uint64_t main_size, std::string& header) {
    // A main_size of at least kMinMainStream means at least that many bytes were read, so bytes 4
    // to 7 are in range; the block size there is little-endian, unlike the archive's fields.
    if (main_size < kMinMainStream || start.compare(0, 4, "SCHl") != 0) return false;
    const auto b = reinterpret_cast<const unsigned char*>(start.data());
    const uint32_t block = b[4] | b[5] << 8 | b[6] << 16 | uint32_t(b[7]) << 24;
    if (block < kMinStreamHeader || block > kMaxStreamHeader || block > start.size()) return false;
    header = start.substr(0, block);
    return true;
}

bool map_is_readable(const std::string& map) {
    static constexpr char kMagic[] = {'x', 'D', 'F', 'P', 4};
    MapLayout layout;
    // The layout check_map fills is thrown away; only whether the map passes matters here.
    return map.size() >= 64 && std::memcmp(map.data(), kMagic, sizeof kMagic) == 0 && check_map(map, layout);
}

}  // namespace

std::string template_map_message(bool interactive) {
    return interactive ? "the interactive template's map is not one this version reads"
                       : "the template's map is not one this version reads";
}

bool load_song_template(const std::filesystem::path& game_dir, bool interactive, SongTemplate& out,
                        std::string& message) {
    std::string files[kFileCount];
    uint64_t main_size = 0;
    // Filled in a local and moved into `out` only on success, so `out` is left as it was on any
    // failure.
    SongTemplate found;
    if (!read_template_files(game_dir, interactive ? "holler" : "ruzadodav2", files, main_size) ||
        !take_stream_header(files[kMain], main_size, found.stream_header)) {
        message = missing_message(interactive);
        return false;
    }
    if (!map_is_readable(files[kMap])) {
        message = template_map_message(interactive);
        return false;
    }
    found.map = std::move(files[kMap]);
    found.loading = std::move(files[kLoading]);
    found.overlay = std::move(files[kOverlay]);
    found.interactive = interactive;
    // Each hash feeds the next call, so the order map, loading, overlay, header matters; of
    // main.mus only the header block is hashed.
    found.hash = fnv1a(found.stream_header, fnv1a(found.overlay, fnv1a(found.loading, fnv1a(found.map))));
    out = std::move(found);
    return true;
}

}  // namespace app
