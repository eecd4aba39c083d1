/*
 * Checks the Beatbox file of a profile and the Songs page built on it: how lines become an id, hex
 * flags and a title, how entries sort by place, which flags are written back, how entries move and
 * switch, the limits of 35 entries on and 27 songs used, which files count as profiles, which
 * files are refused when read, and how the page saves. Each test builds its input inline or in a
 * TempDir, calls the app functions, and compares whole values. The page tests follow the page's
 * own order: relist, select, edit, save. A save writes the table of the selected profile that was
 * loaded last.
 */
#include "songs/playlists.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "songs/songs_page_state.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using app::Beatbox;
using app::BeatboxEntry;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// The exact first line that beatbox_text writes for profile "Ann". Several tests compare the whole
// written text, so any change to the header wording has to be copied here.
const std::string kAnnHeader =
    "# The Beatbox of profile Ann, changed on the launcher's Songs page: the next load of the profile follows it.\n";

// Keeps the entry order, so one vector compare checks the result of a sort or a move.
std::vector<std::string> ids_of(const Beatbox& beatbox) {
    std::vector<std::string> ids;
    for (const BeatboxEntry& e : beatbox.entries) ids.push_back(e.id);
    return ids;
}

// The title equals the id, so a written line reads "id FLAGS id", as the searches in the 71-entry
// test expect.
BeatboxEntry entry(const std::string& id, uint8_t flags) { return {id, flags, id}; }

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] Reading and writing the file
//--------------------------------------------------------------------------------------------------

TEST(Beatbox, LinesAreScannedAsIdFlagsAndTitle) {
    // `kept` says whether the line gives exactly one entry; id, flags and title are checked only
    // when it does.
    struct Case {
        const char* line;
        bool kept;
        const char* id;
        int flags;
        const char* title;
    };
    // id31 is the longest id accepted. Alone it gives no entry because its flags are missing. A
    // 32-character id is refused even with flags and a title.
    const std::string id31(31, 'a'), id32_line = std::string(32, 'a') + " 07 t";
    // The title is the rest of the line after the flags, with the blanks before it dropped and the
    // blanks after it kept ("two  blanks "). When that rest is empty or only blanks, the title is
    // the id. Flags are scanned as hex and only the low byte is kept, so 1ff gives 0xFF. Lines
    // that start with "#" or "launcher" give no entry, and neither does "launcherish".
    const Case cases[] = {
        {"u0a1b2c3d 07 Song - Artist", true, "u0a1b2c3d", 0x07, "Song - Artist"},
        {"u0a1b2c3d 07", true, "u0a1b2c3d", 0x07, "u0a1b2c3d"},      // no title: the id
        {"u0a1b2c3d 07    ", true, "u0a1b2c3d", 0x07, "u0a1b2c3d"},  // only blanks after the flags
        {"  track_12\t1f  two  blanks ", true, "track_12", 0x1F, "two  blanks "},
        {"x 0x0b t", true, "x", 0x0B, "t"},  // "%x" takes a 0x prefix
        {"x 1ff t", true, "x", 0xFF, "t"},   // a byte: the low eight bits
        {"x zz title", false, "", 0, ""},    // flags that are not hex
        {"lonely", false, "", 0, ""},
        {" \t\r", false, "", 0, ""},
        {id31.c_str(), false, "", 0, ""},       // an id alone is not enough
        {id32_line.c_str(), false, "", 0, ""},  // an id of 32 is no id
        {"launcher 1", false, "", 0, ""},
        {"launcherish 03 x", false, "", 0, ""},
        {"#u1 03 commented", false, "", 0, ""},
    };
    // Each case is parsed as a whole file of one line with no newline, so a last line without a
    // newline must still be read.
    for (const Case& c : cases) {
        const Beatbox b = app::parse_beatbox(c.line);
        ASSERT_EQ(b.entries.size(), c.kept ? 1u : 0u) << c.line;
        if (!c.kept) continue;
        EXPECT_EQ(b.entries[0].id, c.id) << c.line;
        EXPECT_EQ(b.entries[0].flags, c.flags) << c.line;
        EXPECT_EQ(b.entries[0].title, c.title) << c.line;
    }
    // With flags, a title and a newline, the 31-character id is kept whole.
    const Beatbox b31 = app::parse_beatbox(id31 + " 03 t\n");
    ASSERT_EQ(b31.entries.size(), 1u);
    EXPECT_EQ(b31.entries[0].id, id31);
}

