/*
 * Exercises the save backup helpers against real folders in a temporary directory: copy_tree makes
 * a copy, trees_match and files_match compare, count_tree counts files, and copy_file_replacing
 * copies one file. Each test first builds a source tree, then checks the copy's contents, link
 * texts, modes and times, or spoils the copy to make a comparison fail. Trees given a last
 * argument name a folder that links may be followed into.
 */
#include "setup/backup.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Saves with the awkward parts: nested folders, an empty file, a file over several compare blocks,
// odd names, links to a file, to a folder, to outside, a looping link, a read-only folder.
void make_saves(const fs::path& root, const fs::path& outside) {
    // 204,810 bytes, ten past 200 KiB, so a reader that works in KiB-multiple blocks ends on a
    // short final piece.
    write_file(root / "profile1/slot.sav", std::string(200 * 1024 + 7, 'a') + "end");
    write_file(root / "profile1/empty.sav", "");
    // The newline and raw high bytes must survive byte for byte; the copy is read back under the
    // same name below.
    write_file(root / "name with\nnewline \xe9\xff.sav", "odd");
    write_file(outside / "secret.txt", "outside");
    // A relative target; the copy must keep this text rather than resolve it.
    fs::create_symlink("profile1/slot.sav", root / "latest.sav");
    fs::create_symlink("profile1", root / "current");
    fs::create_symlink(outside, root / "outside");
    // A link to itself, so anything that followed it would never reach a target.
    fs::create_symlink("loop", root / "loop");
    // Written before the folder is made read-only, since nothing can be created in it afterwards.
    write_file(root / "locked/kept.sav", "kept");
    // Modes and times a fresh copy would not have.
    const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);
    fs::permissions(root / "profile1/slot.sav", fs::perms(0640));
    // The folder's own time is set after its files are written, and the copy must match it too.
    for (const char* item : {"profile1/slot.sav", "profile1/empty.sav", "profile1"})
        fs::last_write_time(root / item, old_time);
    // The copy has to fill this folder first and give it this mode afterwards, or its own writes
    // into it would fail.
    fs::permissions(root / "locked", fs::perms::owner_read | fs::perms::owner_exec);
}

}  // namespace

TEST(Backup, CopiesTreesWithLinksAsLinks) {
    TempDir dir;
    make_saves(dir / "save", dir / "elsewhere");
    std::string error;
    ASSERT_TRUE(app::copy_tree(dir / "save", dir / "copy", error)) << error;
    EXPECT_TRUE(app::trees_match(dir / "save", dir / "copy"));

    for (const char* link : {"latest.sav", "current", "outside", "loop"}) {
        EXPECT_TRUE(fs::is_symlink(dir / "copy" / link)) << link;
        // Link texts are compared unresolved, so a copy that rewrote or absolutised a target fails
        // here.
        EXPECT_EQ(fs::read_symlink(dir / "copy" / link), fs::read_symlink(dir / "save" / link)) << link;
    }
    EXPECT_EQ(read_file(dir / "copy/name with\nnewline \xe9\xff.sav"), "odd");
    // Masked with perms::all so only the permission bits are compared.
    EXPECT_EQ(fs::status(dir / "copy/locked").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_exec);
    for (const char* item : {"profile1/slot.sav", "profile1/empty.sav", "profile1"}) {
        EXPECT_EQ(fs::status(dir / "copy" / item).permissions(), fs::status(dir / "save" / item).permissions()) << item;
        EXPECT_EQ(fs::last_write_time(dir / "copy" / item), fs::last_write_time(dir / "save" / item)) << item;
    }
    app::TreeCount count;
    ASSERT_TRUE(app::count_tree(dir / "copy", count));
    // The four are slot.sav, empty.sav, the odd-named file and locked/kept.sav.
    EXPECT_EQ(count.files, 4u);  // links are not counted, nor followed out of the tree
    // Owner write is given back to both read-only folders so the temporary directory can remove
    // kept.sav from them.
    fs::permissions(dir / "save/locked", fs::perms::owner_all);
    fs::permissions(dir / "copy/locked", fs::perms::owner_all);
}

