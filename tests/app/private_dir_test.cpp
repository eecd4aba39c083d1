// Private work folders: names already taken by anything are never used, files inside are never
// written through a link, and removal never leaves the folder.
#include "app/private_dir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Uses lstat, so a link reports its own mode rather than its target's. The mask keeps the
// permission bits together with setuid, setgid and sticky.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    ::lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// Names "work", "work-1", "work-2", ...
app::PrivateDirNames numbered(const std::string& base) {
    // Attempt 0 gives the bare base and attempt n gives base-n. After "work" is refused, the next
    // name tried is "work-1".
    return [base](unsigned attempt) { return attempt == 0 ? base : base + "-" + std::to_string(attempt); };
}

}  // namespace

TEST(PrivateDir, TakenNamesAreNeverUsed) {
    TempDir dir;
    fs::create_directories(dir / "outside");
    write_file(dir / "outside/keep", "precious");
    // Each case fills the first name with something the maker must not reuse or follow: a folder
    // that exists, a file, a link to a real folder, or a link to nothing.
    const struct {
        const char* name;
        void (*occupy)(const fs::path& at, const fs::path& outside);
    } cases[] = {
        {"another user's folder", [](const fs::path& at, const fs::path&) { fs::create_directory(at); }},
        {"a file", [](const fs::path& at, const fs::path&) { write_file(at, "x"); }},
        {"a link to a folder",
         [](const fs::path& at, const fs::path& outside) { fs::create_directory_symlink(outside, at); }},
        {"a dangling link",
         [](const fs::path& at, const fs::path& outside) { fs::create_symlink(outside / "none", at); }},
    };
    // A fresh TempDir per case makes "work" the first name tried and "work-1" the second, so the
    // expected result is the same for every case.
    for (const auto& c : cases) {
        TempDir tmp;
        c.occupy(tmp / "work", dir / "outside");
        std::string why;
        const fs::path made = app::make_private_dir(numbered("work"), why, tmp.path());
        EXPECT_EQ(made, tmp / "work-1") << c.name << ": " << why;
        // symlink_status is used so that a link made at work-1 would fail here instead of passing
        // as the folder it points to.
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(made))) << c.name;
        EXPECT_EQ(mode_of(made), 0700u) << c.name;
    }
    // The link cases point into outside. It must still hold its one original file with unchanged
    // contents, so nothing was created or written through a link.
    EXPECT_EQ(read_file(dir / "outside/keep"), "precious");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "outside"), fs::directory_iterator()), 1);
}

TEST(PrivateDir, MadeWhateverTheUmaskAndFailsWithAReason) {
    TempDir tmp;
    std::string why;
    // With umask 0277, a plain mkdir asking for 0700 would lose the owner's write and search bits.
    // Expecting 0700 shows the mode does not depend on the umask. The old umask goes back at once
    // so later tests are unaffected.
    const mode_t old = ::umask(0277);
    const fs::path made = app::make_private_dir(app::fresh_names("TarvoRecompiled-test"), why, tmp.path());
    ::umask(old);
    EXPECT_EQ(made, tmp / "TarvoRecompiled-test") << why;
    EXPECT_EQ(mode_of(made), 0700u);

    // The fresh names keep the prefix and differ from each other.
    const app::PrivateDirNames names = app::fresh_names("p");
    // rfind with position 0 is a starts-with test. A size of 10 means "p-" followed by eight more
    // characters.
    EXPECT_EQ(names(1).rfind("p-", 0), 0u);
    EXPECT_EQ(names(1).size(), 10u);
    EXPECT_NE(names(1), names(2));

    // Each entry must fail with an empty path and a reason. The first keeps returning the folder
    // already made above, the second holds a path separator, and the third has no parent folder to
    // create in.
    const struct {
        const char* name;
        app::PrivateDirNames names;
        fs::path parent;
    } failures[] = {
        {"every name taken", [](unsigned) { return std::string("TarvoRecompiled-test"); }, tmp.path()},
        {"a name with a separator", [](unsigned) { return std::string("../escape"); }, tmp.path()},
        {"no such parent", numbered("w"), tmp / "missing"},
    };
    for (const auto& f : failures) {
        why.clear();
        EXPECT_EQ(app::make_private_dir(f.names, why, f.parent), fs::path()) << f.name;
        EXPECT_FALSE(why.empty()) << f.name;
    }
    // A name such as "../escape" must not create anything beside the temporary folder.
    EXPECT_FALSE(fs::exists(tmp.path().parent_path() / "escape"));
}

