// State files replaced by things that are not files: a FIFO with no writer, a folder, a link to a
// FIFO. Every reader refuses them at once; none blocks (the UI thread would freeze) and none
// reads a stream forever. Each reader runs in a child process with an alarm as a watchdog.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <functional>

#include "app/durable_file.h"
#include "app/process.h"
#include "app/records.h"
#include "reliability/save_kinds.h"
#include "settings/catalogue.h"
#include "settings/store.h"
#include "songs/converter/piece_table.h"
#include "songs/library.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;

struct Reader {
    const char* name;
    const char* file;                           // relative to the test folder
    std::function<bool(const fs::path&)> read;  // true when the reader refused the file
};

const Reader kReaders[] = {
    {"settings.ini", "settings.ini",
     [](const fs::path& dir) {
         static app::SettingEntry table[app::kSettingsCatalogueSize];
         app::settings_install(table, app::build_settings_catalogue(table));
         return app::settings_load((dir / "settings.ini").c_str()) < 0;
     }},
    {"records", "installed.json",
     [](const fs::path& dir) {
         std::string text = "unchanged";
         return !app::read_whole_file(dir / "installed.json", text, app::kRecordSizeLimit) && text.empty();
     }},
    {"status file", "status.txt",
     [](const fs::path& dir) { return app::read_file_part(dir / "status.txt", 0, 512).empty(); }},
    {"library.txt", "song-state/library.txt",
     [](const fs::path& dir) {
         std::vector<app::SongEntry> songs(1);
         songs[0].id = "u00000001";
         app::apply_library_file(dir / "song-state/library.txt", songs);
         return songs[0].on;  // left as it was
     }},
    {"pieces.txt", "pieces.txt", [](const fs::path& dir) { return !app::read_piece_table(dir / "pieces.txt"); }},
};

enum class Shape { fifo, folder, link_to_fifo };

void make_shape(const fs::path& dir, const fs::path& file, Shape shape) {
    fs::create_directories(file.parent_path());
    switch (shape) {
    case Shape::fifo: ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); break;
    case Shape::folder: fs::create_directory(file); break;
    case Shape::link_to_fifo:
        ASSERT_EQ(::mkfifo((dir / "elsewhere.fifo").c_str(), 0600), 0);
        fs::create_symlink(dir / "elsewhere.fifo", file);
        break;
    }
}

TEST(HostileFiles, ReadersRefuseWhatIsNotARegularFileWithoutBlocking) {
    for (const Reader& reader : kReaders) {
        for (Shape shape : {Shape::fifo, Shape::folder, Shape::link_to_fifo}) {
            testing_support::TempDir dir;
            make_shape(dir.path(), dir.path() / reader.file, shape);
            pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::alarm(10);  // a reader that blocks on the FIFO never gets past its open
                ::_exit(reader.read(dir.path()) ? 0 : 1);
            }
            int status = 0;
            ::waitpid(child, &status, 0);
            const char* shape_name = shape == Shape::fifo ? "FIFO" : shape == Shape::folder ? "folder" : "link to FIFO";
            ASSERT_FALSE(WIFSIGNALED(status)) << reader.name << " as a " << shape_name << " blocked";
            EXPECT_EQ(WEXITSTATUS(status), 0) << reader.name << " as a " << shape_name << " was not refused";
        }
    }
}

}  // namespace

namespace {

// Every saved file whose place holds a link to a file elsewhere. A link of the user's own (a
// settings.ini kept in a dotfiles folder) is written through where the file's reader follows
// links: the link stays, the file it points at gets the new contents and keeps its mode. A link
// another user made, or one in a folder other users can write to, is replaced and the file it
// pointed at left as it was.
enum class LinkOwner { own, other_user, shared_folder };

TEST(HostileFiles, SavesWriteThroughOwnLinksOnly) {
    for (const reliability::SaveKind& kind : reliability::save_kinds()) {
        for (const LinkOwner owner : {LinkOwner::own, LinkOwner::other_user, LinkOwner::shared_folder}) {
            if (owner == LinkOwner::other_user && ::geteuid() != 0) continue;  // only root can give it away
            testing_support::TempDir dir;
            kind.prepare(dir.path());
            const fs::path outside = dir.path() / "dotfiles/outside.txt";
            testing_support::write_file(outside, "not yours\n");
            fs::permissions(outside, fs::perms(0600));
            const fs::path file = kind.file(dir.path());
            fs::create_directories(file.parent_path());
            fs::create_symlink(outside, file);
            if (owner == LinkOwner::other_user) ASSERT_EQ(::lchown(file.c_str(), 65534, 65534), 0);
            if (owner == LinkOwner::shared_folder) fs::permissions(file.parent_path(), fs::perms(0777));
            const std::string label = kind.name + (owner == LinkOwner::own          ? " (own link)"
                                                   : owner == LinkOwner::other_user ? " (another user's link)"
                                                                                    : " (link in a shared folder)");
            EXPECT_TRUE(kind.save(dir.path(), 1)) << label;
            EXPECT_TRUE(kind.reads_back(dir.path(), 1)) << label;
            if (owner == LinkOwner::own && kind.follows_own_links) {
                EXPECT_TRUE(fs::is_symlink(file)) << label;
                EXPECT_NE(testing_support::read_file(outside), "not yours\n") << label;
                struct stat st {};
                ::stat(outside.c_str(), &st);
                EXPECT_EQ(st.st_mode & 0777, 0600u) << label;
            } else {
                EXPECT_FALSE(fs::is_symlink(file)) << label;
                EXPECT_EQ(testing_support::read_file(outside), "not yours\n") << label << " wrote through the link";
            }
        }
    }
}

}  // namespace
