/*
 * Checks how the app places itself. A one-line record says where the installed AppImage lives and
 * is read back with strict checks. At start-up the app decides between running as the installed
 * copy, updating it and handing over, or showing the install page. The AppImage is copied into
 * place through a temporary file, a chosen install folder is checked, the install page keeps its
 * state, and the running AppImage is located. TARVO_APP_USER_BASE sends the record and default
 * folders into a temporary folder. Tests that need a read-only or noexec drive mount a small tmpfs
 * through ScopedMount.
 */
#include "app/self_install.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/app_image.h"
#include "app/entry.h"
#include "app/flat_json.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::ScopedRestore;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Uses stat, which follows links, unlike the lstat of the other test file.
mode_t mode_of(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 07777;
}

// A tmpfs mounted at `dir` with `flags` for the scope; `mounted` is false where the test may not mount.
struct ScopedMount {
    ScopedMount(const fs::path& dir, unsigned long flags) : dir(dir) {
        fs::create_directories(dir);
        // flags such as MS_RDONLY or MS_NOEXEC give the drive its restriction. mounted is false
        // when the mount call fails.
        mounted = ::mount("tmpfs", dir.c_str(), "tmpfs", flags, "size=1m,mode=0755") == 0;
    }
    ~ScopedMount() {
        // MNT_DETACH unmounts even when something still has the drive in use.
        if (mounted) ::umount2(dir.c_str(), MNT_DETACH);
    }
    fs::path dir;
    bool mounted = false;
};

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] The app record
//--------------------------------------------------------------------------------------------------

TEST(AppRecord, OneLineWithOnlyThePathEscapedAndReadBack) {
    std::string app = "/home/a \"b\"\\c/TarvoRecompiled.AppImage";
    // Only the app path is escaped. The version and commit go in as given.
    EXPECT_EQ(app::app_record_text(app, "1.2.4", "abc"),
              "{\"app\": \"/home/a \\\"b\\\"\\\\c/TarvoRecompiled.AppImage\", \"version\": \"1.2.4\", "
              "\"commit\": \"abc\"}\n");
    // Parsing the written text gives back the original path, with its quotes and backslashes.
    auto record = app::parse_flat_json(app::app_record_text(app, "1.2.4", "abc"));
    EXPECT_EQ(record["app"], app);
    EXPECT_EQ(record["version"], "1.2.4");
    EXPECT_EQ(record["commit"], "abc");
}

