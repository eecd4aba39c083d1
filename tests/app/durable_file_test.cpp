#include "app/durable_file.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <vector>

#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// The flushes and closes a durable write makes, recorded with what each descriptor was.
struct Call {
    char what;  // 's' sync, 'c' close
    bool folder;
    ino_t inode;
    bool operator==(const Call& o) const { return what == o.what && folder == o.folder && inode == o.inode; }
};
std::vector<Call> g_calls;

void record(char what, int fd) {
    struct stat st {};
    ::fstat(fd, &st);
    g_calls.push_back({what, S_ISDIR(st.st_mode), st.st_ino});
}
int recording_sync(int fd) {
    record('s', fd);
    return ::fsync(fd);
}
int recording_close(int fd) {
    record('c', fd);
    return ::close(fd);
}
int failing_close(int fd) {
    record('c', fd);
    ::close(fd);
    errno = EIO;
    return -1;
}

// Swaps the durable write's calls for the scope.
struct SwappedCalls {
    explicit SwappedCalls(app::DurableCalls calls) : saved(app::durable_calls()) {
        app::durable_calls() = calls;
        g_calls.clear();
    }
    ~SwappedCalls() { app::durable_calls() = saved; }
    app::DurableCalls saved;
};

ino_t inode_of(const fs::path& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_ino;
}

}  // namespace

// The bytes are flushed before the file is closed and renamed, and the folder after the rename, so a
// power cut leaves the old file or the new one.
TEST(DurableFile, FlushesTheFileThenItsFolder) {
    TempDir dir;
    fs::path target = dir / "record.json";
    write_file(target, "old\n");
    SwappedCalls swapped({recording_sync, recording_close});
    std::string error;
    ASSERT_TRUE(app::write_file_durably(target, "new\n", ".new", error)) << error;
    const ino_t file = inode_of(target), folder = inode_of(dir.path());
    const std::vector<Call> expected = {
        {'s', false, file}, {'c', false, file}, {'s', true, folder}, {'c', true, folder}};
    EXPECT_TRUE(g_calls == expected);
}

TEST(DurableFile, AFailedCloseIsAFailedWrite) {
    TempDir dir;
    fs::path target = dir / "record.json";
    write_file(target, "old\n");
    SwappedCalls swapped({::fsync, failing_close});
    std::string error;
    EXPECT_FALSE(app::write_file_durably(target, "new\n", ".new", error));
    EXPECT_EQ(error, "Input/output error");
    EXPECT_EQ(read_file(target), "old\n");
    EXPECT_FALSE(fs::exists(dir / "record.json.new"));
}

TEST(DurableFile, ReplacesTargetAndLeavesNoSibling) {
    TempDir dir;
    fs::path target = dir / "record.json";
    write_file(target, "old\n");
    std::string error;
    ASSERT_TRUE(app::write_file_durably(target, "new\n", ".new", error));
    EXPECT_EQ(read_file(target), "new\n");
    EXPECT_FALSE(fs::exists(dir / "record.json.new"));
}

TEST(DurableFile, FailureKeepsTargetAndReportsSystemWords) {
    TempDir dir;
    fs::path target = dir / "missing-folder" / "record.json";
    std::string error;
    EXPECT_FALSE(app::write_file_durably(target, "x", ".new", error));
    EXPECT_EQ(error, "No such file or directory");

    // A target that is a non-empty folder cannot be renamed over: the sibling must be cleaned up.
    fs::path folder = dir / "busy";
    write_file(folder / "inside", "keep");
    EXPECT_FALSE(app::write_file_durably(folder, "x", ".tmp", error));
    EXPECT_FALSE(fs::exists(dir / "busy.tmp"));
    EXPECT_EQ(read_file(folder / "inside"), "keep");
}

TEST(DurableFile, ALinkOrFifoUnderTheSiblingNameIsReplacedNotFollowed) {
    TempDir dir;
    const fs::path outside = dir / "outside.txt", target = dir / "record.txt";
    write_file(outside, "keep\n");
    fs::create_symlink(outside, dir / "record.txt.part");
    std::string error;
    ASSERT_TRUE(app::write_file_durably(target, "new\n", ".part", error));
    EXPECT_EQ(read_file(target), "new\n");
    EXPECT_EQ(read_file(outside), "keep\n");
    EXPECT_FALSE(fs::is_symlink(target));

    // Opening a FIFO for writing would wait for a reader that never comes.
    ASSERT_EQ(mkfifo((dir / "record.txt.part").c_str(), 0600), 0);
    ASSERT_TRUE(app::write_file_durably(target, "newer\n", ".part", error));
    EXPECT_EQ(read_file(target), "newer\n");
}

TEST(DurableFile, TheReplacedFileKeepsItsMode) {
    TempDir dir;
    const fs::path target = dir / "settings.ini";
    write_file(target, "old\n");
    fs::permissions(target, fs::perms(0640));
    std::string error;
    ASSERT_TRUE(app::write_file_durably(target, "new\n", ".tmp", error));
    EXPECT_EQ(fs::status(target).permissions(), fs::perms(0640));
}

TEST(ReadWholeFile, RefusesFilesLargerThanItsLimit) {
    TempDir dir;
    const fs::path record = dir / "installed.json";
    write_file(record, std::string(100, 'x'));
    std::string text;
    EXPECT_TRUE(app::read_whole_file(record, text, 100));
    EXPECT_EQ(text.size(), 100u);
    // One byte over, or a sparse file far over: nothing is read into memory.
    write_file(record, std::string(101, 'x'));
    EXPECT_FALSE(app::read_whole_file(record, text, 100));
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(text, "");
    fs::resize_file(record, uint64_t(1) << 30);
    EXPECT_FALSE(app::read_whole_file(record, text, app::kRecordSizeLimit));
    EXPECT_EQ(app::read_error_text(EFBIG, app::kRecordSizeLimit), "larger than 64 KiB");
    EXPECT_EQ(app::read_error_text(EFBIG, 4 << 20), "larger than 4 MiB");
    EXPECT_EQ(app::read_error_text(EACCES, 4 << 20), "Permission denied");
}