TEST(Backup, RefusesWhatItCannotCopy) {
    TempDir dir;
    write_file(dir / "save/a.sav", "a");
    // A FIFO is neither file, folder nor link, so the whole copy must fail and name the entry.
    ASSERT_EQ(::mkfifo((dir / "save/pipe").c_str(), 0600), 0);
    std::string error;
    EXPECT_FALSE(app::copy_tree(dir / "save", dir / "copy", error));
    EXPECT_NE(error.find("pipe: not a file, folder or link"), std::string::npos) << error;

    // An existing target is never merged into.
    fs::remove(dir / "save/pipe");
    fs::create_directories(dir / "taken");
    EXPECT_FALSE(app::copy_tree(dir / "save", dir / "taken", error));
    // The text is the system's message for an existing path, passed through into error.
    EXPECT_NE(error.find("File exists"), std::string::npos) << error;

    if (::geteuid() != 0) {  // root reads everything
        write_file(dir / "save/private.sav", "p");
        // With no permission bits, opening the file for reading fails for anyone but root.
        fs::permissions(dir / "save/private.sav", fs::perms::none);
        // A fresh target, so the failure can come only from the unreadable file and not from an
        // existing folder.
        EXPECT_FALSE(app::copy_tree(dir / "save", dir / "copy2", error));
        EXPECT_NE(error.find("Permission denied"), std::string::npos) << error;
    }
}

TEST(Backup, VerificationCatchesEveryDifference) {
    struct Case {
        const char* name;
        void (*spoil)(const fs::path& copy);
    } cases[] = {
        {"one byte differs", [](const fs::path& c) { write_file(c / "p/slot.sav", std::string(70000, 'a') + "x"); }},
        {"file missing", [](const fs::path& c) { fs::remove(c / "p/slot.sav"); }},
        {"extra file", [](const fs::path& c) { write_file(c / "extra.sav", ""); }},
        {"file shorter", [](const fs::path& c) { write_file(c / "b.sav", "b"); }},
        {"file moved", [](const fs::path& c) { fs::rename(c / "b.sav", c / "p/b.sav"); }},
        {"file became a link",
         [](const fs::path& c) {
             // The content survives under a new name, so only the entry's kind differs from the
             // source.
             fs::rename(c / "b.sav", c / "b2.sav");
             fs::create_symlink("b2.sav", c / "b.sav");
         }},
        {"link points elsewhere",
         [](const fs::path& c) {
             // The old link must go first, because create_symlink fails on an existing name.
             fs::remove(c / "link");
             fs::create_symlink("p/slot.sav", c / "link");
         }},
        {"link became a file",
         [](const fs::path& c) {
             fs::remove(c / "link");
             // An empty regular file now has the name that held a link.
             write_file(c / "link", "");
         }},
    };
    for (const auto& c : cases) {
        // A fresh directory for each case, so no spoil carries into the next case.
        TempDir dir;
        write_file(dir / "save/p/slot.sav", std::string(70000, 'a') + "b");
        write_file(dir / "save/b.sav", "bb");
        fs::create_symlink("b.sav", dir / "save/link");
        std::string error;
        ASSERT_TRUE(app::copy_tree(dir / "save", dir / "copy", error)) << error;
        // Matching before the spoil shows that the later mismatch comes from the spoil alone.
        ASSERT_TRUE(app::trees_match(dir / "save", dir / "copy")) << c.name;
        c.spoil(dir / "copy");
        EXPECT_FALSE(app::trees_match(dir / "save", dir / "copy")) << c.name;
    }
}

