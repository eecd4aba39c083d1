/*
 * Checks read_song_tags and fill_tags_from_path on real MP3, FLAC, Ogg and WAV files. Some are
 * tagged by mutagen and the audio tools, some carry ID3 tags built by hand, and some are copies
 * edited byte by byte into one kind of damage. Every case compares title, artist and album with
 * what is expected after folding to ASCII and cutting to length. When a field is not found, it
 * comes from the path: the file name for title and artist, the folder for the album. Each file
 * sits in its own folder, so that folder decides the fallback album.
 */
#include "songs/tags.h"

#include <gtest/gtest.h>

#include "song_files.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using app::SongTags;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using namespace song_files;

namespace {

// Writes ID3v2 text frames with mutagen. Arguments: path, version (3 or 4), encoding (0-3),
// title, artist, album; an empty text writes no frame. An optional seventh argument is the size
// of a cover picture to add after the text frames.
constexpr char kTagMp3[] = R"(
import sys
from mutagen.id3 import ID3, TIT2, TPE1, TALB, APIC
path, version, enc, title, artist, album = sys.argv[1:7]
t = ID3()
for frame, text in ((TIT2, title), (TPE1, artist), (TALB, album)):
    if text:
        t.add(frame(encoding=int(enc), text=text))
if len(sys.argv) > 7:
    t.add(APIC(encoding=0, mime='image/png', type=3, desc='', data=b'\x89' * int(sys.argv[7])))
t.save(path, v2_version=int(version), v1=0)
)";

// EXPECT, not ASSERT, so a failed read still returns whatever was filled in, and the test goes on
// to compare fields.
SongTags tags_of(const fs::path& path) {
    SongTags tags;
    std::string error;
    EXPECT_TRUE(app::read_song_tags(path.string(), tags, error)) << path << ": " << error;
    return tags;
}

void expect_tags(const fs::path& path, const std::string& title, const std::string& artist, const std::string& album) {
    SongTags t = tags_of(path);
    EXPECT_EQ(t.title, title) << path;
    EXPECT_EQ(t.artist, artist) << path;
    EXPECT_EQ(t.album, album) << path;
}

// Puts a hand-built tag in front of the untagged MP3 frames, so the audio after the tag is real.
fs::path mp3_with_tag(const fs::path& path, const std::string& tag) {
    write_file(path, tag + read_file(base_audio().mp3));
    return path;
}

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] MP3
//--------------------------------------------------------------------------------------------------

TEST(SongTags, Mp3TextFramesInEveryEncodingFoldToAscii) {
    TempDir dir;
    struct Case {
        const char* file;
        const char* version;
        const char* encoding;
        std::string title, artist, album;
        std::string want_title, want_artist, want_album;
    };
    // The title is 60 characters long, and the expected title is its first 47, so the cut to 47 is
    // really exercised.
    const std::string sixty = "Sixty characters of title, well beyond what the game shows!!";
    ASSERT_EQ(sixty.size(), 60u);
    // The expected text drops accents, turns curly quotes into straight ones, an em dash into "-",
    // the ellipsis into "." and each CJK character into "?". In the last case the title is only
    // blanks and control bytes, which counts as empty. So title and artist come from the file name
    // split at " - ", and the album from folder "x".
    const Case cases[] = {
        {"utf16.mp3", "3", "1", "\u00C9T\u00C9 \u00C0 L\u2019OMBRE", "\u00C9MILE", "\u00D6L \u00C7A", "ETE A L'OMBRE",
         "EMILE", "OL CA"},
        {"utf16be.mp3", "4", "2", "Caf\u00E9 \u201Cnoir\u201D", "Zo\u00EB", "\u2026and more", "Cafe \"noir\"", "Zoe",
         ".and more"},
        {"utf8.mp3", "4", "3", "Na\u00EFve \u2014 d\u00E9j\u00E0 vu", "Bj\u00F6rk", "\u65E5\u672C", "Naive - deja vu",
         "Bjork", "??"},
        {"latin1.mp3", "3", "0", "Se\u00F1or", "Fran\u00E7ois", "\u00C5se", "Senor", "Francois", "Ase"},
        {"long.mp3", "3", "1", sixty, "A", "B", sixty.substr(0, 47), "A", "B"},
        {"Fallback Artist - Fallback Title.mp3", "3", "3", " \t\x01\x02  ", "", "", "Fallback Title", "Fallback Artist",
         "x"},
    };
    for (const Case& c : cases) {
        // Each case is copied into folder "x", and with the audio under the tag untouched only the
        // tag differs between cases.
        fs::path path = copy_file_to(base_audio().mp3, dir / "x" / c.file);
        run_mutagen(kTagMp3, {path, c.version, c.encoding, c.title, c.artist, c.album});
        expect_tags(path, c.want_title, c.want_artist, c.want_album);
    }
}