TEST(Beatbox, RetailLineIsTheLastOneKeptWholeAndNulEndsALine) {
    using namespace std::string_literals;
    // The s suffix makes a std::string that holds the NUL; a plain literal would end at \0. Of the
    // two retail lines the last one wins, kept as it is with its double blank. On the u1 line
    // everything after the NUL is dropped, so the title is "A".
    const Beatbox b = app::parse_beatbox("retail first\nretail  2 9 x y\nu1 03 A\0garbage\nu2 01\n"s);
    EXPECT_EQ(b.retail_line, "retail  2 9 x y");
    ASSERT_EQ(ids_of(b), (std::vector<std::string>{"u1", "u2"}));
    EXPECT_EQ(b.entries[0].title, "A");
}

// The expected places are the flags shifted right by two: 0x06 gives 1, 0x0A gives 2, 0xFD gives
// 63. 0x01 and 0x03 both give 0 and keep their file order ("first" before "also-first"). 0x00 has
// neither the on bit nor the placed bit, so it gets 999, and the two "off" rows keep their order
// at the end.
TEST(Beatbox, EntriesAreSortedStablyByPlaceUnplacedLast) {
    // 00 is neither on nor placed (999), 06 is place 1, 03 place 0, 01 place 0, 0A place 2.
    const Beatbox b = app::parse_beatbox("off 00\nsecond 06\nfirst 03\nalso-first 01\nthird 0A\noff2 00\n");
    EXPECT_EQ(ids_of(b), (std::vector<std::string>{"first", "also-first", "second", "third", "off", "off2"}));
    EXPECT_EQ(app::beatbox_sort_place(0x00), 999);
    EXPECT_EQ(app::beatbox_sort_place(0xFD), 63);
}

// The expected values are on (0x01) | placed (0x02) | position << 2, with the position capped at
// 62. (true, 1) gives 4|2|1 = 0x07. (true, 62) gives 0xF8|3 = 0xFB. A position of 70 is written as
// 62, so (false, 70) gives 0xF8|2 = 0xFA.
TEST(Beatbox, WrittenFlagsAreOnPlacedAndPositionCappedAt62) {
    EXPECT_EQ(app::beatbox_written_flags(false, 0), 0x02);
    EXPECT_EQ(app::beatbox_written_flags(true, 1), 0x07);
    EXPECT_EQ(app::beatbox_written_flags(true, 62), 0xFB);
    EXPECT_EQ(app::beatbox_written_flags(true, 70), 0xFB);
    EXPECT_EQ(app::beatbox_written_flags(false, 70), 0xFA);

    Beatbox b;
    // The entries are pushed without sorting, so each row's index is its position. s69 is off at
    // index 69, capped to 62, and is written as FA; s70 is on and is written as FB.
    for (int i = 0; i < 71; ++i) b.entries.push_back(entry("s" + std::to_string(i), i == 70 ? 0x01 : 0x00));
    const std::string text = app::beatbox_text("Ann", b);
    EXPECT_NE(text.find("\ns70 FB s70\n"), std::string::npos);
    EXPECT_NE(text.find("\ns69 FA s69\n"), std::string::npos);
}

TEST(Beatbox, MovingTheThirdUpRewritesPlacesAndKeepsTheRetailLineAfterTheHeader) {
    // The game's comment line is replaced by the header. The retail line is kept right after the
    // header, and "launcher 0" is written back as "launcher 1". After the move, c at index 1 is on
    // and gets 0x07. b at index 2 is placed but off and gets 0x08|0x02 = 0x0A.
    Beatbox b = app::parse_beatbox(
        "# written by the game\nretail 4 17 2\nlauncher 0\n"
        "a 03 Alpha\nb 06 Beta\nc 0B Gamma - Someone\n");
    ASSERT_EQ(ids_of(b), (std::vector<std::string>{"a", "b", "c"}));
    // The arguments are the index and the step; the result is true when two entries were swapped.
    ASSERT_TRUE(app::beatbox_move(b.entries, 2, -1));
    EXPECT_EQ(app::beatbox_text("Ann", b), kAnnHeader +
                                               "retail 4 17 2\n"
                                               "launcher 1\n"
                                               "a 03 Alpha\n"
                                               "c 07 Gamma - Someone\n"
                                               "b 0A Beta\n");
}