TEST(Backup, SettingsCopyReplacesWithoutWritingThroughALink) {
    TempDir dir;
    write_file(dir / "settings.ini", "[display]\nrender_scale = 2\n");
    write_file(dir / "victim.txt", "untouched");
    fs::create_directories(dir / "backup");
    // The backup name is a link to another file, so a copy that opened through it would overwrite
    // victim.txt.
    fs::create_symlink(dir / "victim.txt", dir / "backup/settings.ini");
    std::string error;
    ASSERT_TRUE(app::copy_file_replacing(dir / "settings.ini", dir / "backup/settings.ini", error)) << error;
    // The link entry itself was replaced by a regular file.
    EXPECT_FALSE(fs::is_symlink(dir / "backup/settings.ini"));
    EXPECT_EQ(read_file(dir / "victim.txt"), "untouched");
    EXPECT_TRUE(app::files_match(dir / "settings.ini", dir / "backup/settings.ini"));
    write_file(dir / "backup/settings.ini", "[display]\nrender_scale = 3\n");
    EXPECT_FALSE(app::files_match(dir / "settings.ini", dir / "backup/settings.ini"));
    // A missing file counts as a mismatch rather than as a match.
    EXPECT_FALSE(app::files_match(dir / "settings.ini", dir / "missing.ini"));
}

// Inside the folder about to be deleted, a link is backed up as what it points to and checked like
// any file; a link out of it stays a link; a link leading back up is refused by name.
TEST(Backup, FollowsLinksIntoTheDeletedFolderOnly) {
    TempDir dir;
    // Canonical, so the root passed as the last argument holds no links in its own path.
    const fs::path data = fs::canonical(dir.path()) / "Data";
    write_file(data / "profiles/Kel/profile.dat", std::string(70000, 'k'));
    write_file(data / "profiles/Kel/deeper/more.dat", "more");
    write_file(data / "settings-old.ini", "old");
    fs::create_directories(data / "save");
    // Resolves to profiles/Kel inside Data, so it is copied as a real folder with its contents.
    fs::create_symlink("../profiles/Kel", data / "save/Kel");
    // An absolute target that is still inside Data, so it is copied as the file's contents.
    fs::create_symlink(data / "settings-old.ini", data / "save/settings.ini");
    // Dangling: it stays a link, with its text unchanged.
    fs::create_symlink("../missing", data / "save/dangling");
    write_file(dir / "outside/music.mp3", "outside");
    fs::create_symlink(dir / "outside", data / "save/outside");

    std::string error;
    ASSERT_TRUE(app::copy_tree(data / "save", dir / "copy", error, data)) << error;
    EXPECT_FALSE(fs::is_symlink(dir / "copy/Kel"));
    EXPECT_EQ(read_file(dir / "copy/Kel/profile.dat"), std::string(70000, 'k'));
    EXPECT_EQ(read_file(dir / "copy/Kel/deeper/more.dat"), "more");
    EXPECT_FALSE(fs::is_symlink(dir / "copy/settings.ini"));
    EXPECT_EQ(read_file(dir / "copy/settings.ini"), "old");
    EXPECT_EQ(fs::read_symlink(dir / "copy/outside"), dir / "outside");
    EXPECT_EQ(fs::read_symlink(dir / "copy/dangling"), fs::path("../missing"));
    EXPECT_TRUE(app::trees_match(data / "save", dir / "copy", data));
    app::TreeCount count;
    ASSERT_TRUE(app::count_tree(data / "save", count, data));
    // Three files: profile.dat, more.dat and settings.ini, reached through links; the outside and
    // dangling links count for nothing.
    EXPECT_EQ(count.files, 3u);

    // The check reads through the same links: a change behind one is a difference.
    write_file(data / "profiles/Kel/deeper/more.dat", "mord");
    EXPECT_FALSE(app::trees_match(data / "save", dir / "copy", data));

    fs::create_symlink("..", data / "save/Kel/up");  // profiles/Kel/up -> profiles, which holds Kel
    // A new target, so the refusal comes from the looping link and not from an existing folder.
    EXPECT_FALSE(app::copy_tree(data / "save", dir / "copy2", error, data));
    EXPECT_NE(error.find(": a link that leads back into a folder it is in"), std::string::npos) << error;
    // The looping link also makes the comparison fail.
    EXPECT_FALSE(app::trees_match(data / "save", dir / "copy", data));
}
