/*
 * Checks the play log helpers. Pruning keeps only the newest play logs, each with its .err
 * companion, and leaves every other file alone. A log's base name is built from a local time.
 */
#include "app/play_logs.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Sorted, so the smallest surviving play log comes first: its digits sort before the letters of
// the other two file names.
std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

TEST(PlayLogs, PruneKeepsTheNewestNineWithTheirCompanions) {
    TempDir dir;
    for (int i = 10; i < 22; ++i) {
        std::string base = "play-20260101-0000" + std::to_string(i);
        write_file(dir / (base + ".log"), "");
        write_file(dir / (base + ".log.err"), "");
    }
    write_file(dir / "setup-20250101-000000.log", "");  // other logs are not play logs
    write_file(dir / "play-notes.txt", "");
    app::prune_play_logs(dir.path(), 9);
    auto names = names_in(dir.path());
    // Twelve logs numbered 10 to 21, keeping nine, leaves 13 to 21. That is eighteen files with
    // their .err companions, plus the two files that are not play logs.
    EXPECT_EQ(names.size(), 9u * 2 + 2);
    EXPECT_EQ(names.front(), "play-20260101-000013.log");
    EXPECT_FALSE(fs::exists(dir / "play-20260101-000012.log.err"));
    EXPECT_TRUE(fs::exists(dir / "setup-20250101-000000.log"));
}

TEST(PlayLogs, BaseName) {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 13;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    // With -1, mktime works out daylight saving itself, so the fields come back unchanged in local
    // time. tm_mon counts from zero, so 11 shows as 12 in the name.
    t.tm_isdst = -1;
    EXPECT_EQ(app::play_log_base_name(std::mktime(&t)), "play-20261213-090507");
}