TEST(AppRecord, WrittenThroughPendingAndOnlyRegularSmallFilesAreRead) {
    TempDir dir;
    ScopedEnv base("TARVO_APP_USER_BASE", dir.path().string());
    fs::path record = dir / ".local/share/TarvoRecompiled/location.json";
    ASSERT_EQ(app::app_record_path(), record);
    EXPECT_TRUE(app::read_app_record().empty());

    ASSERT_TRUE(app::write_app_record("/x/TarvoRecompiled.AppImage", "1.2.4", "c1"));
    // The record is written through a .pending file, which must be gone afterwards.
    EXPECT_FALSE(fs::exists(record.string() + ".pending"));
    EXPECT_EQ(app::read_app_record()["app"], "/x/TarvoRecompiled.AppImage");

    // Each case leaves something at the record path that must not be read: unreadable text, a
    // valid object followed by 10 MB of spaces, a link to a valid record elsewhere, or a folder.
    struct Case {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"garbage", [&] { write_file(record, "\x01\xff{{{\"app\" \"x"); }},
        {"10 MB", [&] { write_file(record, "{\"app\": \"/big\"}" + std::string(10 << 20, ' ')); }},
        {"a link",
         [&] {
             write_file(dir / "elsewhere.json", "{\"app\": \"/linked\"}");
             fs::create_symlink(dir / "elsewhere.json", record);
         }},
        {"a folder", [&] { fs::create_directories(record); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(record);
        c.make();
        // count checks that the key is absent, not merely that its value is empty.
        EXPECT_EQ(app::read_app_record().count("app"), 0u) << c.what;
        // A bad record never stops the record from being written again.
        fs::remove_all(record);
        EXPECT_TRUE(app::write_app_record("/y", "1", "")) << c.what;
    }
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Settling
//--------------------------------------------------------------------------------------------------

TEST(SettleAppLocation, InstalledAppComesFromAnAbsoluteRecordOnly) {
    fs::path fallback = "/home/u/Applications/TarvoRecompiled.AppImage";
    // The record's app is used only when it is an absolute path. A relative, empty or missing
    // value gives the fallback.
    EXPECT_EQ(app::installed_app_of({{"app", "/opt/T.AppImage"}}, fallback), "/opt/T.AppImage");
    EXPECT_EQ(app::installed_app_of({{"app", "app"}}, fallback), fallback);
    EXPECT_EQ(app::installed_app_of({{"app", ""}}, fallback), fallback);
    EXPECT_EQ(app::installed_app_of({}, fallback), fallback);
}

TEST(SettleAppLocation, Decisions) {
    using app::SettleStep;
    // The cases show the rules. With no AppImage, nothing is placed. Running the installed file is
    // installed_copy, and the record is rewritten when its version or commit differs. With no
    // installed copy, an install is needed. An older installed version, or the same version from
    // another build, is updated and then handed over. A newer installed copy, or a matching one,
    // is handed over to. So is the same version when our own commit is empty.
    struct Case {
        const char* what;
        std::string image;
        bool same, exists;
        std::string record_version, record_commit, version, commit;
        SettleStep step;
        bool rewrite;
    } cases[] = {
        {"no AppImage", "", false, true, "1.2.4", "c", "1.2.4", "c", SettleStep::not_app_image, false},
        {"same file, same version", "/a", true, true, "1.2.4", "c", "1.2.4", "c", SettleStep::installed_copy, false},
        {"same file, new version", "/a", true, true, "1.2.3", "c", "1.2.4", "c", SettleStep::installed_copy, true},
        {"same file, new commit", "/a", true, true, "1.2.4", "c", "1.2.4", "d", SettleStep::installed_copy, true},
        {"nothing installed", "/a", false, false, "", "", "1.2.4", "c", SettleStep::install_needed, false},
        {"1.2.3 installed, 1.2.4 running", "/a", false, true, "1.2.3", "c", "1.2.4", "c",
         SettleStep::update_then_hand_over, false},
        {"same version and commit", "/a", false, true, "1.2.4", "c", "1.2.4", "c", SettleStep::hand_over, false},
        {"same version, other build", "/a", false, true, "1.2.4", "c", "1.2.4", "d", SettleStep::update_then_hand_over,
         false},
        {"same version, no commit here", "/a", false, true, "1.2.4", "c", "1.2.4", "", SettleStep::hand_over, false},
        {"installed copy is newer", "/a", false, true, "1.3.0", "c", "1.2.4", "c", SettleStep::hand_over, false},
    };
    for (const auto& c : cases) {
        app::SettleFacts facts;
        facts.app_image = c.image;
        facts.record = {{"version", c.record_version}, {"commit", c.record_commit}};
        facts.installed = "/home/u/Applications/TarvoRecompiled.AppImage";
        facts.running_is_installed = c.same;
        facts.installed_exists = c.exists;
        facts.version = c.version;
        facts.commit = c.commit;
        app::SettleDecision decision = app::decide_app_location(facts);
        EXPECT_EQ(decision.step, c.step) << c.what;
        EXPECT_EQ(decision.rewrite_record, c.rewrite) << c.what;
    }
    // The fields are, in order: app image, record, installed path, running is installed, installed
    // exists, version and commit. The log line shortens the commit "abcdef0123" to its first seven
    // characters, "abcdef0".
    app::SettleFacts older{"/a", {{"version", "1.2.3"}}, "/i/T.AppImage", false, true, "1.2.4", "abcdef0123"};
    EXPECT_EQ(app::decide_app_location(older).log_line,
              "[APP] updating the installed app /i/T.AppImage from v1.2.3 to v1.2.4 (build abcdef0)\n");
}

// The start-up step over real files: an older installed copy is overwritten and handed over to,
// with the same arguments; a missing one shows the install page at the default folder.
namespace {

// A 1.2.4 AppImage (build "new") running from the Downloads folder of a private user base.
struct SettleOnDisk : ::testing::Test {
    TempDir dir;
    ScopedEnv base{"TARVO_APP_USER_BASE", dir.path().string()};
    ScopedRestore<app::EntryState> saved{app::entry_state()};
    app::EntryState& entry = app::entry_state();
    fs::path running = dir / "Downloads/TarvoRecompiled.AppImage";

    // The running copy is version 1.2.4 of build "new", and an empty restart command means no
    // handover yet.
    SettleOnDisk() {
        entry.setup_files_version = "1.2.4";
        entry.setup_files_commit = "new";
        entry.restart_command.clear();
        write_file(running, "new app");
    }
};

}  // namespace

TEST_F(SettleOnDisk, UpdatesAnOlderInstalledCopyThenHandsOver) {
    // These arguments must follow the installed path in the restart command.
    entry.kept_arguments = {"--launcher", "--data", "/d"};
    fs::path installed = dir / "Apps/TarvoRecompiled.AppImage";

    // With no record, the install page is needed, with the folder set to Applications under the
    // user base.
    EXPECT_EQ(app::settle_app_location(running), app::AppPlacement::install_needed);
    EXPECT_TRUE(app::self_install().needed);
    EXPECT_EQ(app::self_install().folder, (dir / "Applications").string());

    write_file(installed, "old app");
    ASSERT_TRUE(app::write_app_record(installed.string(), "1.2.3", "old"));
    // The record says 1.2.3 is installed, so the installed file gets the running copy's bytes. The
    // record then says 1.2.4 with build "new".
    EXPECT_EQ(app::settle_app_location(running), app::AppPlacement::hand_over);
    EXPECT_EQ(read_file(installed), "new app");
    EXPECT_EQ(app::read_app_record()["version"], "1.2.4");
    EXPECT_EQ(app::read_app_record()["commit"], "new");
    EXPECT_EQ(entry.restart_command, (std::vector<std::string>{installed.string(), "--launcher", "--data", "/d"}));

    // Running as the installed copy: no copy, no restart.
    entry.restart_command.clear();
    EXPECT_EQ(app::settle_app_location(installed), app::AppPlacement::installed_copy);
    EXPECT_TRUE(entry.restart_command.empty());

    // The first settle call set this shared flag, so it is cleared for other tests.
    app::self_install().needed = false;
}

// An older installed copy that cannot be overwritten (its drive turned read-only) is kept with its
// record; the install page says why, and nothing is handed over to.
TEST_F(SettleOnDisk, AFailedUpdateKeepsTheInstalledCopyAndDoesNotHandOver) {
    // The drive is writable at first so the old copy can be put on it. It is then remounted
    // read-only before the record, kept elsewhere, is written.
    ScopedMount apps(dir / "Apps", 0);
    if (!apps.mounted) GTEST_SKIP() << "no mounts here";
    fs::path installed = dir / "Apps/TarvoRecompiled.AppImage";
    write_file(installed, "old app");
    ASSERT_EQ(::mount(nullptr, apps.dir.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, "size=1m"), 0);
    ASSERT_TRUE(app::write_app_record(installed.string(), "1.2.3", "old"));
    // The record text is kept to show that the failed update does not rewrite it.
    const std::string record = read_file(app::app_record_path());

    EXPECT_EQ(app::settle_app_location(running), app::AppPlacement::install_needed);
    EXPECT_TRUE(entry.restart_command.empty());
    EXPECT_EQ(read_file(installed), "old app");
    EXPECT_EQ(read_file(app::app_record_path()), record);
    app::SelfInstall& page = app::self_install();
    EXPECT_TRUE(page.needed);
    EXPECT_EQ(page.folder, apps.dir.string());
    // The message joins the copy error with the retry text.
    EXPECT_EQ(page.message, "Could not update the installed app: Files cannot be created in " + apps.dir.string() +
                                ". Retry installation below. The existing copy was kept.");
    // Clears the shared page state this test left set.
    page.needed = false;
    page.message.clear();
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Copying
//--------------------------------------------------------------------------------------------------

TEST(CopyApp, CopiesExecutableAndLeavesNoTemporaryFile) {
    TempDir dir;
    fs::path source = dir / "src.AppImage";
    // Over 3 MB, with a different tail, so a copy cut short or reordered would not compare equal.
    write_file(source, std::string(3 << 20, 'x') + "end");
    // The deep/er folders do not exist yet and must be made by the copy.
    fs::path target = dir / "deep/er/TarvoRecompiled.AppImage";
    EXPECT_EQ(app::copy_file_to(source, target), "");
    EXPECT_EQ(read_file(target), read_file(source));
    EXPECT_EQ(mode_of(target), 0755u);
    EXPECT_FALSE(fs::exists(target.string() + ".new"));
}

TEST(CopyApp, NeverWritesThroughALinkLeftAsTheTemporaryFile) {
    TempDir dir;
    write_file(dir / "src", "app");
    write_file(dir / "outside", "keep");
    // A link sits at the temporary name target.new. The copy must replace it rather than write
    // through it to outside.
    fs::create_symlink(dir / "outside", dir / "T.AppImage.new");
    EXPECT_EQ(app::copy_file_to(dir / "src", dir / "T.AppImage"), "");
    EXPECT_EQ(read_file(dir / "outside"), "keep");
    EXPECT_EQ(read_file(dir / "T.AppImage"), "app");
}

TEST(CopyApp, FailingHalfWayLeavesNoNewFileAndTheOldCopyUntouched) {
    TempDir dir;
    fs::path source = dir / "src";
    write_file(source, std::string(4 << 20, 'n'));
    fs::path target = dir / "app/T.AppImage";
    write_file(target, "old copy");

    // Files may grow to 1 MB only: the copy stops part of the way through.
    struct rlimit old_limit {};
    ::getrlimit(RLIMIT_FSIZE, &old_limit);
    struct rlimit limit = old_limit;
    // Writes past 1 MB fail from here on. SIGXFSZ, which would otherwise end the test process, is
    // ignored so that the write returns an error instead. Both settings are put back right after
    // the copy.
    limit.rlim_cur = 1 << 20;
    auto old_handler = ::signal(SIGXFSZ, SIG_IGN);
    ::setrlimit(RLIMIT_FSIZE, &limit);
    std::string error = app::copy_file_to(source, target);
    ::setrlimit(RLIMIT_FSIZE, &old_limit);
    ::signal(SIGXFSZ, old_handler);

    // The message starts with the target's folder and an opening parenthesis, holds the system's
    // error text and ends with a full stop.
    EXPECT_EQ(error.rfind("The app could not be copied to " + (dir / "app").string() + " (", 0), 0u) << error;
    EXPECT_EQ(error.back(), '.');
    // The half-written temporary file is removed and the old copy keeps its contents.
    EXPECT_FALSE(fs::exists(target.string() + ".new"));
    EXPECT_EQ(read_file(target), "old copy");
}

TEST(CopyApp, Errors) {
    TempDir dir;
    write_file(dir / "src", "app");
    // A folder in the way of the rename.
    write_file(dir / "T.AppImage/inside", "x");
    // A folder named like the app blocks the final rename. That gives the "put in place" message,
    // and the temporary file is removed.
    std::string error = app::copy_file_to(dir / "src", dir / "T.AppImage");
    EXPECT_EQ(error.rfind("The app could not be put in place in " + dir.path().string() + " (", 0), 0u) << error;
    EXPECT_FALSE(fs::exists(dir / "T.AppImage.new"));
    // No source.
    error = app::copy_file_to(dir / "missing", dir / "U.AppImage");
    // A missing source gives the full message with the system's text in parentheses.
    EXPECT_EQ(error, "The app could not be copied to " + dir.path().string() + " (No such file or directory).");

    ScopedMount read_only(dir / "ro", MS_RDONLY);
    if (!read_only.mounted) GTEST_SKIP() << "no mounts here";
    // The sub folder cannot be made on the read-only drive, and the message names the folder that
    // was to hold the app.
    EXPECT_EQ(app::copy_file_to(dir / "src", dir / "ro/sub/T.AppImage"),
              "Files cannot be created in " + (dir / "ro/sub").string() + ".");
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The install folder
//--------------------------------------------------------------------------------------------------

TEST(InstallFolder, ChecksInOrder) {
    const char* full = "Choose a full folder path.";
    const char* own = "Choose a folder of your own: this one goes away when the app closes.";
    const char* ro = "That drive is read-only. Choose another folder.";
    const char* noexec =
        "Programs cannot run from that drive (it is mounted noexec). Choose a folder in your home folder.";
    // Checked in order. An empty or relative path needs a full path. /run and anything under it,
    // or a .mount_ folder in /tmp, even when reached through "..", is not the user's own. /runner
    // is accepted because only whole path parts match. Read-only comes before noexec, and unknown
    // mount flags (std::nullopt) are accepted.
    struct Case {
        std::string text;
        std::optional<app::MountFlags> flags;
        std::string problem;
    } cases[] = {
        {"", app::MountFlags{}, full},
        {"Apps/here", app::MountFlags{}, full},
        {"/run/user/1000/x", app::MountFlags{}, own},
        {"/run", app::MountFlags{}, own},
        {"/tmp/.mount_Tarvo1/x", app::MountFlags{}, own},
        {"/tmp/x/../.mount_Tarvo1", app::MountFlags{}, own},
        {"/runner/x", app::MountFlags{}, ""},
        {"/media/cd", app::MountFlags{true, true}, ro},
        {"/media/usb", app::MountFlags{false, true}, noexec},
        {"/anywhere", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto check = app::check_install_folder(c.text, [&](const fs::path&) { return c.flags; });
        EXPECT_EQ(check.problem, c.problem) << c.text;
    }
    // The folder comes back normalised, with ".." resolved and the trailing slash removed.
    auto check = app::check_install_folder("/home/u/../u/Apps/", [](const fs::path&) { return app::MountFlags{}; });
    EXPECT_EQ(check.folder, "/home/u/Apps");
}

TEST(InstallFolder, AsksTheNearestExistingAncestorOnRealMounts) {
    TempDir dir;
    fs::path asked;
    // The nearest folder that exists, here the temporary folder itself, is the one whose mount is
    // asked about.
    app::check_install_folder((dir / "not/yet/there").string(), [&](const fs::path& p) {
        asked = p;
        return app::MountFlags{};
    });
    EXPECT_EQ(asked, dir.path());

    ScopedMount read_only(dir / "ro", MS_RDONLY);
    ScopedMount no_exec(dir / "noexec", MS_NOEXEC);
    if (!read_only.mounted || !no_exec.mounted) GTEST_SKIP() << "no mounts here";
    // Without a function passed in, the real mount flags of the drive are used.
    EXPECT_EQ(app::check_install_folder((dir / "ro/a/b").string()).problem,
              "That drive is read-only. Choose another folder.");
    EXPECT_EQ(app::check_install_folder((dir / "noexec/a").string()).problem,
              "Programs cannot run from that drive (it is mounted noexec). Choose a folder in your home folder.");
    EXPECT_EQ(app::check_install_folder((dir / "fine/a").string()).problem, "");
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The install page's state
//--------------------------------------------------------------------------------------------------

// Someone else could replace the app in a folder they can write to, so such folders are refused,
// judged at the nearest folder that exists.
TEST(InstallFolder, RefusesFoldersOtherUsersCanWriteTo) {
    TempDir dir;
    auto plain = [](const fs::path&) { return app::MountFlags{}; };
    // The Apps folder does not exist, so each case is judged at the folder above it. Write access
    // for others fails even with the sticky bit. Another owner fails with a mode of 0755.
    struct Case {
        const char* name;
        fs::perms mode;
        uid_t owner;
        const char* problem;  // after the folder's path; "" when accepted
    } cases[] = {
        {"own", fs::perms(0755), ::geteuid(), ""},
        {"shared", fs::perms(0777), ::geteuid(), " can be written by other users."},
        {"sticky", fs::perms(01777), ::geteuid(), " can be written by other users."},
        {"theirs", fs::perms(0755), 65534, " belongs to another user."},
    };
    for (const Case& c : cases) {
        // Giving a folder to another user needs root. Chowning to our own ids is always allowed.
        if (c.owner != ::geteuid() && ::geteuid() != 0) continue;
        const fs::path folder = dir / c.name;
        fs::create_directory(folder);
        fs::permissions(folder, c.mode);
        ASSERT_EQ(::chown(folder.c_str(), c.owner, ::getegid()), 0);
        // The problem is the fixed prefix, the folder's path and the case's ending. It is empty
        // when the folder is accepted.
        const std::string want =
            *c.problem ? "Choose a folder only you can change: " + folder.string() + c.problem : "";
        EXPECT_EQ(app::check_install_folder((folder / "Apps").string(), plain).problem, want) << c.name;
    }
}

TEST(InstallPageState, MailboxValidationAndResults) {
    ScopedRestore saved(app::entry_state());
    app::SelfInstall& page = app::self_install();
    page.folder = "relative";
    // A relative folder is refused at once, with a message and without starting the install.
    EXPECT_FALSE(app::press_install(page));
    EXPECT_EQ(page.message, "Choose a full folder path.");
    EXPECT_FALSE(page.running);

    app::post_install_folder("/chosen/folder");
    // The folder posted through the mailbox appears in the page only when taken.
    app::take_install_folder(page);
    EXPECT_EQ(page.folder, "/chosen/folder");
    // Nothing has finished yet, so there is no outcome.
    EXPECT_EQ(app::take_install_result(page), app::InstallOutcome::none);

    // A failed install becomes the page message; a successful one the handover.
    page.running = true;
    // A finished install with result text fails. The text becomes the page message, and running is
    // cleared.
    page.result = "Files cannot be created in /chosen/folder.";
    page.done = true;
    EXPECT_EQ(app::take_install_result(page), app::InstallOutcome::failed);
    EXPECT_EQ(page.message, "Files cannot be created in /chosen/folder.");
    EXPECT_FALSE(page.running);

    app::entry_state().kept_arguments = {"--play"};
    page.result.clear();
    page.done = true;
    // A finished install with empty result text succeeds, and the restart command becomes the app
    // file in the chosen folder followed by the kept arguments.
    EXPECT_EQ(app::take_install_result(page), app::InstallOutcome::installed);
    EXPECT_EQ(app::entry_state().restart_command,
              (std::vector<std::string>{"/chosen/folder/TarvoRecompiled.AppImage", "--play"}));
    // Clears the shared page message that the first check set.
    page.message.clear();
}

// The app copied into place but its record not written is a failed install: the next start would
// not find it.
TEST(InstallPageState, AnUnrecordedInstallFails) {
    TempDir dir;
    ScopedEnv base("TARVO_APP_USER_BASE", dir.path().string());
    write_file(dir / "app.AppImage", "app");
    // A plain file where the app's data folder belongs stops the record from being written.
    write_file(dir / ".local/share/TarvoRecompiled", "a file where the app's data folder belongs");
    EXPECT_EQ(app::install_app_into(dir / "Apps", dir / "app.AppImage"),
              "The app's location could not be recorded in " + app::app_record_path().string() + ".");
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The AppImage path
//--------------------------------------------------------------------------------------------------

TEST(AppImagePath, OnlyARegularFileBehindTheProgramsOwnAppDir) {
    TempDir dir;
    fs::path appdir = dir / "mount";
    fs::path program = appdir / "TarvoRecompiled";
    write_file(program, "");
    write_file(dir / "Downloads/T.AppImage", "image");
    fs::create_symlink(dir / "Downloads/T.AppImage", dir / "link.AppImage");
    fs::create_directories(dir / "a-folder");
    ::mkfifo((dir / "a-fifo").c_str(), 0600);
    // A path is given only when the program lies inside the given app folder and the image is a
    // regular file. A link is resolved to its target, and an app folder ending in "/." still
    // matches. An empty image or app folder, a folder that does not hold the program, a folder or
    // FIFO as the image, or a missing file all give an empty path.
    struct Case {
        std::string image, appdir;
        fs::path expected;
    } cases[] = {
        {(dir / "Downloads/T.AppImage").string(), appdir.string(), dir / "Downloads/T.AppImage"},
        {(dir / "link.AppImage").string(), (dir / "mount/.").string(), dir / "Downloads/T.AppImage"},
        {"", appdir.string(), {}},
        {(dir / "Downloads/T.AppImage").string(), "", {}},
        {(dir / "Downloads/T.AppImage").string(), (dir / "Downloads").string(), {}},
        {(dir / "a-folder").string(), appdir.string(), {}},
        {(dir / "a-fifo").string(), appdir.string(), {}},
        {(dir / "missing").string(), appdir.string(), {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(app::app_image_path_of(c.image, c.appdir, program), c.expected) << c.image << " / " << c.appdir;
}
