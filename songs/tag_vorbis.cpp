// FLAC and Ogg Vorbis tags: the TITLE, ARTIST and ALBUM Vorbis comments.
// libFLAC and stb_vorbis read the comments; they are handed only the bytes up to the end of the
// headers that hold them, so no audio is read or decoded.
#include <FLAC/stream_decoder.h>
#include <stb/stb_vorbis.h>

#include <algorithm>
#include <cstring>
#include <strings.h>

#include "songs/ascii_fold.h"
#include "songs/tag_source.h"
#include "songs/tags.h"

namespace app {

namespace {

// [SECTION] FLAC

// The end of the FLAC Vorbis comment block within the data, or 0 when the data holds none.
// The stream may begin with an ID3v2 tag, which is skipped.
uint64_t flac_comment_block_end(TagSource& source) {
    uint64_t pos = 0;
    std::string_view id3 = source.bytes(0, 10);
    if (id3.size() == 10 && id3.substr(0, 3) == "ID3") {
        pos = 10 + uint64_t(synchsafe32(id3.substr(6, 4))) + ((uint8_t(id3[5]) & 0x10) ? 10 : 0);
    }
    if (source.bytes(pos, 4) != "fLaC") return 0;
    pos += 4;
    for (;;) {
        std::string_view block = source.bytes(pos, 4);
        if (block.size() < 4) return 0;
        const bool last = uint8_t(block[0]) & 0x80;
        const int type = uint8_t(block[0]) & 0x7F;
        const uint64_t end = pos + 4 + (uint64_t(uint8_t(block[1])) << 16 | uint8_t(block[2]) << 8 | uint8_t(block[3]));
        if (type == FLAC__METADATA_TYPE_VORBIS_COMMENT) return end <= source.size() ? end : 0;
        if (last) return 0;
        pos = end;
    }
}

struct FlacFeed {
    std::string_view data;
    size_t pos = 0;
    SongTags* tags = nullptr;
};

FLAC__StreamDecoderReadStatus flac_read(const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client) {
    auto* feed = static_cast<FlacFeed*>(client);
    const size_t n = std::min(*bytes, feed->data.size() - feed->pos);
    *bytes = n;
    if (n == 0) return FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM;
    std::memcpy(buffer, feed->data.data() + feed->pos, n);
    feed->pos += n;
    return FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
}

FLAC__bool flac_eof(const FLAC__StreamDecoder*, void* client) {
    auto* feed = static_cast<FlacFeed*>(client);
    return feed->pos >= feed->data.size();
}

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[], void*) {
    return FLAC__STREAM_DECODER_WRITE_STATUS_ABORT;  // audio is never wanted
}

void flac_metadata(const FLAC__StreamDecoder*, const FLAC__StreamMetadata* metadata, void* client) {
    if (metadata->type != FLAC__METADATA_TYPE_VORBIS_COMMENT) return;
    auto* feed = static_cast<FlacFeed*>(client);
    const FLAC__StreamMetadata_VorbisComment& vc = metadata->data.vorbis_comment;
    for (FLAC__uint32 i = 0; i < vc.num_comments; ++i) {
        const FLAC__StreamMetadata_VorbisComment_Entry& e = vc.comments[i];
        if (e.entry) apply_vorbis_comment({reinterpret_cast<const char*>(e.entry), e.length}, *feed->tags);
    }
}

void flac_error(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {}

// [SECTION] Ogg Vorbis

// What the first Ogg pages show: where the page that ends the third packet (the setup header)
// ends, and the whole second packet (the comment header).
struct OggHeaders {
    uint64_t end = 0;  // 0 when the third packet does not end within the data
    std::string comments;
    bool comments_complete = false;
};

OggHeaders walk_ogg_headers(TagSource& source) {
    OggHeaders headers;
    uint64_t pos = 0;
    int packet = 0;  // index of the packet the next segment belongs to
    while (packet < 3) {
        std::string_view page = source.bytes(pos, 27);
        if (page.size() < 27 || page.substr(0, 4) != "OggS") return headers;
        const size_t segments = uint8_t(page[26]);
        std::string_view lacing_view = source.bytes(pos + 27, segments);
        if (lacing_view.size() < segments) return headers;
        const std::string lacing(lacing_view);
        uint64_t body = pos + 27 + segments;
        for (char c : lacing) {
            const size_t length = uint8_t(c);
            if (packet == 1) {
                std::string_view part = source.bytes(body, length);
                if (part.size() < length) return headers;
                headers.comments.append(part);
            }
            body += length;
            if (length < 255 && ++packet == 2) headers.comments_complete = true;
        }
        pos = body;
        if (pos > source.size()) return headers;
    }
    headers.end = pos;
    return headers;
}

// True when every length in the comment header stays inside it. The Vorbis reader trusts those
// lengths when it sizes its allocations, so a header that lies is not handed to it.
bool comment_header_sound(std::string_view p) {
    if (p.size() < 7 || uint8_t(p[0]) != 3 || p.substr(1, 6) != "vorbis") return false;
    size_t pos = 7;
    auto take_length = [&](uint64_t& value) {
        if (p.size() - pos < 4) return false;
        value = uint64_t(uint8_t(p[pos])) | uint64_t(uint8_t(p[pos + 1])) << 8 |
                uint64_t(uint8_t(p[pos + 2])) << 16 | uint64_t(uint8_t(p[pos + 3])) << 24;
        pos += 4;
        return true;
    };
    uint64_t vendor = 0, count = 0;
    if (!take_length(vendor) || vendor > p.size() - pos) return false;
    pos += size_t(vendor);
    if (!take_length(count) || count > (p.size() - pos) / 4) return false;
    for (uint64_t i = 0; i < count; ++i) {
        uint64_t length = 0;
        if (!take_length(length) || length > p.size() - pos) return false;
        pos += size_t(length);
    }
    return true;
}

}  // namespace

void apply_vorbis_comment(std::string_view comment, SongTags& tags) {
    struct Key {
        std::string_view prefix;
        std::string SongTags::*field;
    };
    static constexpr Key keys[] = {
        {"TITLE=", &SongTags::title}, {"ARTIST=", &SongTags::artist}, {"ALBUM=", &SongTags::album}};
    for (const Key& key : keys) {
        std::string& field = tags.*key.field;
        if (field.empty() && comment.size() >= key.prefix.size() &&
            ::strncasecmp(comment.data(), key.prefix.data(), key.prefix.size()) == 0) {
            field = fold_to_ascii(comment.substr(key.prefix.size()), TextEncoding::utf8);
        }
    }
}

void read_flac_tags(TagSource& source, SongTags& tags) {
    const uint64_t end = flac_comment_block_end(source);
    if (end == 0) return;
    FlacFeed feed{source.bytes(0, size_t(end)), 0, &tags};
    if (source.failed()) return;
    FLAC__StreamDecoder* decoder = FLAC__stream_decoder_new();
    if (!decoder) return;
    FLAC__stream_decoder_set_md5_checking(decoder, false);
    FLAC__stream_decoder_set_metadata_respond(decoder, FLAC__METADATA_TYPE_VORBIS_COMMENT);
    if (FLAC__stream_decoder_init_stream(decoder, flac_read, nullptr, nullptr, nullptr, flac_eof, flac_write,
                                         flac_metadata, flac_error, &feed) == FLAC__STREAM_DECODER_INIT_STATUS_OK) {
        FLAC__stream_decoder_process_until_end_of_metadata(decoder);
    }
    FLAC__stream_decoder_delete(decoder);
}

void read_ogg_tags(TagSource& source, SongTags& tags) {
    const OggHeaders headers = walk_ogg_headers(source);
    if (!headers.comments_complete || !comment_header_sound(headers.comments)) return;
    // The reader needs the pages up to the setup header; when they do not show where that ends,
    // it gets all the data, as it would in any case.
    std::string_view data = source.bytes(0, size_t(headers.end != 0 ? headers.end : source.size()));
    if (data.empty()) return;
    int error = 0;
    stb_vorbis* vorbis = stb_vorbis_open_memory(reinterpret_cast<const unsigned char*>(data.data()),
                                                int(data.size()), &error, nullptr);
    if (!vorbis) return;
    stb_vorbis_comment comments = stb_vorbis_get_comment(vorbis);
    for (int i = 0; i < comments.comment_list_length; ++i) {
        if (comments.comment_list[i]) apply_vorbis_comment(comments.comment_list[i], tags);
    }
    stb_vorbis_close(vorbis);
}

}  // namespace app
