/*
 * Tests the song library: how paths become ids, which files count as music, which folders are
 * searched, the capped folder walk, reading and writing library.txt, a whole scan, and a rescan
 * driven by the songs/folders setting. entry_for builds entries whose ids match what a scan would
 * give. listing_order reads the system's own directory order, so the test can predict which files
 * a capped walk keeps. Tests that touch settings first install a fresh catalogue, so values left
 * by earlier tests do not leak in.
 */
#include "songs/library.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <algorithm>

#include "settings/catalogue.h"
#include "settings/store.h"
#include "song_files.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using app::SongEntry;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Only path and id are set, and apply_library_file matches rows by that id.
SongEntry entry_for(const std::string& path) {
    SongEntry e;
    e.path = path;
    e.id = app::song_id(path);
    return e;
}

// The music files of one folder in the order the system lists them.
std::vector<std::string> listing_order(const fs::path& folder) {
    // Skipping names that begin with '.' also drops "." and "..". Every other name is kept, so
    // callers must only put music files in the folder. If the folder cannot be opened, the result
    // is empty.
    std::vector<std::string> names;
    DIR* dir = opendir(folder.c_str());
    while (const dirent* e = dir ? readdir(dir) : nullptr) {
        if (e->d_name[0] != '.') names.push_back(folder.string() + "/" + e->d_name);
    }
    if (dir) closedir(dir);
    return names;
}

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] Ids, music files, roots
//--------------------------------------------------------------------------------------------------

TEST(SongLibrary, IdsAreFnv1aOfThePathIgnoringCaseAndSlashKind) {
    // Letter case and slash direction are folded before hashing, so the three spellings of the
    // song path share one id.
    const std::pair<const char*, const char*> cases[] = {
        {"", "u811c9dc5"},
        {"a", "ue40c292c"},
        {"foobar", "ubf9cf968"},
        {"FooBar", "ubf9cf968"},
        {"/data/songs/song.mp3", "u72b4cd35"},
        {"/Data/Songs/SONG.MP3", "u72b4cd35"},
        {"\\data\\songs\\song.mp3", "u72b4cd35"},
    };
    for (auto [path, id] : cases) EXPECT_EQ(app::song_id(path), id) << path;
    // Only ASCII letters fold: other bytes are hashed as they are.
    EXPECT_NE(app::song_id("/s/\xC3\xA9.mp3"), app::song_id("/s/\xC3\x89.mp3"));
}

TEST(SongLibrary, MusicFilesByTheirExtension) {
    // Only the extension of the last path part counts. A dot in a folder name does not count, and
    // a backslash also separates parts. A name that is only ".wav" counts, while a bare trailing
    // dot or ".wave" does not.
    const std::pair<const char*, bool> cases[] = {
        {"/a/b.mp3", true},  {"/a/b.FLAC", true},     {"b.Ogg", true},     {"/a/b.wav", true},
        {"/a/b.mp4", false}, {"/a/b.mp3.txt", false}, {"/a.mp3/b", false}, {"/a.mp3\\b", false},
        {"/a/mp3", false},   {"/a/b.", false},        {"/a/.wav", true},   {"/a/b.wave", false},
    };
    for (auto [path, music] : cases) EXPECT_EQ(app::is_music_file(path), music) << path;
}