TEST(PrivateFile, WrittenOnlyAsARegularFileOfTheUser) {
    TempDir dir;
    std::string why;
    const fs::path work = app::make_private_dir(numbered("work"), why, dir.path());
    ASSERT_FALSE(work.empty()) << why;
    write_file(dir / "target", "precious");

    // The first write creates the file with mode 0600, so only its owner can read or write it.
    ASSERT_TRUE(app::write_private_file(work, "cancel", "cancel", why)) << why;
    EXPECT_EQ(read_file(work / "cancel"), "cancel");
    EXPECT_EQ(mode_of(work / "cancel"), 0600u);
    // Writing "ok" over "cancel" must leave exactly "ok". A write in place would leave "okncel".
    ASSERT_TRUE(app::write_private_file(work, "cancel", "ok", why)) << why;
    EXPECT_EQ(read_file(work / "cancel"), "ok");  // truncated, not overwritten in place

    fs::create_symlink(dir / "target", work / "link");
    fs::create_symlink(dir / "nowhere", work / "dangling");
    ASSERT_EQ(::mkfifo((work / "fifo").c_str(), 0600), 0);
    fs::create_directory(work / "folder");
    // The names are a link, a dangling link, a FIFO, a folder, a path leaving the folder and an
    // empty name. Each is refused with a reason, and neither the link's target nor the dangling
    // link's destination is touched.
    for (const char* name : {"link", "dangling", "fifo", "folder", "../target", ""}) {
        why.clear();
        EXPECT_FALSE(app::write_private_file(work, name, "overwritten", why)) << name;
        EXPECT_FALSE(why.empty()) << name;
    }
    EXPECT_EQ(read_file(dir / "target"), "precious");
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    // The folder itself must be a folder of this user that nobody else can write into.
    fs::create_directory_symlink(work, dir / "work-link");
    // Reaching the folder through a link to it is refused, even though the link leads to a valid
    // private folder.
    EXPECT_FALSE(app::write_private_file(dir / "work-link", "other", "x", why));
    // fs::perms::all is 0777, which lets other users write into the folder, so writing into it is
    // refused.
    fs::permissions(work, fs::perms::all);
    EXPECT_FALSE(app::write_private_file(work, "other", "x", why));
    EXPECT_FALSE(fs::exists(work / "other"));
}

TEST(PrivateDir, RemovalNeverFollowsALink) {
    TempDir dir;
    fs::create_directories(dir / "outside/sub");
    write_file(dir / "outside/sub/keep", "precious");
    write_file(dir / "outside/file", "precious");
    std::string why;
    const fs::path work = app::make_private_dir(numbered("work"), why, dir.path());
    ASSERT_FALSE(work.empty()) << why;
    fs::create_directories(work / "a/b/c");
    write_file(work / "a/b/c/f", "x");
    fs::create_directory_symlink(dir / "outside", work / "a/to-folder");
    fs::create_symlink(dir / "outside/file", work / "to-file");
    ::chmod((work / "a/b").c_str(), 0500);  // read-only inside: still removed by its owner

    // Without root, entries of a/b cannot be unlinked while a/b lacks write permission. Success
    // here shows removal copes with a folder left read-only inside it.
    EXPECT_TRUE(app::remove_private_dir(work));
    // symlink_status also catches a leftover link, which exists() would report on by its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(work)));
    EXPECT_EQ(read_file(dir / "outside/sub/keep"), "precious");
    EXPECT_EQ(read_file(dir / "outside/file"), "precious");

    // A link in place of the folder is left as it is, and what it points at too.
    fs::create_directory_symlink(dir / "outside", dir / "work-link");
    // A link passed in place of the folder makes removal fail, without deleting the link or
    // anything behind it.
    EXPECT_FALSE(app::remove_private_dir(dir / "work-link"));
    EXPECT_TRUE(fs::is_symlink(dir / "work-link"));
    EXPECT_EQ(read_file(dir / "outside/sub/keep"), "precious");
    // A path that does not exist counts as removed.
    EXPECT_TRUE(app::remove_private_dir(dir / "gone"));
}

