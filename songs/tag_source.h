// tag_source: the bytes of a music file that tag reading may look at, read lazily.
// Tag reading works on one stretch of data: the first min(size, 4 MiB) bytes of the file and,
// when the file is longer, its last 128 bytes appended. TagSource offers that stretch without
// reading it all: a head of at most one page is read up front, anything else on request.
// Internal to the songs module (used by the format readers behind tags.h).
#pragma once

#include <fcntl.h>
#include <sys/types.h>
#include <cstdint>
#include <string>
#include <string_view>

namespace app {

struct SongTags;

inline constexpr uint64_t kTagPrefixBytes = 4194304;  // tag data comes from the first 4 MiB
inline constexpr uint64_t kTagTailBytes = 128;        // ... and the last 128 bytes (ID3v1)

// What opening a file found: its descriptor and status, or the errno of the step that failed.
struct OpenedFile {
    int fd = -1;
    int error = 0;
    mode_t mode = 0;
    uint64_t size = 0;
};

// How music files are opened for their tags. O_NONBLOCK so that a pipe with a music name cannot
// hang the scan: it is refused as not a regular file.
inline constexpr int kOpenForTags = O_RDONLY | O_CLOEXEC | O_NONBLOCK;

// The status of a file opened as `fd`, read with fstat; with `open_error` (an errno, and fd -1)
// when the open failed.
OpenedFile opened_file(int fd, int open_error);

// True for a file that opened and is regular and not empty: one whose tags can be read.
bool holds_tag_data(const OpenedFile& file);

class TagSource {
public:
    // Read up front: one page holds the usual tag, comment header or chunk list.
    static constexpr size_t kHeadBytes = 4096;

    TagSource() = default;
    ~TagSource();
    TagSource(const TagSource&) = delete;
    TagSource& operator=(const TagSource&) = delete;

    // Opens a regular, non-empty file and reads its head. False (with the reason) otherwise.
    bool open(const std::string& path, std::string& error);

    // Takes a file that the caller opened and keeps open while the source is in use, with the
    // bytes of its head the caller already read (possibly fewer than the head, or none; they
    // must stay valid as long as the source). The same checks and results as open().
    bool start(const OpenedFile& file, std::string_view head_read, std::string& error);

    // Length of the data: min(size, 4 MiB), plus 128 when the file is longer than 4 MiB.
    uint64_t size() const { return length_; }

    // Bytes [offset, offset + count) of the data, cut at its end. A view into the head stays
    // valid; any other view lasts until the next call. Empty after a read error (see failed).
    std::string_view bytes(uint64_t offset, size_t count);

    // The last 128 bytes of the data, or an empty view when the data is shorter.
    std::string_view tail() { return length_ >= kTagTailBytes ? bytes(length_ - kTagTailBytes, kTagTailBytes) : ""; }

    // True once a read failed or came up short; `reason` says why.
    bool failed() const { return !reason_.empty(); }
    const std::string& reason() const { return reason_; }

private:
    bool read_at(uint64_t file_offset, char* out, size_t count);
    uint64_t file_offset(uint64_t offset) const;

    bool fail(std::string reason, std::string& error);

    int fd_ = -1;
    int owned_fd_ = -1;  // closed with the source
    uint64_t file_size_ = 0;
    uint64_t prefix_ = 0;  // bytes of the data that come from the start of the file
    uint64_t length_ = 0;
    const char* head_ = nullptr;
    size_t head_size_ = 0;
    char own_head_[kHeadBytes];  // the head when this source reads it itself
    std::string scratch_;
    std::string reason_;
};

// The format readers. Each fills only fields that are still empty.
void read_mp3_tags(TagSource& source, SongTags& tags);
void read_flac_tags(TagSource& source, SongTags& tags);
void read_ogg_tags(TagSource& source, SongTags& tags);
void read_wav_tags(TagSource& source, SongTags& tags);

// Helpers shared by the readers.
bool tags_complete(const SongTags& tags);
// Applies one "KEY=value" Vorbis comment (TITLE, ARTIST, ALBUM; key in any case).
void apply_vorbis_comment(std::string_view comment, SongTags& tags);
uint32_t synchsafe32(std::string_view four_bytes);  // 4 bytes of 7 bits each, most significant first

}  // namespace app
