/*
 * Reads the tag data of a music file on demand. open() or start() checks the file through
 * opened_file and holds_tag_data, works out the data length from the file size, and keeps a head
 * of up to kHeadBytes. That head is either the caller's buffer or own_head_. bytes() serves
 * requests inside the head from memory and reads anything else with pread into scratch_, mapping
 * offsets past the prefix onto the file's last kTagTailBytes. A failed read stores reason_, after
 * which failed() is true and bytes() returns empty views.
 */
#include "songs/tag_source.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "songs/tags.h"

namespace app {

// Only a descriptor opened by open() is closed here; a descriptor handed to start() stays the
// caller's to close.
TagSource::~TagSource() {
    if (owned_fd_ >= 0) ::close(owned_fd_);
}

OpenedFile opened_file(int fd, int open_error) {
    OpenedFile file;
    file.fd = fd;
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) {
        // With fd < 0 the open's errno is kept; otherwise the failure came from fstat, so the
        // current errno is used.
        file.error = fd < 0 ? open_error : errno;
    } else {
        file.mode = st.st_mode;
        // A size of 0 makes holds_tag_data false, so empty files are refused.
        file.size = st.st_size > 0 ? uint64_t(st.st_size) : 0;
    }
    return file;
}

bool holds_tag_data(const OpenedFile& file) { return file.error == 0 && S_ISREG(file.mode) && file.size > 0; }

bool TagSource::open(const std::string& path, std::string& error) {
    owned_fd_ = ::open(path.c_str(), kOpenForTags);
    return start(opened_file(owned_fd_, errno), {}, error);
}

bool TagSource::start(const OpenedFile& file, std::string_view head_read, std::string& error) {
    fd_ = file.fd;
    if (file.error != 0) return fail(std::strerror(file.error), error);
    if (!holds_tag_data(file)) {
        return fail(S_ISDIR(file.mode) ? std::strerror(EISDIR) : "not a file with a known, non-zero size", error);
    }
    file_size_ = file.size;
    prefix_ = std::min(file_size_, kTagPrefixBytes);
    // Example: a 5,000,000-byte file gives prefix_ 4,194,304 and length_ 4,194,432; a 1,000-byte
    // file gives 1,000 for both.
    length_ = prefix_ + (file_size_ > kTagPrefixBytes ? kTagTailBytes : 0);
    head_size_ = size_t(std::min<uint64_t>(prefix_, kHeadBytes));
    // The caller's bytes are used in place when they cover the head; any extra bytes beyond
    // head_size_ are ignored.
    if (head_read.size() >= head_size_) {
        head_ = head_read.data();
        return true;
    }
    // A short read: keep what came and read the rest.
    if (!head_read.empty()) std::memcpy(own_head_, head_read.data(), head_read.size());
    head_ = own_head_;
    // Head offsets equal file offsets because the head lies inside the prefix, so the read
    // continues where the caller's bytes stopped.
    if (!read_at(head_read.size(), own_head_ + head_read.size(), head_size_ - head_read.size())) {
        return fail(reason_, error);
    }
    return true;
}

bool TagSource::fail(std::string reason, std::string& error) {
    reason_ = std::move(reason);
    error = reason_;
    return false;
}

bool TagSource::read_at(uint64_t file_offset, char* out, size_t count) {
    while (count > 0) {
        ssize_t n = ::pread(fd_, out, count, off_t(file_offset));
        if (n < 0 && errno == EINTR) continue;
        // A return of 0 means the file ended before count bytes arrived.
        if (n <= 0) {
            reason_ = n < 0 ? std::strerror(errno) : "the file ended early";
            return false;
        }
        out += n;
        count -= size_t(n);
        file_offset += uint64_t(n);
    }
    return true;
}

uint64_t TagSource::file_offset(uint64_t offset) const {
    // Example: with a 5,000,000-byte file, data offset 4,194,310 maps to 5,000,000 - 128 + 6 =
    // 4,999,878.
    return offset < prefix_ ? offset : file_size_ - kTagTailBytes + (offset - prefix_);
}

std::string_view TagSource::bytes(uint64_t offset, size_t count) {
    if (failed() || offset >= length_) return {};
    count = size_t(std::min<uint64_t>(count, length_ - offset));
    if (offset + count <= head_size_) return std::string_view(head_ + offset, count);
    scratch_.resize(count);
    // The stretch may straddle the end of the prefix and the appended tail: read each side.
    uint64_t first = offset < prefix_ ? std::min<uint64_t>(count, prefix_ - offset) : 0;
    if (first > 0 && !read_at(offset, scratch_.data(), size_t(first))) return {};
    if (count > first && !read_at(file_offset(offset + first), scratch_.data() + first, size_t(count - first)))
        return {};
    // The view points into scratch_, so the next call that misses the head overwrites it.
    return scratch_;
}

bool tags_complete(const SongTags& tags) { return !tags.title.empty() && !tags.artist.empty() && !tags.album.empty(); }

uint32_t synchsafe32(std::string_view b) {
    uint32_t v = 0;
    for (size_t i = 0; i < 4 && i < b.size(); ++i) v = (v << 7) | (uint8_t(b[i]) & 0x7Fu);
    return v;
}

}  // namespace app