TEST(Beatbox, MovesStopAtTheEnds) {
    std::vector<BeatboxEntry> e = {entry("a", 3), entry("b", 3)};
    // A step past either end returns false, and so does an index past the size; the vector stays
    // unchanged.
    EXPECT_FALSE(app::beatbox_move(e, 0, -1));
    EXPECT_FALSE(app::beatbox_move(e, 1, +1));
    EXPECT_FALSE(app::beatbox_move(e, 5, -1));
    EXPECT_TRUE(app::beatbox_move(e, 0, +1));
    EXPECT_EQ(e[0].id, "b");
}

TEST(Beatbox, RoundTripKeepsUnknownIdsTitlesAndTheRetailLineByteForByte) {
    // The file is already in the written form: the header, the retail line, "launcher 1", and
    // flags that match each row (0x0B is on and placed at position 2). So parsing and writing must
    // give the same bytes. This includes the non-UTF-8 bytes in the retail line, the id that only
    // the game knows, and a title equal to its id.
    const std::string file = kAnnHeader +
                             "retail 2 0 1 \xE9t\xE9\n"
                             "launcher 1\n"
                             "BB_SONG_07 03 The game's own song\n"
                             "u1a2b3c4d 06 Mine - Me\n"
                             "u00000001 0B u00000001\n";
    const Beatbox b = app::parse_beatbox(file);
    ASSERT_EQ(b.entries.size(), 3u);
    EXPECT_EQ(app::beatbox_text("Ann", b), file);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The Beatbox table
//--------------------------------------------------------------------------------------------------

TEST(Beatbox, ThirtyFiveOnLockTheEntriesThatAreOff) {
    std::vector<BeatboxEntry> e;
    // 35 entries are on (0x03) and the last one is off, so the table is full.
    for (int i = 0; i < 36; ++i) e.push_back(entry("s" + std::to_string(i), i < 35 ? 0x03 : 0x00));
    ASSERT_EQ(app::beatbox_on_count(e), 35u);
    EXPECT_TRUE(app::beatbox_full(35));
    EXPECT_TRUE(app::beatbox_switch_locked(e[35], 35));
    EXPECT_FALSE(app::beatbox_switch_locked(e[0], 35));  // an entry that is on can go off

    // Switching off clears the on bit and keeps the placed bit: 0x03 becomes 0x02. With 34 entries
    // on, the entry that was off is no longer locked.
    app::beatbox_switch(e[0], false);
    EXPECT_EQ(e[0].flags, 0x02);
    const size_t on = app::beatbox_on_count(e);
    EXPECT_EQ(on, 34u);
    EXPECT_FALSE(app::beatbox_switch_locked(e[35], on));
    app::beatbox_switch(e[35], true);
    EXPECT_EQ(e[35].flags, 0x03);  // switching also gives the entry a place
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The songs table
//--------------------------------------------------------------------------------------------------

TEST(SongChoices, TheTwentyEighthSongOnAndLaterHaveNoRoom) {
    std::vector<app::SongEntry> songs(34);
    // 34 rows, with rows 3, 11, 19 and 27 off, leave 30 on. Rows 0 to 30 hold the first 27 on, so
    // rows 31, 32 and 33 are the 28th to 30th and have no room.
    for (size_t i = 0; i < songs.size(); ++i) songs[i].on = i % 8 != 3;  // 4 off (3, 11, 19, 27): 30 on
    ASSERT_EQ(app::songs_on_count(songs), 30u);
    EXPECT_EQ(app::songs_summary(songs.size(), 30), "34 file(s) found, 30 chosen for the game (the first 27 are used)");
    const std::vector<bool> no_room = app::songs_without_room(songs);
    std::vector<size_t> rows;
    for (size_t i = 0; i < no_room.size(); ++i)
        if (no_room[i]) rows.push_back(i);
    EXPECT_EQ(rows, (std::vector<size_t>{31, 32, 33}));  // the 28th, 29th and 30th on

    // The note about the first 27 appears only when more than 27 songs are chosen: 27 gives the
    // short text, 28 gives the long one.
    EXPECT_EQ(app::songs_summary(27, 27), "27 file(s) found, 27 chosen for the game");
    EXPECT_EQ(app::songs_summary(40, 28), "40 file(s) found, 28 chosen for the game (the first 27 are used)");
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Profiles and files
//--------------------------------------------------------------------------------------------------

TEST(BeatboxFiles, ProfilesAreTheTxtFilesOtherThanTheLibrarySorted) {
    TempDir dir;
    // Only names ending in lower-case ".txt" count, and library.txt is left out. "zed.TXT",
    // "notes.md" and "ann.txt.part" are ignored.
    for (const char* name : {"library.txt", "bob.txt", "Ann.txt", "notes.md", "ann.txt.part", "zed.TXT"})
        write_file(dir / name, "x");
    EXPECT_EQ(app::list_profiles(dir.path()), (std::vector<std::string>{"Ann", "bob"}));
    // A missing folder, or a song-state path that is a plain file, gives an empty list instead of
    // a failure.
    EXPECT_TRUE(app::list_profiles(dir / "missing").empty());
    EXPECT_TRUE(app::list_profiles(dir / "bob.txt").empty());  // a song-state that is a file
}

TEST(BeatboxFiles, OnlyRegularFilesAreReadNeverThroughALinkOrAFifo) {
    TempDir dir;
    write_file(dir / "real.txt", "u1 03 One\n");
    // The link points at a valid file but is still refused. The FIFO made by mkfifo, the folder
    // named like a file and the missing name are refused too.
    fs::create_symlink(dir / "real.txt", dir / "link.txt");
    ASSERT_EQ(mkfifo((dir / "fifo.txt").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.txt");

    Beatbox b;
    EXPECT_TRUE(app::read_beatbox_file(dir / "real.txt", b));
    EXPECT_EQ(b.entries.size(), 1u);
    for (const char* name : {"link.txt", "fifo.txt", "folder.txt", "missing.txt"}) {
        EXPECT_FALSE(app::read_beatbox_file(dir / name, b)) << name;
        // A refused read also empties b, which still held the entry from real.txt.
        EXPECT_TRUE(b.entries.empty()) << name;
    }
}

TEST(BeatboxFiles, LargeLongAndBinaryFilesGiveWhatCanBeRead) {
    TempDir dir;
    // 50 MB: 800,000 entries of 64 bytes each after one line of 100,000 characters.
    std::string big = std::string(100000, 'x') + "\n";
    // 13 characters of id and flags, 50 of title and a newline make 64 bytes. The loop stops at
    // the first size of at least 50 MiB, so after the 100,001-byte first line (which gives no
    // entry) the count is exact: (size - 100001) / 64.
    const std::string line = "u0123abcd 03 " + std::string(50, 't') + "\n";
    while (big.size() < 50u << 20) big += line;
    write_file(dir / "big.txt", big);
    Beatbox b;
    ASSERT_TRUE(app::read_beatbox_file(dir / "big.txt", b));
    EXPECT_EQ(b.entries.size(), (big.size() - 100001) / line.size());

    std::string binary;
    // 4096 bytes from (i * 131 + 7) & 0xFF, which can include NULs and newlines. The check is only
    // that the well-formed line after them is read and comes last.
    for (int i = 0; i < 4096; ++i) binary += char((i * 131 + 7) & 0xFF);
    write_file(dir / "binary.txt", binary + "\nu2 01 after\n");
    ASSERT_TRUE(app::read_beatbox_file(dir / "binary.txt", b));
    ASSERT_FALSE(b.entries.empty());
    EXPECT_EQ(b.entries.back().title, "after");

    // Larger than any Beatbox: not read at all, so the table stays empty and nothing is saved over it.
    write_file(dir / "huge.txt", "");
    // resize_file makes a file of zero bytes one past the limit. It must be refused by its size
    // alone, and the failed read leaves b empty.
    fs::resize_file(dir / "huge.txt", app::kBeatboxFileMax + 1);
    EXPECT_FALSE(app::read_beatbox_file(dir / "huge.txt", b));
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The page's steps
//--------------------------------------------------------------------------------------------------

TEST(SongsPage, ProfilesAreListedSelectedAndSavedThroughTheNotes) {
    TempDir data;
    const fs::path state_dir = data / "song-state";
    write_file(state_dir / "Bo.txt", "retail 9\nb1 01 One\nb2 03 Two\n");
    write_file(state_dir / "Al.txt", "a1 03 Solo\n");
    app::SongsPageState page;
    // Relisting resets a selection out of range to 0 and loads the table of that first profile,
    // "Al".
    page.selected = 7;  // out of range: back to the first
    app::relist_profiles_if_marked(page, data.path());
    EXPECT_EQ(page.profiles, (std::vector<std::string>{"Al", "Bo"}));
    EXPECT_EQ(page.selected, 0);
    EXPECT_EQ(ids_of(page.beatbox), std::vector<std::string>{"a1"});

    // Bo's rows are b1 (0x01) and b2 (0x03), both at place 0, so they keep their file order. Once
    // b2 is switched off, the save writes b1 as 0x03 (on, position 0) and b2 as 0x06 (placed,
    // position 1). The retail line is kept and "launcher 1" is added. Al.txt is left untouched.
    app::select_profile(page, 1, data.path());
    ASSERT_EQ(ids_of(page.beatbox), (std::vector<std::string>{"b1", "b2"}));
    app::beatbox_switch(page.beatbox.entries[1], false);
    ASSERT_TRUE(app::save_selected_beatbox(page, data.path()));
    EXPECT_EQ(page.beatbox_note, "Saved. The game uses it the next time this profile loads.");
    EXPECT_EQ(read_file(state_dir / "Bo.txt"),
              "# The Beatbox of profile Bo, changed on the launcher's Songs page: the next load of the profile "
              "follows it.\nretail 9\nlauncher 1\nb1 03 One\nb2 06 Two\n");
    EXPECT_EQ(read_file(state_dir / "Al.txt"), "a1 03 Solo\n");
}

// A failed save must change nothing but the note: the file keeps its old text and the edited flags
// stay in memory.
TEST(SongsPage, AFailedSaveOnlyChangesTheNote) {
    TempDir data;
    const fs::path file = data / "song-state/Al.txt";
    write_file(file, "a1 03 Solo\n");
    app::SongsPageState page;
    app::relist_profiles_if_marked(page, data.path());
    ASSERT_EQ(page.beatbox.entries.size(), 1u);
    // A folder in the way of the file the save writes first: the write fails even for root, who
    // can write into folders without write permission.
    write_file(data / "song-state/Al.txt.part/inside", "x");
    app::beatbox_switch(page.beatbox.entries[0], false);
    EXPECT_FALSE(app::save_selected_beatbox(page, data.path()));
    EXPECT_EQ(page.beatbox_note, "Could not save the Beatbox.");
    EXPECT_EQ(read_file(file), "a1 03 Solo\n");
    EXPECT_EQ(page.beatbox.entries[0].flags, 0x02);  // the choice stays for the next try

    // A song-state that is a file: no profiles, and library.txt cannot be saved.
    TempDir other;
    // With song-state a plain file there are no profiles, and both saves fail without writing over
    // that file.
    write_file(other / "song-state", "not a folder");
    app::SongsPageState page2;
    app::relist_profiles_if_marked(page2, other.path());
    EXPECT_TRUE(page2.profiles.empty());
    EXPECT_FALSE(app::save_selected_beatbox(page2, other.path()));
    EXPECT_FALSE(app::save_song_choices(page2, other.path()));
    EXPECT_EQ(page2.songs_note, "Could not save the song choices.");
    EXPECT_EQ(read_file(other / "song-state"), "not a folder");
}

TEST(SongsPage, ScriptIdsNameTheirRow) {
    const std::vector<std::string> ids = {"u1", "u12", "a.b"};
    // Returns a view into `ids`, so the lambda must not outlive the vector.
    auto id_of = [&](size_t i) -> std::string_view { return ids[i]; };
    // The id must match a whole row id right after one of the prefixes, with nothing after it or a
    // "." and more. So "u12" names row 1, not row 0. "u123" matches no row, and a prefix that is
    // not at the start ("songs.beatbox.") names nothing. The id "a.b", which has a dot in it, is
    // still found whole.
    const std::pair<const char*, int> cases[] = {
        {"songs.on.u12", 1},
        {"songs.on.u1", 0},
        {"songs.mode.u1.interactive", 0},
        {"songs.mode.u12.straight", 1},
        {"songs.on.u123", -1},
        {"songs.beatbox.on.u1", -1},
        {"songs.on.a.b", 2},
        {"songs.on.", -1},
        {"", -1},
    };
    for (auto [script_id, row] : cases)
        EXPECT_EQ(app::row_named_by(script_id, {"songs.on.", "songs.mode."}, ids.size(), id_of), row) << script_id;
}
