// The release build's way of closing the parent's descriptors in a spawned child where the C library
// (glibc before 2.34) cannot: the child keeps none from 3 up, and one closed after the actions were
// made does not stop the spawn.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "packaging/appimage/bullseye_compat.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

TEST(ReleaseCompat, SpawnedChildKeepsNoDescriptorFromThreeUp) {
    TempDir dir;
    int kept = ::open("/dev/null", O_RDONLY);  // inherited unless closed
    int closed_late = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(kept, 3);
    ASSERT_GE(closed_late, 3);
    posix_spawn_file_actions_t actions;
    ASSERT_EQ(::posix_spawn_file_actions_init(&actions), 0);
    ASSERT_EQ(tarvo_spawn_close_open_fds(&actions, 3), 0);
    ::close(closed_late);

    // The child names each of the parent's descriptors it still holds; the standard ones as a control.
    const fs::path report = dir / "open.txt";
    const std::string fds = "0 1 2 " + std::to_string(kept) + " " + std::to_string(closed_late);
    const std::string command =
        "for fd in " + fds + "; do [ -e /proc/self/fd/$fd ] && echo $fd; done > '" + report.string() + "'";
    const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
    pid_t child = 0;
    int rc = ::posix_spawn(&child, "/bin/sh", &actions, nullptr, const_cast<char**>(argv), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(kept);
    ASSERT_EQ(rc, 0) << std::strerror(rc);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_EQ(read_file(report), "0\n1\n2\n");
}
