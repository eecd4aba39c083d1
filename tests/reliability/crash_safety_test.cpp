// Saves killed at random moments: a child process saves the two versions of a file over one
// another as fast as it can, SIGKILL ends it after a random delay, and the file must then be one
// whole version that the next start reads back, never a mix, a truncation or nothing.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <random>

#include "reliability/save_kinds.h"
#include "support/test_support.h"

namespace {

using reliability::SaveKind;
using testing_support::TempDir;

constexpr int kKills = 200;

[[noreturn]] void save_forever(const SaveKind& kind, const reliability::fs::path& dir) {
    // Quiet: a save may log a line each time.
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, STDERR_FILENO);
    for (int version = 1;; version ^= 1) kind.save(dir, version);  // the file holds version 0
}

class CrashSafety : public ::testing::TestWithParam<size_t> {};

TEST_P(CrashSafety, KilledSaveLeavesOneWholeVersion) {
    const SaveKind& kind = reliability::save_kinds()[GetParam()];
    TempDir dir;
    kind.prepare(dir.path());
    ASSERT_TRUE(kind.save(dir.path(), 1));
    const std::string one = testing_support::read_file(kind.file(dir.path()));
    ASSERT_TRUE(kind.save(dir.path(), 0));
    const std::string zero = testing_support::read_file(kind.file(dir.path()));
    ASSERT_NE(zero, one);

    std::mt19937 random(1234);
    std::uniform_int_distribution<int> delay_us(0, 20000);
    int seen[2] = {0, 0};
    for (int kill = 0; kill < kKills; ++kill) {
        pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) save_forever(kind, dir.path());
        ::usleep(delay_us(random));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);
        const std::string now = testing_support::read_file(kind.file(dir.path()));
        ASSERT_TRUE(now == zero || now == one) << kind.name << " after kill " << kill << ":\n" << now;
        const int version = now == one ? 1 : 0;
        ASSERT_TRUE(kind.reads_back(dir.path(), version)) << kind.name << " after kill " << kill;
        ++seen[version];
    }
    // Both versions were caught on disk, so the kills really landed during saves.
    EXPECT_GT(seen[0], 0) << kind.name;
    EXPECT_GT(seen[1], 0) << kind.name;
}

INSTANTIATE_TEST_SUITE_P(EveryKind, CrashSafety, ::testing::Range<size_t>(0, reliability::save_kinds().size()),
                         [](const auto& info) { return reliability::save_kind_test_name(info.param); });

}  // namespace