TEST(SongTags, Id3v1FillsWhatId3v2LeavesEmpty) {
    TempDir dir;
    fs::path path = copy_file_to(base_audio().mp3, dir / "songs" / "file.mp3");
    // The ID3v2 tag holds only a title, so the ID3v1 tag appended by id3v2 -1 supplies the artist
    // and the album. The Latin-1 byte 0xE9 folds to "e", which gives "V1 Artest".
    run_mutagen(kTagMp3, {path, "3", "1", "V2 Title", "", ""});
    run_or_fail({"/usr/bin/id3v2", "-1", "-t", "V1 Title", "-a", "V1 Art\xE9st", "-A", "V1 Album", path});
    expect_tags(path, "V2 Title", "V1 Artest", "V1 Album");

    // Beyond 4 MiB the last 128 bytes are still read: a long stream of real frames, tagged by
    // id3v2 alone.
    fs::path big = dir / "songs" / "big.mp3";
    // Whole copies of the MP3 are joined until the stream passes 4.5 MB, with no ID3v2 tag. The
    // ID3v1 tag written at the end therefore lies past the first 4 MiB, as the ASSERT confirms.
    std::string frames = read_file(base_audio().mp3), stream;
    while (stream.size() < 4500000) stream += frames;
    write_file(big, stream);
    run_or_fail({"/usr/bin/id3v2", "-1", "-t", "Tail Title", "-a", "Tail Artist", "-A", "Tail Album", big});
    ASSERT_GT(fs::file_size(big), 4194304u + 128);
    expect_tags(big, "Tail Title", "Tail Artist", "Tail Album");
}

TEST(SongTags, TagLargerThanTheReadLimitStillGivesItsFirstFrames) {
    TempDir dir;
    // A cover picture of 5 MB after the text frames: the tag runs past the 4 MiB read.
    fs::path path = copy_file_to(base_audio().mp3, dir / "covers" / "cover.mp3");
    // The 5,000,000-byte picture comes after the text frames, so title and artist still fit in
    // what is read. There is no album frame, so the album comes from the folder "covers".
    run_mutagen(kTagMp3, {path, "4", "3", "Covered", "Painter", "", "5000000"});
    expect_tags(path, "Covered", "Painter", "covers");
}