TEST(SongLibrary, RootsAreTheSongsFolderThenTheSettingItems) {
    using Roots = std::vector<std::string>;
    // With an empty setting, the result is just the songs folder under the data directory, which
    // always comes first.
    EXPECT_EQ(app::song_roots("/d", ""), Roots{"/d/songs"});
    // Items are split on ';', and only their leading spaces are removed: "/m 2 " keeps its
    // trailing space. Items that are empty or all spaces are skipped.
    EXPECT_EQ(app::song_roots("/d", "/m1;  /m 2 ; ;;   ;/m3;"), (Roots{"/d/songs", "/m1", "/m 2 ", "/m3"}));
    EXPECT_EQ(app::song_roots("/d", "\t/tab"), (Roots{"/d/songs", "\t/tab"}));  // only spaces are skipped
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The walk
//--------------------------------------------------------------------------------------------------

TEST(SongLibrary, WalkSkipsHiddenDeepLongAndLoopingEntries) {
    TempDir dir;
    const fs::path songs = dir / "songs", other = dir / "other";
    // The deep file sits eight folders down and is kept. The one nine folders down below is not,
    // which sets the depth limit between them.
    const std::vector<std::string> kept_names = {"a.mp3", "B.FLAC", "sub/c.ogg", "l1/l2/l3/l4/l5/l6/l7/l8/deep.wav"};
    for (const std::string& name : kept_names) write_file(songs / name, "x");
    // Hidden files and files inside hidden folders are skipped, and so are names without a music
    // extension.
    for (const char* name :
         {"notes.txt", "noext", ".hidden.mp3", ".dir/in-hidden.mp3", "l1/l2/l3/l4/l5/l6/l7/l8/l9/too-deep.mp3"}) {
        write_file(songs / name, "x");
    }
    // No path under loop/ or sub/up appears in the expected list, so a link back to a folder
    // already being walked is not followed.
    fs::create_directory_symlink(".", songs / "loop");         // a folder that contains itself
    fs::create_directory_symlink("..", songs / "sub" / "up");  // and one a level down
    fs::create_symlink("missing.mp3", songs / "dead.mp3");     // status cannot be read
    write_file(other / "o.mp3", "x");
    // other/o.mp3 is expected twice, once through this link and once as its own root, so the same
    // file reached by two paths is listed under each path.
    fs::create_directory_symlink(other, songs / "linked");  // followed like a folder

    // Paths of 1023 bytes are kept, 1024 are not.
    fs::path longdir = songs;
    while (longdir.string().size() < 700) longdir /= std::string(200, 'd');
    // Free room for the file name once the long folder and its slash are counted. fits uses room-4
    // characters plus ".mp3", making exactly 1023 bytes; too_long has one more character, making
    // 1024.
    const size_t room = 1023 - longdir.string().size() - 1;
    const std::string fits = longdir.string() + "/" + std::string(room - 4, 'f') + ".mp3";
    const std::string too_long = longdir.string() + "/" + std::string(room - 3, 'g') + ".mp3";
    ASSERT_EQ(fits.size(), 1023u);
    write_file(fits, "x");
    write_file(too_long, "x");

    std::vector<std::string> want;
    for (const std::string& name : kept_names) want.push_back(songs.string() + "/" + name);
    want.push_back(songs.string() + "/linked/o.mp3");
    want.push_back(fits);
    want.push_back(other.string() + "/o.mp3");
    std::sort(want.begin(), want.end());
    // The root that does not exist adds nothing, and the result is sorted.
    EXPECT_EQ(app::find_music_files({songs.string(), other.string(), (dir / "missing").string()}), want);
}

TEST(SongLibrary, KeepsTheFirst1024FilesFoundThenSorts) {
    // Both counts are above the cap, so the same 1024-file cut is checked with two folder sizes.
    for (int count : {1100, 2000}) {
        TempDir dir;
        const fs::path songs = dir / "songs";
        fs::create_directories(songs);
        for (int i = 0; i < count; ++i) write_file(songs / ("s" + std::to_string(i) + ".mp3"), "");
        // The second root is never reached, because the cap is already hit inside the first.
        write_file(dir / "later" / "never.mp3", "");

        // Which 1024 files are kept depends on the system's listing order, so that order is read
        // first, cut to 1024, then sorted to match the walk's output.
        std::vector<std::string> want = listing_order(songs);
        want.resize(1024);
        std::sort(want.begin(), want.end());
        EXPECT_EQ(app::find_music_files({songs.string(), (dir / "later").string()}), want) << count;
    }
}

//--------------------------------------------------------------------------------------------------
// [SECTION] library.txt
//--------------------------------------------------------------------------------------------------

TEST(SongLibrary, LibraryFileSetsChoicesAndIsRewrittenFromTheLibrary) {
    TempDir dir;
    // D.MP3 gets the same id as d.mp3 because ids ignore case, so every line for d also applies to
    // it.
    std::vector<SongEntry> entries = {entry_for("/m/a.mp3"), entry_for("/m/b.mp3"), entry_for("/m/c.mp3"),
                                      entry_for("/m/d.mp3"), entry_for("/m/e.mp3"), entry_for("/m/D.MP3")};
    const std::string& a = entries[0].id;
    const std::string& b = entries[1].id;
    const std::string& c = entries[2].id;
    const std::string& d = entries[3].id;
    const std::string& e = entries[4].id;
    write_file(app::library_file(dir.path()),
               "# id on|off straight|interactive path\n" + a + " off\n" +  // off and straight
                   b + " on interactive /m/b.mp3\n" + c + " off interactive\n" + d +
                   " off straight /m/d.mp3\n" +               // both entries that share the id
                   e + "\n" +                                 // one word: ignored
                   "u00000000 off interactive /gone.mp3\n" +  // no such file: dropped
                   c + " OFF Interactive\n");                 // the words are exact: on, straight
    // Rows are matched by id alone. The path written in a line is not compared, so d's line also
    // sets the entry for /m/D.MP3.
    app::apply_library_file(app::library_file(dir.path()), entries);

    // The last line for c wins: its words match neither "off" nor "interactive", so c ends on and
    // straight. Entry e, whose line was ignored, keeps on and straight.
    const std::pair<bool, bool> want[] = {{false, false}, {true, true},  {true, false},
                                          {false, false}, {true, false}, {false, false}};
    for (size_t i = 0; i < entries.size(); ++i) {
        EXPECT_EQ(entries[i].on, want[i].first) << entries[i].path;
        EXPECT_EQ(entries[i].interactive, want[i].second) << entries[i].path;
    }

    std::string error;
    // Saving writes a header, then one line per entry in vector order, with both words and the
    // path spelled out. The dropped id is gone, and the shared id appears on two lines.
    ASSERT_TRUE(app::save_song_library(dir.path(), entries, error)) << error;
    EXPECT_EQ(read_file(app::library_file(dir.path())),
              "# Your songs: which are in the game and how they play (written by the launcher's Songs page).\n"
              "# id on|off straight|interactive path\n" +
                  a + " off straight /m/a.mp3\n" + b + " on interactive /m/b.mp3\n" + c + " on straight /m/c.mp3\n" +
                  d + " off straight /m/d.mp3\n" + e + " on straight /m/e.mp3\n" + d + " off straight /m/D.MP3\n");
    // The save goes through library.txt.part, and that file must not be left behind.
    EXPECT_FALSE(fs::exists(dir / "song-state" / "library.txt.part"));
}

TEST(SongLibrary, FailedSaveKeepsThePreviousFile) {
    std::vector<SongEntry> entries = {entry_for("/m/a.mp3")};
    {
        TempDir dir;
        // With a plain file where song-state should be, the save fails and reports the system's
        // error text.
        write_file(dir / "song-state", "a file where the folder should be");
        std::string error;
        EXPECT_FALSE(app::save_song_library(dir.path(), entries, error));
        EXPECT_EQ(error, "Not a directory");
    }
    {
        TempDir dir;
        write_file(app::library_file(dir.path()), "old\n");
        // A non-empty folder at the .part path makes the temporary write fail. The old library.txt
        // stays untouched, because it is only reached through that file.
        fs::create_directories(dir / "song-state" / "library.txt.part" / "blocker");
        std::string error;
        EXPECT_FALSE(app::save_song_library(dir.path(), entries, error));
        EXPECT_EQ(read_file(app::library_file(dir.path())), "old\n");
    }
}

//--------------------------------------------------------------------------------------------------
// [SECTION] A whole scan
//--------------------------------------------------------------------------------------------------

TEST(SongLibrary, ScanGivesIdsChoicesAndTagsInPathOrder) {
    TempDir dir;
    const song_files::BaseAudio& base = song_files::base_audio();
    const fs::path data = dir / "data";
    song_files::copy_file_to(base.mp3, data / "songs" / "Band - Tune.mp3");
    // This name differs from the one above only in case, so it shares the id, and the library.txt
    // line written for the upper-case name also sets it off and interactive.
    song_files::copy_file_to(base.mp3, data / "songs" / "band - tune.mp3");
    song_files::copy_file_to(base.ogg, data / "songs" / "Album" / "quiet_one.ogg");
    // An empty file gives "(cannot read)" as its title and empty artist and album.
    write_file(data / "songs" / "broken.wav", "");
    song_files::copy_file_to(base.flac, dir / "more" / "extra.flac");
    const std::string upper = (data / "songs" / "Band - Tune.mp3").string();
    // A line with no path still applies, because matching is by id.
    write_file(app::library_file(data), app::song_id(upper) + " off interactive\n");

    // The leading space in the folders setting is skipped, as song_roots does.
    std::vector<SongEntry> got = app::scan_songs(data, " " + (dir / "more").string());
    ASSERT_EQ(got.size(), 5u);
    const std::string s = (data / "songs").string();
    struct Want {
        std::string path;
        bool on, interactive;
        std::string title, artist, album;
    };
    // Rows are in byte order of the full path: "Album" before "Band", before "band", before
    // "broken", and the data folder before "more". The expected values show the title and artist
    // taken from a "Band - Tune" file name, underscores turned into spaces, and the album taken
    // from the parent folder, except "Custom Songs" for files directly in songs.
    const Want want[] = {
        {s + "/Album/quiet_one.ogg", true, false, "quiet one", "Unknown Artist", "Album"},
        {s + "/Band - Tune.mp3", false, true, "Tune", "Band", "Custom Songs"},
        {s + "/band - tune.mp3", false, true, "tune", "band", "Custom Songs"},  // same id as above
        {s + "/broken.wav", true, false, "(cannot read)", "", ""},
        {(dir / "more" / "extra.flac").string(), true, false, "extra", "Unknown Artist", "more"},
    };
    for (size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].path, want[i].path);
        EXPECT_EQ(got[i].id, app::song_id(want[i].path));
        EXPECT_EQ(got[i].on, want[i].on) << want[i].path;
        EXPECT_EQ(got[i].interactive, want[i].interactive) << want[i].path;
        EXPECT_EQ(got[i].title, want[i].title);
        EXPECT_EQ(got[i].artist, want[i].artist);
        EXPECT_EQ(got[i].album, want[i].album);
    }
    EXPECT_EQ(got[1].id, got[2].id);
}

