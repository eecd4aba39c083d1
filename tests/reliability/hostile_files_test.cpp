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
         return !app::read_whole_file(dir / "installed.json", text) && text.empty();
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

// Every saved file whose place holds a link to a file elsewhere: the save replaces the link and
// leaves the file it pointed at as it was.
TEST(HostileFiles, SavesNeverWriteThroughALink) {
    for (const reliability::SaveKind& kind : reliability::save_kinds()) {
        testing_support::TempDir dir;
        kind.prepare(dir.path());
        const fs::path outside = dir.path() / "outside.txt";
        testing_support::write_file(outside, "not yours\n");
        const fs::path file = kind.file(dir.path());
        fs::create_directories(file.parent_path());
        fs::create_symlink(outside, file);
        EXPECT_TRUE(kind.save(dir.path(), 1)) << kind.name;
        EXPECT_EQ(testing_support::read_file(outside), "not yours\n") << kind.name << " wrote through the link";
        EXPECT_TRUE(kind.reads_back(dir.path(), 1)) << kind.name;
    }
}

}  // namespace
