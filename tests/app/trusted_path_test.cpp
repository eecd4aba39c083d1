#include "app/trusted_path.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "app/locations.h"
#include "app/records.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::write_file;

namespace {

constexpr uid_t kOtherUser = 65534;

// A folder whose every parent only root or this user can change: the shared temporary folder is
// not one, so it is made in the build folder.
class TrustedTree : public ::testing::Test {
protected:
    fs::path root;

    void SetUp() override {
        const std::string base_problem = app::untrusted_reason(testing_support::build_dir());
        if (!base_problem.empty()) GTEST_SKIP() << "the build folder itself is not trusted: " << base_problem;
        std::string pattern = (testing_support::build_dir() / "trusted-test-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root = pattern;
    }
    void TearDown() override {
        std::error_code ec;
        if (!root.empty()) fs::remove_all(root, ec);
    }

    fs::path folder(const std::string& name, fs::perms mode, uid_t owner = ::geteuid(), gid_t group = ::getegid()) {
        fs::path path = root / name;
        fs::create_directories(path);
        fs::permissions(path, mode);
        EXPECT_EQ(::chown(path.c_str(), owner, group), 0) << "changing owners needs root";
        return path;
    }
};

}  // namespace

TEST_F(TrustedTree, EveryFolderOnThePathIsChecked) {
    if (::geteuid() != 0) GTEST_SKIP() << "changing owners needs root";
    struct Case {
        const char* name;
        fs::perms mode;
        uid_t owner;
        gid_t group;
        const char* problem;  // the end of the reason, "" when trusted
    } cases[] = {
        {"own", fs::perms(0755), ::geteuid(), ::getegid(), ""},
        {"own-group-writes", fs::perms(0775), ::geteuid(), ::getegid(), ""},
        {"everyone-writes", fs::perms(0777), ::geteuid(), ::getegid(), " can be written by other users"},
        {"sticky-shared", fs::perms(01777), 0, 0, " can be written by other users"},
        {"other-group-writes", fs::perms(0775), ::geteuid(), kOtherUser, " can be written by other users"},
        {"another-users", fs::perms(0755), kOtherUser, kOtherUser, " belongs to another user"},
    };
    for (const Case& c : cases) {
        const fs::path dir = folder(c.name, c.mode, c.owner, c.group);
        write_file(dir / "inner/installed.json", "{}");
        // The place itself, and one two levels below it, whose own folders are fine.
        for (const fs::path& path : {dir, dir / "inner/installed.json"}) {
            const std::string reason = app::untrusted_reason(path);
            if (*c.problem == '\0') {
                EXPECT_EQ(reason, "") << path;
            } else {
                EXPECT_EQ(reason, dir.string() + c.problem) << path;
            }
        }
    }
    // A link from a trusted place into a shared folder is judged where it leads.
    fs::create_directory_symlink(root / "sticky-shared", root / "own/way-out");
    EXPECT_EQ(app::untrusted_reason(root / "own/way-out/inner"), (root / "sticky-shared").string() + cases[3].problem);
    EXPECT_NE(app::untrusted_reason(root / "missing"), "");
}

TEST_F(TrustedTree, SearchesBesideTheProgramSkipSharedFoldersAndTheAppImage) {
    // build/.../shared/bin is the program's folder; its parent holds a planted installation and
    // payload, as another user could leave them in /tmp beside an AppImage's mount.
    const fs::path shared = folder("shared", fs::perms(01777));
    const fs::path bin = shared / "bin";
    fs::create_directories(bin);
    write_file(shared / "installed.json", "{}");
    write_file(shared / "Resources/payload/manifest.json", "{}");

    EXPECT_EQ(app::installation_beside(bin, false), "");
    EXPECT_EQ(app::payload_beside(bin, false), "");

    // The same tree, nobody else able to write to it: both are taken.
    fs::permissions(shared, fs::perms(0755));
    EXPECT_EQ(app::installation_beside(bin, false), shared);
    EXPECT_EQ(app::payload_beside(bin, false), shared / "Resources/payload");

    // From an AppImage nothing outside the image is looked at; its own payload is.
    EXPECT_EQ(app::installation_beside(bin, true), "");
    EXPECT_EQ(app::payload_beside(bin, true), "");
    write_file(bin / "payload/manifest.json", "{}");
    EXPECT_EQ(app::payload_beside(bin, true), bin / "payload");

    // The program's own folder is its own tree: taken even inside a shared folder.
    fs::permissions(shared, fs::perms(01777));
    write_file(bin / "installed.json", "{}");
    EXPECT_EQ(app::installation_beside(bin, false), bin);
    EXPECT_EQ(app::payload_beside(bin, false), bin / "payload");
}