TEST(SongLibrary, RescanFillsTheLibraryWithTheFoldersSetting) {
    TempDir dir;
    // The table is sized by the catalogue and filled by build_settings_catalogue before it is
    // installed.
    static app::SettingEntry table[app::kSettingsCatalogueSize];
    app::settings_set_log_sink(nullptr);
    app::settings_install(table, app::build_settings_catalogue(table));
    write_file(dir / "data" / "songs" / "one.mp3", "");
    write_file(dir / "a" / "two.ogg", "");
    write_file(dir / "b" / "three.wav", "");
    const std::string folders = (dir / "a").string() + "; " + (dir / "b").string();
    // A return of 1 is required before the rescan can see the new folders.
    ASSERT_EQ(app::settings_set_text("songs", "folders", folders.c_str()), 1);

    // The count covers all three roots. The library is path-sorted, so the file in a comes first
    // and the one in data/songs comes last.
    EXPECT_EQ(app::rescan_song_library(dir / "data"), 3u);
    ASSERT_EQ(app::song_library().size(), 3u);
    EXPECT_EQ(app::song_library()[0].path, (dir / "a" / "two.ogg").string());
    EXPECT_EQ(app::song_library()[2].path, (dir / "data" / "songs" / "one.mp3").string());

    // With the setting cleared, only the songs folder is searched and the library is replaced, not
    // merged, so it drops to one song.
    ASSERT_EQ(app::settings_set_text("songs", "folders", ""), 1);
    EXPECT_EQ(app::rescan_song_library(dir / "data"), 1u);
    EXPECT_EQ(app::song_library().size(), 1u);
}

