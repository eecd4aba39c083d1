// Reading many files at once (FileHeads, read_song_tags_of) must give what reading them one by
// one gives, whatever the file: tagged, untagged, cut short, long enough to need its last bytes,
// with a tag longer than the head, or no music file at all.
#include "songs/file_heads.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include "song_files.h"
#include "songs/tags.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using app::FileHeads;
using app::SongTags;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;
using namespace song_files;

namespace {

size_t open_descriptors() {
    size_t n = 0;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd")) n += entry.path().filename() != ".";
    return n;
}

std::string text_frame(const std::string& id, const std::string& text) {
    return id3_frame(3, id, std::string(1, '\0') + text);
}

// One file of every kind the batched path treats differently, each listed once.
std::vector<std::string> mixed_files(const fs::path& dir) {
    const BaseAudio& base = base_audio();
    const std::string mp3 = read_file(base.mp3);
    std::vector<std::string> paths;
    auto add = [&](const fs::path& path, const std::string& bytes) {
        write_file(path, bytes);
        paths.push_back(path.string());
    };
    add(dir / "tagged.mp3",
        id3_tag(3, 0, text_frame("TIT2", "Title") + text_frame("TPE1", "Band") + text_frame("TALB", "Record")) + mp3);
    // The album is never found, so the frames are read past a picture that outgrows the head.
    add(dir / "covered.mp3", id3_tag(3, 0,
                                     text_frame("TIT2", "Covered") + id3_frame(3, "APIC", std::string(9000, '\x89')) +
                                         text_frame("TPE1", "Late Band")) +
                                 mp3);
    std::string stream;
    while (stream.size() < 4300000) stream += mp3;
    std::string tail(128, '\0');  // ID3v1: "TAG", then 30 bytes each of title, artist, album...
    tail.replace(0, 3, "TAG").replace(3, 10, "Tail Title").replace(33, 9, "Tail Band");
    add(dir / "long.mp3", stream + tail);  // past 4 MiB: only its last 128 bytes hold tags
    add(dir / "plain.flac", read_file(base.flac));
    add(dir / "plain.ogg", read_file(base.ogg));
    add(dir / "plain.wav", read_file(base.wav));
    add(dir / "short.wav", "RIFF");
    add(dir / "empty.mp3", "");
    fs::create_directories(dir / "folder.flac");
    paths.push_back((dir / "folder.flac").string());
    paths.push_back((dir / "missing.ogg").string());
    EXPECT_EQ(::mkfifo((dir / "pipe.mp3").c_str(), 0644), 0);
    paths.push_back((dir / "pipe.mp3").string());
    fs::create_symlink(dir / "tagged.mp3", dir / "link.mp3");
    paths.push_back((dir / "link.mp3").string());
    return paths;
}

}  // namespace

TEST(FileHeads, BatchedReadingGivesWhatFileByFileReadingGives) {
    TempDir dir;
    const std::vector<std::string> kinds = mixed_files(dir.path());
    // Enough files for several batches, each kind landing on different places in them.
    std::vector<std::string> paths;
    while (paths.size() < 2 * FileHeads::kBatch + 7) paths.insert(paths.end(), kinds.begin(), kinds.end());
    const size_t descriptors = open_descriptors();

    const std::vector<SongTags> batched = app::read_song_tags_of(paths);
    const std::vector<SongTags> one_by_one = app::read_song_tags_of(paths, app::FileReading::one_by_one);
    ASSERT_EQ(batched.size(), paths.size());
    ASSERT_EQ(one_by_one.size(), paths.size());
    for (size_t i = 0; i < paths.size(); ++i) {
        SongTags single;
        std::string error;
        app::read_song_tags(paths[i], single, error);
        for (const SongTags* got : {&batched[i], &one_by_one[i]}) {
            EXPECT_EQ(got->title, single.title) << paths[i];
            EXPECT_EQ(got->artist, single.artist) << paths[i];
            EXPECT_EQ(got->album, single.album) << paths[i];
        }
    }
    EXPECT_EQ(open_descriptors(), descriptors) << "every file is closed again";

    // And what they agree on is right.
    auto tags_of = [&](const char* name) {
        return batched[std::find(paths.begin(), paths.end(), (dir / name).string()) - paths.begin()];
    };
    EXPECT_EQ(tags_of("tagged.mp3").album, "Record");
    EXPECT_EQ(tags_of("covered.mp3").artist, "Late Band");
    EXPECT_EQ(tags_of("long.mp3").title, "Tail Title");
    EXPECT_EQ(tags_of("link.mp3").title, "Title");
    for (const char* unreadable : {"empty.mp3", "folder.flac", "missing.ogg", "pipe.mp3"}) {
        EXPECT_EQ(tags_of(unreadable).title, "(cannot read)") << unreadable;
    }
}

TEST(FileHeads, ReadsTheStatusAndHeadOfEachFile) {
    FileHeads heads;
    ASSERT_TRUE(heads.usable()) << "this system refuses io_uring; scans read file by file";
    TempDir dir;
    const std::string big(3 * app::TagSource::kHeadBytes, 'b');
    write_file(dir / "small", "abc");
    write_file(dir / "big", big);
    fs::create_directories(dir / "folder");
    const std::vector<std::string> paths{(dir / "small").string(), (dir / "big").string(), (dir / "folder").string(),
                                         (dir / "missing").string()};
    const size_t descriptors = open_descriptors();
    ASSERT_TRUE(heads.read(paths.data(), paths.size()));

    EXPECT_EQ(heads.head(0), "abc");
    EXPECT_EQ(heads.file(0).size, 3u);
    EXPECT_TRUE(S_ISREG(heads.file(0).mode));
    EXPECT_EQ(heads.head(1), big.substr(0, app::TagSource::kHeadBytes));
    EXPECT_EQ(heads.file(1).size, big.size());
    EXPECT_TRUE(S_ISDIR(heads.file(2).mode));
    EXPECT_EQ(heads.head(2), "");
    EXPECT_EQ(heads.file(3).error, ENOENT);
    EXPECT_EQ(heads.file(3).fd, -1);
    EXPECT_EQ(open_descriptors(), descriptors + 3);

    // The next batch closes the last one's files.
    ASSERT_TRUE(heads.read(paths.data(), 1));
    EXPECT_EQ(open_descriptors(), descriptors + 1);
}
