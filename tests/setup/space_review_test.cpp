/*
 * Tests the free-space verdict, the path nesting check, the full review of the chosen folders and
 * the review's cache key. space_verdict turns measured sizes into an ok flag and a message for the
 * user. review_space looks at the dump on disk and rejects nested, missing or wrong folders;
 * otherwise it reports the same kind of space message. Expected texts are compared whole or by
 * prefix, so any change in the verdict's wording breaks these tests.
 */
#include "setup/space_review.h"

#include <gtest/gtest.h>

#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

TEST(SpaceVerdict, OneDrive) {
    // With an 8 GiB dump on one drive and HD generation asked for, 36 GiB is required. So 40 GiB
    // available passes and 35 GiB fails, and the data figure of 0 does not block the verdict.
    app::SpaceFacts facts{8 * app::kGiB, 40 * app::kGiB, 0, true};
    auto hd = app::space_verdict(facts, true);
    EXPECT_TRUE(hd.ok);
    EXPECT_EQ(hd.message,
              "Setup working space: 36.0 GiB required; 40.0 GiB available on the destination drive. Includes the "
              "game-copy space and temporary build files and optional HD generation.");
    facts.install_available = 35 * app::kGiB;
    auto short_hd = app::space_verdict(facts, true);
    EXPECT_FALSE(short_hd.ok);
    // rfind with position 0 can only match at the very start, so this checks that the message
    // opens with the failure prefix followed by the same requirement.
    EXPECT_EQ(short_hd.message.rfind("Not enough free space. Setup working space: 36.0 GiB required", 0), 0u);
    // With no dump to count and no HD generation, the requirement drops to 13 GiB, and the message
    // ends at "build files." without the HD clause.
    facts.dump_size = 0;  // already extracted
    facts.install_available = 13 * app::kGiB;
    auto plain = app::space_verdict(facts, false);
    EXPECT_TRUE(plain.ok);
    EXPECT_NE(plain.message.find("13.0 GiB required"), std::string::npos);
    EXPECT_NE(plain.message.find("build files."), std::string::npos);
}

TEST(SpaceVerdict, TwoDrives) {
    // 11.9 GiB plus one byte prints as 11.9 but stays below the 12 GiB the install drive needs. So
    // only the install drive fails while the data drive has plenty, yet the message still lists
    // both drives.
    app::SpaceFacts facts{8 * app::kGiB, uint64_t(11.9 * double(app::kGiB)) + 1, 500 * app::kGiB, false};
    auto r = app::space_verdict(facts, false);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.message,
              "Not enough free space. Install drive: 12 GiB required, 11.9 GiB available. Data drive: 9.0 GiB "
              "required, 500.0 GiB available. Includes temporary working space.");
    facts.install_available = 12 * app::kGiB;
    // One byte short of the 9 GiB data requirement fails and exactly 9 GiB passes, so available
    // space equal to the requirement is enough.
    facts.data_available = 9 * app::kGiB - 1;
    EXPECT_FALSE(app::space_verdict(facts, false).ok);
    facts.data_available = 9 * app::kGiB;
    EXPECT_TRUE(app::space_verdict(facts, false).ok);
}

TEST(Nesting, ComponentByComponent) {
    // Paths are compared component by component: a trailing slash changes nothing, a path counts
    // as within itself, and the root holds every absolute path.
    EXPECT_TRUE(app::path_within("/a/b", "/a"));
    EXPECT_TRUE(app::path_within("/a/b/", "/a/"));
    EXPECT_TRUE(app::path_within("/a", "/a"));
    EXPECT_FALSE(app::path_within("/a", "/a/b"));
    EXPECT_FALSE(app::path_within("/ab", "/a"));  // not a string prefix test
    EXPECT_TRUE(app::path_within("/x", "/"));
}

TEST(Review, Messages) {
    TempDir dir;
    fs::create_directories(dir / "dump");
    write_file(dir / "dump/default.xbe", std::string(1000, 'x'));
    write_file(dir / "dump/sub/file.bin", std::string(24, 'y'));
    // Only the dump exists on disk; the install and data folders are never created here.
    std::string dump = (dir / "dump").string(), install = (dir / "App").string(), data = (dir / "Data").string();
    const std::string nested = "Choose separate, non-nested folders for your game copy, installation and game data.";

    // Each of these pairs puts one folder inside another or makes two of them equal. The linked
    // case nests only once the symlink is resolved to its target.
    EXPECT_EQ(app::review_space(dump, install, install + "/Data", false).message, nested);
    EXPECT_EQ(app::review_space(data + "/dump", install, data, false).message, nested);
    EXPECT_EQ(app::review_space(dump, install, install, false).message, nested);
    fs::create_directories(dir / "real");
    fs::create_symlink(dir / "real", dir / "link");
    EXPECT_EQ(app::review_space(dump, (dir / "link").string(), (dir / "real/Data").string(), false).message, nested);

    // A missing dump and an existing folder without default.xbe give different messages, and both
    // are given instead of any space figure.
    EXPECT_EQ(app::review_space((dir / "none").string(), install, data, false).message,
              "The selected game copy was not found.");
    fs::create_directories(dir / "empty");
    EXPECT_EQ(app::review_space((dir / "empty").string(), install, data, false).message,
              "Choose the extracted Xbox folder containing default.xbe.");

    auto ok = app::review_space(dump, install, data, false);  // folders that do not exist yet
    // The dump here is about 1 KiB, which rounds away and leaves the 13.0 GiB figure that needs no
    // dump.
    EXPECT_NE(ok.message.find("Setup working space: 13.0 GiB required"), std::string::npos) << ok.message;
    write_file(dir / "Data/extraction-state.json", "{}");
    EXPECT_NE(app::review_space((dir / "empty").string(), install, data, false).message.find("13.0 GiB"),
              std::string::npos);  // the extracted copy makes the dump count 0 and skips its check
}

// Asked to stop, the walk of the dump ends before it has counted the files.
TEST(Review, StoppedWalkEndsEarly) {
    TempDir dir;
    write_file(dir / "dump/default.xbe", "x");
    write_file(dir / "dump/a/big.bin", "");
    // When the walk completes, this 40 GiB file adds to the 13 GiB base to give 53.0 GiB.
    fs::resize_file(dir / "dump/a/big.bin", 40 * app::kGiB);  // sparse: no space taken
    const std::string dump = (dir / "dump").string(), install = (dir / "App").string(), data = (dir / "Data").string();
    EXPECT_NE(app::review_space(dump, install, data, false).message.find("53.0 GiB required"), std::string::npos);
    // The flag is already set before the call, so the message must not report the full count.
    const std::atomic<bool> stop{true};
    EXPECT_EQ(app::review_space(dump, install, data, false, &stop).message.find("53.0 GiB required"),
              std::string::npos);
}

TEST(Review, KeyChangesWithEveryInput) {
    // The key joins the three paths with newlines and ends with 0 or 1 for the flag. The last
    // check shows that an empty field keeps its separator, so moving text from one field to
    // another changes the key.
    std::string k = app::review_key("d", "i", "a", false);
    EXPECT_EQ(k, "d\ni\na0");
    EXPECT_NE(k, app::review_key("d", "i", "a", true));
    EXPECT_NE(app::review_key("d\ni", "", "a", false), app::review_key("d", "i", "a", false));
}