// A library.txt that exists but cannot be read is never written over: the choices stay in memory
// and the page says why, until the file can be read (its choices come back) or is gone.
TEST(SongLibrary, ALibraryFileThatCouldNotBeReadIsNeverWrittenOver) {
    TempDir dir;
    static app::SettingEntry table[app::kSettingsCatalogueSize];
    app::settings_set_log_sink(nullptr);
    app::settings_install(table, app::build_settings_catalogue(table));
    const fs::path data = dir / "data";
    const fs::path song = data / "songs" / "one.mp3";
    write_file(song, "");
    const fs::path file = app::library_file(data);
    const std::string mine = app::song_id(song.string()) + " off interactive " + song.string() + "\n";
    // The first line is valid, but the long comment line pushes the file past kLibraryFileLimit,
    // so none of it is read.
    const std::string too_large = mine + "# " + std::string(app::kLibraryFileLimit, 'x') + "\n";
    write_file(file, too_large);

    ASSERT_EQ(app::rescan_song_library(data), 1u);
    EXPECT_TRUE(app::song_library()[0].on);  // nothing was read
    app::song_library()[0].interactive = true;
    std::string held_back;
    // The save is refused, the message says why, and the file keeps its bytes.
    EXPECT_FALSE(app::save_song_library_checked(data, held_back));
    EXPECT_EQ(held_back, "library.txt could not be read (larger than 2 MiB); changes are not saved until it can be.");
    EXPECT_EQ(read_file(file), too_large);

    // Once the file is readable again, the checked save reloads its choices, so "off" comes back,
    // and it writes the file unchanged.
    write_file(file, mine);
    EXPECT_TRUE(app::save_song_library_checked(data, held_back));
    EXPECT_EQ(held_back, "");
    EXPECT_FALSE(app::song_library()[0].on);
    EXPECT_EQ(read_file(file), mine);

    // A file that is gone is treated differently from one that cannot be read: after removing it,
    // the save writes a new file from memory, and its defaults show as on and straight.
    write_file(file, too_large);
    app::rescan_song_library(data);
    fs::remove(file);
    EXPECT_TRUE(app::save_song_library_checked(data, held_back));
    EXPECT_NE(read_file(file).find(" on straight "), std::string::npos);
}