TEST(SongTags, HandBuiltId3VersionsAndExtendedHeaders) {
    TempDir dir;
    // The leading zero byte is the frame's encoding byte, 0 for Latin-1.
    auto text = [](const std::string& s) { return std::string(1, '\0') + s; };
    struct Case {
        const char* what;
        std::string tag;
        std::string want_title, want_artist, want_album;
    };
    const std::string v23_frames = id3_frame(3, "TIT2", text("T3")) + id3_frame(3, "TPE1", text("A3"));
    // The 201-byte TIT2 body is larger than 127, so a plain size would differ from a synchsafe
    // one. The title is cut to 47 'b's.
    const std::string v24_frames = id3_frame(4, "TIT2", text(std::string(200, 'b'))) + id3_frame(4, "TALB", text("L4"));
    // The version 3 extended header's size, 6, does not count its own four bytes and is followed
    // by six zero bytes. The version 4 size counts itself: four synchsafe bytes, a flag-byte count
    // of 1 and one flag byte make 6. A missing artist becomes "Unknown Artist" and a missing album
    // the folder "in". A version 5 tag is skipped entirely, so the title is the file name "f6".
    const Case cases[] = {
        {"version 2 three-letter frames",
         id3_tag(2, 0,
                 id3_frame(2, "TT2", text("T2")) + id3_frame(2, "TP1", text("A2")) + id3_frame(2, "TAL", text("L2"))),
         "T2", "A2", "L2"},
        {"version 3 extended header (size without itself)",
         id3_tag(3, 0x40, std::string{0, 0, 0, 6} + std::string(6, '\0') + v23_frames), "T3", "A3", "in"},
        {"version 4 extended header (synchsafe size with itself)",
         id3_tag(4, 0x40, synchsafe(6) + std::string{1, 0} + v24_frames), std::string(47, 'b'), "Unknown Artist", "L4"},
        {"version 4 frame size above 127 is synchsafe", id3_tag(4, 0, v24_frames), std::string(47, 'b'),
         "Unknown Artist", "L4"},
        {"only the first frame of a kind counts",
         id3_tag(3, 0, id3_frame(3, "TIT2", text("First")) + id3_frame(3, "TIT2", text("Second"))), "First",
         "Unknown Artist", "in"},
        {"a blank frame leaves the field to the next one",
         id3_tag(3, 0, id3_frame(3, "TIT2", text("  ")) + id3_frame(3, "TIT2", text("Second"))), "Second",
         "Unknown Artist", "in"},
        {"version 5 is not read", id3_tag(5, 0, v23_frames), "f6", "Unknown Artist", "in"},
    };
    // Numbers the files so each case has its own name; the version 5 case is the seventh, which
    // makes its fallback title "f6".
    int n = 0;
    for (const Case& c : cases) {
        fs::path path = mp3_with_tag(dir / "in" / ("f" + std::to_string(n++) + ".mp3"), c.tag);
        SongTags t = tags_of(path);
        EXPECT_EQ(t.title, c.want_title) << c.what;
        EXPECT_EQ(t.artist, c.want_artist) << c.what;
        EXPECT_EQ(t.album, c.want_album) << c.what;
    }
}

//--------------------------------------------------------------------------------------------------
// [SECTION] FLAC, Ogg Vorbis, WAV
//--------------------------------------------------------------------------------------------------

TEST(SongTags, VorbisCommentsAndWavInfoChunks) {
    TempDir dir;
    const BaseAudio& base = base_audio();
    fs::path flac = dir / "Some Album" / "a.flac";
    fs::create_directories(flac.parent_path());
    // "title" and "ARTIST" are both read whatever the case of their keys. The comment whose value
    // contains "TITLE=" must not become the title. With no album tag, the album is the folder
    // "Some Album".
    run_or_fail({"/usr/bin/flac", "--silent", "-f", "-T", "title=Fl\u00E2ne", "-T", "ARTIST=Someone", "-T",
                 "Comment=TITLE=not this", base.wav, "-o", flac});
    expect_tags(flac, "Flane", "Someone", "Some Album");

    fs::path ogg = dir / "songs" / "b.ogg";
    fs::create_directories(ogg.parent_path());
    run_or_fail({"/usr/bin/oggenc", "--quiet", "-t", "Ogg \u201CTitle\u201D", "-a", "Ogg Artist", "-l", "Ogg Album",
                 base.wav, "-o", ogg});
    expect_tags(ogg, "Ogg \"Title\"", "Ogg Artist", "Ogg Album");

    fs::path wav = dir / "songs" / "c.wav";
    run_or_fail({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", base.wav, "-metadata", "title=W\u00E4v Title",
                 "-metadata", "artist=Wav Artist", "-metadata", "album=Wav Album", "-c", "copy", wav});
    expect_tags(wav, "Wav Title", "Wav Artist", "Wav Album");

    // A LIST chunk after the audio, as many taggers write it, is found too.
    std::string plain = read_file(base.wav), tagged = read_file(wav);
    size_t list = tagged.find("LIST");
    ASSERT_NE(list, std::string::npos);
    // The LIST size is little-endian, and only its low two bytes are read, which is enough for
    // this small chunk. The 8 adds the chunk's id and size fields.
    std::string list_chunk = tagged.substr(list, 8 + (uint8_t(tagged[list + 4]) | uint8_t(tagged[list + 5]) << 8));
    // The same INFO chunk placed after the data chunk of the untagged WAV must still be found.
    write_file(dir / "songs" / "d.wav", plain + list_chunk);
    expect_tags(dir / "songs" / "d.wav", "Wav Title", "Wav Artist", "Wav Album");
}

