// FLAC and Ogg Vorbis tags: the TITLE, ARTIST and ALBUM Vorbis comments.
// libFLAC reads FLAC's comment block, handed only the bytes up to its end. Ogg Vorbis comments
// are read here from the header packets: a Vorbis decoder would build its whole setup (codebooks,
// windows) only to hand back the comments, several times the cost of the rest of a scan.
#include <FLAC/stream_decoder.h>

#include <strings.h>
#include <algorithm>
#include <cstring>
#include <vector>

#include "songs/ascii_fold.h"
#include "songs/tag_source.h"
#include "songs/tags.h"

namespace app {

namespace {

//--------------------------------------------------------------------------------------------------
// [SECTION] FLAC
//--------------------------------------------------------------------------------------------------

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

FLAC__StreamDecoderWriteStatus flac_write(const FLAC__StreamDecoder*, const FLAC__Frame*, const FLAC__int32* const[],
                                          void*) {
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

//--------------------------------------------------------------------------------------------------
// [SECTION] Ogg Vorbis
//--------------------------------------------------------------------------------------------------

uint32_t little_endian32(std::string_view b, size_t at) {
    return uint32_t(uint8_t(b[at])) | uint32_t(uint8_t(b[at + 1])) << 8 | uint32_t(uint8_t(b[at + 2])) << 16 |
           uint32_t(uint8_t(b[at + 3])) << 24;
}

// The three Vorbis header packets at the start of an Ogg stream, as far as tags need them: the
// identification and comment headers whole, the setup header's first bytes (its type).
struct OggHeaders {
    static constexpr size_t kSetupStart = 7;
    std::string packets[3];
};

// Gathers the headers page by page; false when the pages end or break before the setup header
// shows its type.
bool read_ogg_headers(TagSource& source, OggHeaders& headers) {
    uint64_t pos = 0;
    size_t packet = 0;
    std::string& setup = headers.packets[2];
    while (setup.size() < OggHeaders::kSetupStart) {
        std::string_view page = source.bytes(pos, 27);
        if (page.size() < 27 || page.substr(0, 4) != "OggS") return false;
        const size_t segments = uint8_t(page[26]);
        const std::string lacing(source.bytes(pos + 27, segments));
        if (lacing.size() < segments) return false;
        uint64_t body = pos + 27 + segments;
        for (char c : lacing) {
            const size_t length = uint8_t(c);
            const size_t wanted = packet < 2 ? length : std::min(length, OggHeaders::kSetupStart - setup.size());
            std::string_view part = source.bytes(body, wanted);
            if (part.size() < wanted) return false;
            headers.packets[packet].append(part);
            body += length;
            if (length < 255 && ++packet == 3) break;
            if (setup.size() >= OggHeaders::kSetupStart) break;
        }
        if (packet == 3 && setup.size() < OggHeaders::kSetupStart) return false;
        pos = body;
    }
    return true;
}

// The checks a Vorbis decoder makes on the identification header before it goes on.
bool identification_header_valid(std::string_view p) {
    if (p.size() != 30 || p[0] != 1 || p.substr(1, 6) != "vorbis") return false;
    const int small_block = uint8_t(p[28]) & 15, large_block = uint8_t(p[28]) >> 4;
    return little_endian32(p, 7) == 0 && p[11] != 0 && little_endian32(p, 12) != 0 && small_block >= 6 &&
           large_block <= 13 && small_block <= large_block && (p[29] & 1);
}

// The comments of a comment header: vendor, count, then length-prefixed "KEY=value" texts and a
// framing bit. Empty when any length runs past the header.
std::vector<std::string_view> header_comments(std::string_view p) {
    if (p.size() < 7 || p[0] != 3 || p.substr(1, 6) != "vorbis") return {};
    size_t pos = 7;
    auto take = [&](std::string_view& text) {
        if (p.size() - pos < 4) return false;
        const uint32_t length = little_endian32(p, pos);
        pos += 4;
        if (length > p.size() - pos) return false;
        text = p.substr(pos, length);
        pos += length;
        return true;
    };
    std::string_view vendor;
    if (!take(vendor) || p.size() - pos < 4) return {};
    const uint32_t count = little_endian32(p, pos);
    pos += 4;
    if (count > (p.size() - pos) / 4) return {};
    std::vector<std::string_view> comments(count);
    for (std::string_view& comment : comments) {
        if (!take(comment)) return {};
    }
    if (pos < p.size() && !(p[pos] & 1)) return {};  // framing bit
    return comments;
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
    OggHeaders headers;
    if (!read_ogg_headers(source, headers) || !identification_header_valid(headers.packets[0]) ||
        headers.packets[2].substr(0, 7) != "\x05vorbis") {
        return;
    }
    for (std::string_view comment : header_comments(headers.packets[1])) apply_vorbis_comment(comment, tags);
}

}  // namespace app