// Another user's folder is left alone, and a removal that fails part way says so.
TEST(PrivateDir, RemovalRefusesOtherUsersAndReportsFailures) {
    // Only root may chown a folder to another user's id.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give a folder to another user";
    TempDir dir;
    write_file(dir / "theirs/file", "theirs");
    ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
    EXPECT_FALSE(app::remove_private_dir(dir / "theirs"));
    EXPECT_EQ(read_file(dir / "theirs/file"), "theirs");

    // A work folder on a disk that turned read-only cannot be removed.
    fs::create_directories(dir / "disk");
    // A 1 MB tmpfs gives a drive that this test can later make read-only. Without permission to
    // mount, the rest is skipped.
    if (::mount("tmpfs", (dir / "disk").c_str(), "tmpfs", 0, "size=1m") != 0) GTEST_SKIP() << "cannot mount here";
    std::string why;
    const fs::path work = app::make_private_dir(numbered("work"), why, dir / "disk");
    write_file(work / "status.txt", "running");
    // Every result is captured before the unmount, and the assertions come after it, so a failing
    // check never leaves the mount behind.
    const bool read_only = ::mount(nullptr, (dir / "disk").c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=1m") == 0;
    const bool removed = app::remove_private_dir(work);
    const bool kept = fs::exists(work / "status.txt");
    ::umount2((dir / "disk").c_str(), MNT_DETACH);
    ASSERT_TRUE(read_only);
    EXPECT_FALSE(removed);
    EXPECT_TRUE(kept);
}

// The app update's staging folder: exactly this name, new, or nothing.
TEST(PrivateDir, MadeAtAnExactNameOnlyWhenNothingIsThere) {
    TempDir dir;
    const fs::path staging = dir / ".TarvoRecompiled.AppImage.update";
    std::string why;
    // The folder is made at exactly this path with mode 0700, without trying any numbered names.
    ASSERT_TRUE(app::make_private_dir_at(staging, why)) << why;
    EXPECT_EQ(fs::status(staging).permissions(), fs::perms(0700));
    // Anything already there, a folder open to everyone or a link, makes it fail.
    fs::remove(staging);
    fs::create_directory(staging);
    // An existing folder is refused even with other permissions. The reason names the path
    // followed by " already exists".
    fs::permissions(staging, fs::perms(0777));
    EXPECT_FALSE(app::make_private_dir_at(staging, why));
    EXPECT_EQ(why, staging.string() + " already exists");
    fs::remove(staging);
    fs::create_directory_symlink(dir / "elsewhere", staging);
    // A link at the name makes it fail, and the link's missing target is not created through it.
    EXPECT_FALSE(app::make_private_dir_at(staging, why));
    EXPECT_FALSE(fs::exists(dir / "elsewhere"));
}

// The staged app is checked through the folder's descriptor right before it replaces the app.
TEST(PrivateDir, AFileMovesOutOnlyWhenItIsTheUsersOwn) {
    TempDir dir;
    const fs::path staging = dir / "staging", app_file = dir / "app";
    std::string why;
    ASSERT_TRUE(app::make_private_dir_at(staging, why));
    write_file(app_file, "old app");
    enum class Swap { none, link, open_to_all, folder_opened, other_owner };
    // Swap::none comes last, so the refusals are checked while app_file still holds "old app".
    // Only the final case may replace it.
    for (Swap swap : {Swap::link, Swap::open_to_all, Swap::folder_opened, Swap::other_owner, Swap::none}) {
        // Giving the file to another user needs root, so that case is skipped otherwise.
        if (swap == Swap::other_owner && ::geteuid() != 0) continue;
        // Each pass starts from a clean staging folder: the previous file is removed and the
        // folder is set back to 0700.
        fs::remove(staging / "new");
        fs::permissions(staging, fs::perms(0700));
        if (swap == Swap::link) {
            write_file(dir / "planted", "planted app");
            fs::create_symlink(dir / "planted", staging / "new");
        } else {
            write_file(staging / "new", "new app");
            fs::permissions(staging / "new", fs::perms(swap == Swap::open_to_all ? 0777 : 0755));
        }
        // An otherwise fine file is refused once the folder holding it can be written by anyone.
        if (swap == Swap::folder_opened) fs::permissions(staging, fs::perms(0777));
        if (swap == Swap::other_owner) {
            ASSERT_EQ(::chown((staging / "new").c_str(), 65534, 65534), 0);
        }
        const bool moved = app::move_private_file_out(staging, "new", app_file, why);
        // Only Swap::none may move the file. In every other case the old app stays in place.
        EXPECT_EQ(moved, swap == Swap::none) << int(swap) << " " << why;
        EXPECT_EQ(read_file(app_file), moved ? "new app" : "old app") << int(swap);
    }
}