TEST(SongTags, UntaggedFilesTakeTheirNames) {
    TempDir dir;
    const BaseAudio& base = base_audio();
    // Without tags, the title comes from the file name. In "my_song-name", which has no blank,
    // both '_' and '-' become blanks. In "my song-name" the hyphen is kept. A folder named "songs"
    // gives the album "Custom Songs", and an upper-case ".WAV" extension is still read.
    expect_tags(copy_file_to(base.ogg, dir / "songs" / "my_song-name.ogg"), "my song name", "Unknown Artist",
                "Custom Songs");
    expect_tags(copy_file_to(base.ogg, dir / "songs" / "my song-name.ogg"), "my song-name", "Unknown Artist",
                "Custom Songs");
    expect_tags(copy_file_to(base.mp3, dir / "Live" / "The Band - Their Song.mp3"), "Their Song", "The Band", "Live");
    expect_tags(copy_file_to(base.wav, dir / "songs" / "deep" / "x.WAV"), "x", "Unknown Artist", "deep");
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Names from the path
//--------------------------------------------------------------------------------------------------

TEST(SongTags, NamesFromThePath) {
    struct Case {
        const char* path;
        SongTags known;
        SongTags want;
    };
    // Fields already known are kept. The name splits at the first " - ", so "Title - Live" stays
    // whole. With the artist known, the title is the whole name; with the title known, the artist
    // is the part before " - ". Backslashes separate folders too, and an empty folder between two
    // slashes is skipped. A path with no folder gives "Custom Songs". The en dash is not split on,
    // and only later becomes "-" when the text is folded.
    const Case cases[] = {
        {"/d/songs/Artist - Title.mp3", {}, {"Title", "Artist", "Custom Songs"}},
        {"/d/Best Of/Artist - Title - Live.ogg", {}, {"Title - Live", "Artist", "Best Of"}},
        {"/d/x/A - B.mp3", {"", "Known", ""}, {"A - B", "Known", "x"}},
        {"/d/x/A - B.mp3", {"Kept", "", "Tagged"}, {"Kept", "A", "Tagged"}},
        {"/d/x/Lonely - .mp3", {}, {"Lonely", "Lonely", "x"}},
        {"/d/x/ - Nobody.mp3", {}, {"Nobody", "Unknown Artist", "x"}},
        {"/d/x/under_score here-too.flac", {}, {"under score here-too", "Unknown Artist", "x"}},
        {"/d/x/name.with.dots.flac", {}, {"name.with.dots", "Unknown Artist", "x"}},
        {"C:\\Music\\Band - Song.mp3", {}, {"Song", "Band", "Music"}},
        {"/music//loose.mp3", {}, {"loose", "Unknown Artist", "music"}},
        {"loose.mp3", {}, {"loose", "Unknown Artist", "Custom Songs"}},
        {"/d/\xC3\x89t\xC3\xA9/\xC3\x89t\xC3\xA9 \xE2\x80\x93 x.ogg", {}, {"Ete - x", "Unknown Artist", "Ete"}},
        {"/d/x/.mp3", {}, {"", "Unknown Artist", "x"}},
    };
    for (const Case& c : cases) {
        SongTags t = c.known;
        app::fill_tags_from_path(c.path, t);
        EXPECT_EQ(t.title, c.want.title) << c.path;
        EXPECT_EQ(t.artist, c.want.artist) << c.path;
        EXPECT_EQ(t.album, c.want.album) << c.path;
    }
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Malformed and unreadable files
//--------------------------------------------------------------------------------------------------

namespace {

// Little-endian 32-bit write and read at a byte offset, the byte order of FLAC comment lengths,
// Vorbis comments and RIFF sizes.
void put_le32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (8 * i));
}

uint32_t le32_at(const std::string& bytes, size_t at) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(bytes[at + i]);
    return v;
}

