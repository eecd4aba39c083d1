// WAV tags: the INAM, IART and IPRD entries of every LIST chunk of type INFO.
#include <algorithm>

#include "songs/ascii_fold.h"
#include "songs/tag_source.h"
#include "songs/tags.h"

namespace app {

namespace {

uint64_t little_endian32(std::string_view b) {
    return uint64_t(uint8_t(b[0])) | uint64_t(uint8_t(b[1])) << 8 | uint64_t(uint8_t(b[2])) << 16 |
           uint64_t(uint8_t(b[3])) << 24;
}

// Chunks are an 8-byte header (id, little-endian size) and a body padded to an even length.
uint64_t next_chunk(uint64_t pos, uint64_t size) { return pos + 8 + size + (size & 1); }

std::string* field_for(std::string_view id, SongTags& tags) {
    if (id == "INAM") return &tags.title;
    if (id == "IART") return &tags.artist;
    if (id == "IPRD") return &tags.album;
    return nullptr;
}

// The sub-chunks of one INFO list in [pos, end); a sub-chunk that claims more than the list
// holds is cut at the list's end.
void read_info_list(TagSource& source, uint64_t pos, uint64_t end, SongTags& tags) {
    while (pos + 8 <= end && !tags_complete(tags)) {
        std::string_view header = source.bytes(pos, 8);
        if (header.size() < 8) return;
        const uint64_t size = little_endian32(header.substr(4));
        std::string* field = field_for(header.substr(0, 4), tags);
        if (field && field->empty()) {
            const uint64_t body_end = std::min(pos + 8 + size, end);
            *field = fold_to_ascii(source.bytes(pos + 8, size_t(body_end - pos - 8)), TextEncoding::utf8);
        }
        pos = next_chunk(pos, size);
    }
}

}  // namespace

void read_wav_tags(TagSource& source, SongTags& tags) {
    std::string_view riff = source.bytes(0, 12);
    if (riff.size() < 12 || riff.substr(0, 4) != "RIFF" || riff.substr(8, 4) != "WAVE") return;
    uint64_t pos = 12;
    while (pos + 8 <= source.size() && !tags_complete(tags)) {
        std::string_view header = source.bytes(pos, 8);
        if (header.size() < 8) return;
        const uint64_t size = little_endian32(header.substr(4));
        if (header.substr(0, 4) == "LIST" && size >= 4 && source.bytes(pos + 8, 4) == "INFO") {
            read_info_list(source, pos + 12, std::min(pos + 8 + size, source.size()), tags);
        }
        pos = next_chunk(pos, size);
    }
}

}  // namespace app
