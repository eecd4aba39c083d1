// MP3 tags: the ID3v2 tag at the start (versions 2.2, 2.3, 2.4), then ID3v1 in the last 128 bytes.
#include <algorithm>

#include "songs/ascii_fold.h"
#include "songs/tag_source.h"
#include "songs/tags.h"

namespace app {

namespace {

uint32_t big_endian(std::string_view b, size_t n) {
    uint32_t v = 0;
    // The caller must supply at least `n` bytes. For example, 00 00 01 00 gives 256.
    for (size_t i = 0; i < n; ++i) v = (v << 8) | uint8_t(b[i]);
    return v;
}

// The field a text frame fills, or none.
std::string* field_for(std::string_view id, SongTags& tags) {
    if (id == "TIT2" || id == "TT2") return &tags.title;
    if (id == "TPE1" || id == "TP1") return &tags.artist;
    if (id == "TALB" || id == "TAL") return &tags.album;
    return nullptr;
}

// A text frame's body: an encoding byte, then the text.
std::string fold_text_frame(std::string_view body) {
    if (body.empty()) return {};
    TextEncoding encoding = TextEncoding::utf8;
    switch (uint8_t(body[0])) {
    case 0: encoding = TextEncoding::latin1; break;
    case 1: encoding = TextEncoding::utf16_bom; break;
    case 2: encoding = TextEncoding::utf16_be; break;
    default: break;
    }
    return fold_to_ascii(body.substr(1), encoding);
}

void read_id3v2(TagSource& source, SongTags& tags) {
    std::string_view header = source.bytes(0, 10);
    if (header.size() < 10 || header.substr(0, 3) != "ID3") return;
    const int version = uint8_t(header[3]);
    if (version < 2 || version > 4) return;
    const uint8_t flags = uint8_t(header[5]);
    // The header's size excludes its own 10 bytes. The end is capped at the source size, so an
    // oversized tag bounds nothing past the file.
    const uint64_t tag_end = std::min<uint64_t>(uint64_t(synchsafe32(header.substr(6, 4))) + 10, source.size());

    uint64_t pos = 10;
    if ((flags & 0x40) && version >= 3) {
        std::string_view ext = source.bytes(10, 4);
        if (ext.size() < 4) return;
        // In version 2.3 the extended header's size leaves out its own 4 bytes, hence the + 4.
        pos = (version == 3 ? uint64_t(big_endian(ext, 4)) + 4 : synchsafe32(ext)) + 10;
    }
    // Version 2.2 frames carry a 3-byte id and a 3-byte size; later versions carry 4 and 4.
    const size_t header_size = version == 2 ? 6 : 10;
    const size_t id_size = version == 2 ? 3 : 4;
    while (pos + header_size <= tag_end && !tags_complete(tags)) {
        std::string_view frame = source.bytes(pos, header_size);
        // A zero byte where an id should be starts padding, which ends the frames.
        if (frame.size() < header_size || frame[0] == '\0') return;
        const std::string id(frame.substr(0, id_size));
        const uint64_t size = version == 2   ? big_endian(frame.substr(3), 3)
                              : version == 3 ? big_endian(frame.substr(4), 4)
                                             : synchsafe32(frame.substr(4, 4));
        // A zero-size frame or one that runs past the tag stops reading, and the fields already
        // found are kept.
        if (size == 0 || pos + header_size + size > tag_end) return;
        std::string* field = field_for(id, tags);
        // The first frame for each field wins; later ones are skipped.
        if (field && field->empty()) *field = fold_text_frame(source.bytes(pos + header_size, size_t(size)));
        pos += header_size + size;
    }
}

// ID3v1: "TAG" and 30-byte title, artist and album fields.
void read_id3v1(TagSource& source, SongTags& tags) {
    std::string_view tail = source.tail();
    if (tail.size() < kTagTailBytes || tail.substr(0, 3) != "TAG") return;
    std::string* fields[] = {&tags.title, &tags.artist, &tags.album};
    for (size_t i = 0; i < 3; ++i) {
        // The fields sit at offsets 3, 33 and 63. Only the fields ID3v2 left empty are filled.
        if (fields[i]->empty()) *fields[i] = fold_to_ascii(tail.substr(3 + 30 * i, 30), TextEncoding::latin1);
    }
}

}  // namespace

void read_mp3_tags(TagSource& source, SongTags& tags) {
    read_id3v2(source, tags);
    if (!tags_complete(tags)) read_id3v1(source, tags);
}

}  // namespace app