// Offset of the header of the first FLAC metadata block of `type`.
size_t flac_block(const std::string& bytes, int type) {
    size_t pos = 4;
    while ((uint8_t(bytes[pos]) & 0x7F) != type) {
        pos += 4 + (uint8_t(bytes[pos + 1]) << 16 | uint8_t(bytes[pos + 2]) << 8 | uint8_t(bytes[pos + 3]));
    }
    return pos;
}

}  // namespace

TEST(SongTags, MalformedFilesFallBackWithoutReadingOutOfBounds) {
    TempDir dir;
    const BaseAudio& base = base_audio();
    auto text = [](const std::string& s) { return std::string(1, '\0') + s; };
    const std::string good_frames = id3_frame(3, "TIT2", text("Good")) + id3_frame(3, "TPE1", text("Band"));

    // Real files, each edited into one kind of damage. The file name "Name" stands for what the
    // path gives when the tags are lost.
    struct Case {
        const char* what;
        const char* ext;
        std::string bytes;
        std::string want_title, want_artist;
    };
    std::vector<Case> cases;
    {
        std::string tag = id3_tag(3, 0, good_frames);
        std::string lying = tag;
        // 0x0FFFFFFF is the largest synchsafe size. The frames inside still parse, so a tag size
        // that is too large alone does not lose them.
        lying.replace(6, 4, synchsafe(0x0FFFFFFF));
        cases.push_back({"ID3 size beyond the file", "mp3", lying + read_file(base.mp3), "Good", "Band"});
        // 22 bytes are the tag header, the TIT2 header and 2 of its 5 body bytes; 7 bytes are part
        // of the header alone.
        cases.push_back({"ID3 tag cut inside a frame", "mp3", tag.substr(0, 22), "Name", "Unknown Artist"});
        cases.push_back({"ID3 header alone", "mp3", tag.substr(0, 7), "Name", "Unknown Artist"});
        std::string past = tag;
        // Offset 14 is the top byte of TIT2's big-endian size, so the size becomes 0x7F000005.
        past[10 + 4] = char(0x7F);  // TIT2's size: far past the tag
        cases.push_back({"frame running past the tag", "mp3", past + read_file(base.mp3), "Name", "Unknown Artist"});
        std::string ext = id3_tag(3, 0x40, std::string{0x7F, 0, 0, 0} + good_frames);
        cases.push_back({"extended header past the tag", "mp3", ext + read_file(base.mp3), "Name", "Unknown Artist"});
        // After the encoding byte 1 come the little-endian BOM FF FE, then "A" as 41 00, then one
        // odd byte. Only "A" is expected.
        std::string odd = id3_tag(3, 0,
                                  id3_frame(3, "TIT2",
                                            std::string("\x01\xFF\xFE"
                                                        "A\0B",
                                                        6)));
        cases.push_back({"odd-length UTF-16", "mp3", odd + read_file(base.mp3), "A", "Unknown Artist"});
        // 3D D8 is the little-endian unit D83D, a high surrogate with no low one after it,
        // expected as "?".
        std::string lone = id3_tag(3, 0,
                                   id3_frame(3, "TIT2",
                                             std::string("\x01\xFF\xFE"
                                                         "A\0\x3D\xD8",
                                                         7)));
        cases.push_back({"lone high surrogate", "mp3", lone + read_file(base.mp3), "A?", "Unknown Artist"});
        cases.push_back({"frame with only its encoding byte", "mp3",
                         id3_tag(4, 0, id3_frame(4, "TIT2", std::string(1, '\x01'))) + read_file(base.mp3), "Name",
                         "Unknown Artist"});
    }
    {
        fs::path tagged = dir / "tagged.flac";
        run_or_fail(
            {"/usr/bin/flac", "--silent", "-f", "-T", "TITLE=Good", "-T", "ARTIST=Band", base.wav, "-o", tagged});
        const std::string flac = read_file(tagged);
        // Type 4 is the Vorbis comment block. Setting its 24-bit length to FFFFFF makes it longer
        // than the file.
        const size_t block = flac_block(flac, 4);
        std::string lying_block = flac;
        lying_block.replace(block + 1, 3, "\xFF\xFF\xFF");
        cases.push_back({"FLAC comment block longer than the file", "flac", lying_block, "Name", "Unknown Artist"});
        std::string lying_entry = flac;
        // Past the 4-byte block header come the vendor length, the vendor string and the 4-byte
        // comment count. The sum is the length field of the first comment.
        const size_t first_entry = block + 4 + 4 + le32_at(flac, block + 4) + 4;
        put_le32(lying_entry, first_entry, 0x7FFFFFF0);
        cases.push_back({"FLAC comment longer than its block", "flac", lying_entry, "Name", "Unknown Artist"});
        // block + 12 keeps the block header, the vendor length and only the first bytes after it,
        // so the file ends inside the comments.
        cases.push_back({"FLAC cut inside the comments", "flac", flac.substr(0, block + 12), "Name", "Unknown Artist"});
        cases.push_back({"FLAC marker only", "flac", "fLaC", "Name", "Unknown Artist"});
    }
    {
        fs::path tagged = dir / "tagged.ogg";
        run_or_fail({"/usr/bin/oggenc", "--quiet", "-t", "Good", "-a", "Band", base.wav, "-o", tagged});
        const std::string ogg = read_file(tagged);
        const size_t comments = ogg.find("\x03vorbis");
        ASSERT_NE(comments, std::string::npos);
        // After the packet type and "vorbis" (7 bytes) come the vendor length, the vendor string,
        // then the comment count.
        const size_t count_at = comments + 7 + 4 + le32_at(ogg, comments + 7);
        std::string huge_count = ogg;
        put_le32(huge_count, count_at, 0x20000001);  // 8 times this wraps to 8 in 32 bits
        cases.push_back({"Ogg comment count that overflows", "ogg", huge_count, "Name", "Unknown Artist"});
        std::string long_comment = ogg;
        put_le32(long_comment, count_at + 4, 0xFFFFFFFF);
        cases.push_back({"Ogg comment longer than its packet", "ogg", long_comment, "Name", "Unknown Artist"});
        std::string no_capture = ogg;
        // The search starts at 4 so that it finds the second page's "OggS", not the first.
        no_capture.replace(ogg.find("OggS", 4), 4, "Xggs");
        cases.push_back({"Ogg second page without its capture pattern", "ogg", no_capture, "Name", "Unknown Artist"});
        std::string setup = ogg;
        const size_t books = ogg.find("\x05vorbis");
        ASSERT_NE(books, std::string::npos);
        // Overwrites up to 400 bytes after the setup header's marker. Only the marker byte 5 is
        // expected to matter, so the tags still read.
        for (size_t i = books + 7; i < books + 400 && i < setup.size(); ++i) setup[i] = char(0xA5 ^ i);
        // The setup header is not decoded: only its type must be right.
        cases.push_back({"Ogg codebooks of garbage", "ogg", setup, "Good", "Band"});
        std::string no_setup = ogg;
        no_setup[books] = 0x07;
        cases.push_back({"Ogg third packet not a setup header", "ogg", no_setup, "Name", "Unknown Artist"});
        std::string bad_ident = ogg;
        bad_ident[ogg.find("\x01vorbis") + 28] = char(0x8B);  // block sizes the wrong way round
        cases.push_back({"Ogg identification header invalid", "ogg", bad_ident, "Name", "Unknown Artist"});
        cases.push_back({"Ogg cut after the first page", "ogg", ogg.substr(0, 80), "Name", "Unknown Artist"});
    }
    {
        // In the untagged WAV the data chunk starts at 36, so its size field is at 40.
        const std::string wav = read_file(base.wav);  // RIFF, fmt, then data at 36
        fs::path tagged = dir / "tagged.wav";
        run_or_fail({"/usr/bin/ffmpeg", "-v", "error", "-y", "-i", base.wav, "-metadata", "title=Good", "-metadata",
                     "artist=Band", "-c", "copy", tagged});
        const std::string info = read_file(tagged);
        const size_t list = info.find("LIST");
        const std::string list_chunk = info.substr(list, 8 + le32_at(info, list + 4));
        std::string huge_data = wav + list_chunk;
        // A 4 GB data size puts the appended LIST chunk out of reach, so the tags are lost.
        put_le32(huge_data, 40, 0xFFFFFFFF);
        cases.push_back({"WAV data chunk of 4 GB before the tags", "wav", huge_data, "Name", "Unknown Artist"});
        std::string huge_list = info;
        put_le32(huge_list, list + 4, 0xFFFFFFFE);
        // A LIST size larger than the file still lets its entries be read.
        cases.push_back({"WAV LIST chunk of 4 GB", "wav", huge_list, "Good", "Band"});
        std::string huge_entry = info;
        // Past "LIST", its size and "INFO", the first entry's id sits at list + 12 and its size at
        // list + 16.
        put_le32(huge_entry, list + 16, 0xFFFFFFFF);  // the first INFO entry, the artist
        cases.push_back({"WAV INFO entry of 4 GB is cut at its list", "wav", huge_entry, "Name", "Band"});
        cases.push_back({"WAV cut inside the header", "wav", wav.substr(0, 10), "Name", "Unknown Artist"});
    }

    for (const Case& c : cases) {
        // Each case gets a folder named by its description and the file "Name", so a lost title
        // falls back to "Name".
        fs::path path = dir / c.what / (std::string("Name.") + c.ext);
        write_file(path, c.bytes);
        SongTags t = tags_of(path);
        EXPECT_EQ(t.title, c.want_title) << c.what;
        EXPECT_EQ(t.artist, c.want_artist) << c.what;
    }
}

// An empty file, a folder with an audio extension and a missing file all fail. They clear the
// stale fields, set the title to "(cannot read)" and leave an error text.
TEST(SongTags, UnreadableFilesAreTitledCannotRead) {
    TempDir dir;
    write_file(dir / "empty.mp3", "");
    fs::create_directories(dir / "folder.flac");
    for (const fs::path& path : {dir / "empty.mp3", dir / "folder.flac", dir / "missing.ogg"}) {
        SongTags t{"stale", "stale", "stale"};
        std::string error;
        EXPECT_FALSE(app::read_song_tags(path.string(), t, error)) << path;
        EXPECT_EQ(t.title, "(cannot read)") << path;
        EXPECT_EQ(t.artist, "");
        EXPECT_EQ(t.album, "");
        EXPECT_FALSE(error.empty()) << path;
    }
}
