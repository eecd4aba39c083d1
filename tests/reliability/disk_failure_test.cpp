// Saves onto a full disk and onto a read-only mount: each save reports the failure, the old file
// stays whole and readable, and no temporary sibling is left behind. Real mounts (a small tmpfs),
// so these need the right to mount; without it they are skipped.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <cerrno>

#include "reliability/save_kinds.h"
#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using reliability::SaveKind;

// A tmpfs of `size` mounted on a fresh folder for the test's lifetime.
struct SmallDisk {
    explicit SmallDisk(const char* size) : options(std::string("size=") + size) {
        mounted = ::mount("tmpfs", dir.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
    }
    ~SmallDisk() {
        if (mounted) ::umount2(dir.path().c_str(), MNT_DETACH);
    }
    bool make_read_only() {
        return ::mount(nullptr, dir.path().c_str(), nullptr, MS_REMOUNT | MS_RDONLY, options.c_str()) == 0;
    }
    // Writes a filler file until the disk refuses more.
    void fill() {
        int fd = ::open((dir.path() / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {}
        std::string byte(1, 'x');
        while (::write(fd, byte.data(), 1) > 0) {}
        ::close(fd);
    }
    testing_support::TempDir dir;
    std::string options;
    bool mounted = false;
};

// Every entry of the saved file's folder other than the file itself and the filler.
std::vector<std::string> leftovers(const fs::path& file) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(file.parent_path())) {
        std::string name = entry.path().filename().string();
        if (entry.path() != file && name != "filler") names.push_back(name);
    }
    return names;
}

class DiskFailure : public ::testing::TestWithParam<size_t> {};

TEST_P(DiskFailure, FullDiskKeepsTheOldFile) {
    const SaveKind& kind = reliability::save_kinds()[GetParam()];
    SmallDisk disk("256k");
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    const fs::path root = disk.dir.path();
    kind.prepare(root);
    ASSERT_TRUE(kind.save(root, 0));
    const std::string before = testing_support::read_file(kind.file(root));
    disk.fill();
    EXPECT_FALSE(kind.save(root, 1)) << kind.name << " reported success on a full disk";
    EXPECT_EQ(testing_support::read_file(kind.file(root)), before);
    EXPECT_TRUE(kind.reads_back(root, 0));
    EXPECT_EQ(leftovers(kind.file(root)), std::vector<std::string>{});
}

TEST_P(DiskFailure, ReadOnlyMountKeepsTheOldFile) {
    const SaveKind& kind = reliability::save_kinds()[GetParam()];
    SmallDisk disk("1m");
    if (!disk.mounted) GTEST_SKIP() << "cannot mount a tmpfs here";
    const fs::path root = disk.dir.path();
    kind.prepare(root);
    ASSERT_TRUE(kind.save(root, 0));
    const std::string before = testing_support::read_file(kind.file(root));
    ASSERT_TRUE(disk.make_read_only());
    EXPECT_FALSE(kind.save(root, 1)) << kind.name << " reported success on a read-only disk";
    EXPECT_EQ(testing_support::read_file(kind.file(root)), before);
    EXPECT_TRUE(kind.reads_back(root, 0));
    EXPECT_EQ(leftovers(kind.file(root)), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(EveryKind, DiskFailure, ::testing::Range<size_t>(0, reliability::save_kinds().size()),
                         [](const auto& info) { return reliability::save_kind_test_name(info.param); });

}  // namespace
