#include "app/process.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <chrono>
#include <thread>

#include "app/records.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::ScopedRestore;
using testing_support::TempDir;

namespace {

// Runs the script with our own environment, since nullptr is passed, and returns its exit code. If
// spawning fails, pid stays 0 and wait_child gives kChildRunning.
int run_sh(const std::string& script) {
    int pid = 0;
    std::string error;
    EXPECT_TRUE(app::spawn_child({"/bin/sh", "-c", script}, nullptr, pid, error)) << error;
    return app::wait_child(pid);
}

bool cloexec(int fd) { return (::fcntl(fd, F_GETFD) & FD_CLOEXEC) != 0; }

fs::path stand_in_game() { return testing_support::payload_dir() / "engine/stand-in-game"; }

// The descriptor numbers listed in a stand-in game report.
std::vector<std::string> reported_fds(const std::string& report) {
    std::vector<std::string> fds;
    size_t at = 0;
    // Each "\nfd=" starts a report line, and the value runs to the next newline. For
    // "x\nfd=0\nfd=1\n" this gives "0" and "1". Without a final newline, find returns npos and
    // substr takes the rest.
    while ((at = report.find("\nfd=", at)) != std::string::npos) {
        at += 4;
        fds.push_back(report.substr(at, report.find('\n', at) - at));
    }
    return fds;
}

}  // namespace

TEST(Children, ExitStatusesAndSignals) {
    EXPECT_EQ(run_sh("exit 0"), 0);
    EXPECT_EQ(run_sh("exit 4"), 4);
    EXPECT_EQ(run_sh("exit 255"), 255);
    // Death by a signal gives kChildSignalled, whichever signal it was, rather than a shell-style
    // 128 plus the signal number.
    EXPECT_EQ(run_sh("kill -9 $$"), app::kChildSignalled);
    EXPECT_EQ(run_sh("kill -TERM $$"), app::kChildSignalled);
}

TEST(Children, PollNeverBlocksAndClearsThePid) {
    int none = 0;
    // A pid of 0 means there is no child, so both calls return kChildRunning at once.
    EXPECT_EQ(app::poll_child(none), app::kChildRunning);
    EXPECT_EQ(app::wait_child(none), app::kChildRunning);

    int pid = 0;
    std::string error;
    ASSERT_TRUE(app::spawn_child({"/bin/sh", "-c", "sleep 0.3; exit 7"}, nullptr, pid, error));
    EXPECT_EQ(app::poll_child(pid), app::kChildRunning);
    EXPECT_NE(pid, 0);
    int result = app::kChildRunning;
    // Up to 500 polls, 10 ms apart, allow 5 seconds for a child that takes 0.3 seconds.
    for (int i = 0; i < 500 && result == app::kChildRunning; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        result = app::poll_child(pid);
    }
    EXPECT_EQ(result, 7);
    // The poll that collects the exit status also sets pid to 0.
    EXPECT_EQ(pid, 0);
}

TEST(Children, SpawnFailureGivesSystemWordsAndNoSearch) {
    int pid = 123;
    std::string error;
    EXPECT_FALSE(app::spawn_child({"/no/such/program"}, nullptr, pid, error));
    EXPECT_EQ(pid, 0);
    // The error is the system's text for the failed exec, and pid is set back to 0 from its
    // starting value of 123.
    EXPECT_EQ(error, "No such file or directory");
    // A bare name is not looked up in PATH.
    EXPECT_FALSE(app::spawn_child({"sh", "-c", "exit 0"}, nullptr, pid, error));
}

TEST(Children, ExplicitEnvironmentReplacesOurs) {
    TempDir dir;
    ScopedEnv ours("TARVO_TEST_OURS", "yes");
    // TARVO_TEST_OURS is set in our environment but missing from this list, so the child prints
    // "none" for it.
    std::vector<std::string> env = {"ONLY=this", "PATH=/usr/bin:/bin"};
    int pid = 0;
    std::string error;
    ASSERT_TRUE(app::spawn_child(
        {"/bin/sh", "-c", "echo \"$ONLY-${TARVO_TEST_OURS:-none}\" > " + (dir / "out").string()}, &env, pid, error));
    EXPECT_EQ(app::wait_child(pid), 0);
    EXPECT_EQ(read_file(dir / "out"), "this-none\n");
}

TEST(Locks, ExclusiveAcrossProcessesAndNotInheritedByChildren) {
    TempDir dir;
    fs::path lock = dir / "play.lock";
    int fd = app::take_lock(lock);
    ASSERT_GE(fd, 0);
    EXPECT_TRUE(cloexec(fd));
    // A second open of the same lock file conflicts with the first, even inside one process.
    EXPECT_EQ(app::take_lock(lock), -1);  // a second open file is refused, even in this process
    // Another process cannot take it while we hold it...
    EXPECT_EQ(run_sh("flock -n " + lock.string() + " true"), 1);
    app::release_lock(fd);
    // ...and can once it is released.
    EXPECT_EQ(run_sh("flock -n " + lock.string() + " true"), 0);
}

TEST(Locks, PlayLockWithoutInstallationTakesNothing) {
    TempDir dir;
    ScopedRestore saved(app::install_state());
    app::install_state().install = dir / "not-there";
    // With no installation folder, taking the play lock reports success but holds nothing and
    // creates nothing.
    EXPECT_TRUE(app::take_play_lock());
    EXPECT_FALSE(app::play_lock_held());
    EXPECT_FALSE(fs::exists(dir / "not-there"));

    app::install_state().install = dir.path();
    EXPECT_TRUE(app::take_play_lock());
    EXPECT_TRUE(app::play_lock_held());
    EXPECT_TRUE(app::take_play_lock());  // already held
    EXPECT_EQ(run_sh("flock -n " + (dir / "play.lock").string() + " true"), 1);
    app::release_play_lock();
    EXPECT_FALSE(app::play_lock_held());
    EXPECT_EQ(run_sh("flock -n " + (dir / "play.lock").string() + " true"), 0);
}

TEST(Replace, FailureRestoresCloseOnExec) {
    TempDir dir;
    int fd = app::take_lock(dir / "a.lock");
    ASSERT_GE(fd, 0);
    // A failed replacement must leave the lock descriptor close-on-exec, so later children do not
    // inherit it.
    EXPECT_EQ(app::replace_process({"/no/such/game", "--no-launcher"}, {}, true), "No such file or directory");
    EXPECT_TRUE(cloexec(fd));
    std::string here = fs::current_path().string();
    // Failing to enter the missing working folder also leaves our own current folder unchanged.
    EXPECT_EQ(app::replace_process({"/bin/true"}, dir / "missing", true), "No such file or directory");
    EXPECT_EQ(fs::current_path().string(), here);
    app::release_lock(fd);
}

TEST(Descriptors, ChildInheritsOpenFilesButNoLock) {
    TempDir dir;
    int lock = app::take_lock(dir / "x.lock");
    // Opened without O_CLOEXEC, so the child is expected to inherit it and list its path in the
    // report.
    int plain = ::open((dir / "plain").c_str(), O_WRONLY | O_CREAT, 0644);  // not close-on-exec
    ScopedEnv report("TARVO_STAND_IN_REPORT", (dir / "report").string());
    int pid = 0;
    std::string error;
    ASSERT_TRUE(app::spawn_child({stand_in_game().string(), "--no-launcher"}, nullptr, pid, error)) << error;
    EXPECT_EQ(app::wait_child(pid), 0);
    std::string text = read_file(dir / "report");
    EXPECT_NE(text.find((dir / "plain").string()), std::string::npos) << text;
    EXPECT_EQ(text.find("x.lock"), std::string::npos) << text;
    ::close(plain);
    app::release_lock(lock);
}

TEST(Descriptors, DetachedProgramGetsOnlyTheStandardStreams) {
    TempDir dir;
    int lock = app::take_lock(dir / "x.lock");
    int plain = ::open((dir / "plain").c_str(), O_WRONLY | O_CREAT, 0644);
    ScopedEnv report("TARVO_STAND_IN_REPORT", (dir / "report").string());
    ASSERT_TRUE(pcui::spawn_detached(stand_in_game().string(), {"stand-in-game", "--no-launcher"}));
    // Waits up to 5 seconds for the first "fd=" line, then 50 ms more so the report can be
    // finished before it is read.
    for (int i = 0; i < 500 && read_file(dir / "report").find("fd=") == std::string::npos; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Only the three standard streams are inherited. Each reported number must begin with a
    // character no greater than '2'.
    EXPECT_EQ(reported_fds(read_file(dir / "report")).size(), 3u) << read_file(dir / "report");
    for (const auto& fd : reported_fds(read_file(dir / "report"))) EXPECT_LE(fd[0], '2') << fd;
    EXPECT_FALSE(pcui::spawn_detached("no-such-program-anywhere", {"x"}));
    ::close(plain);
    app::release_lock(lock);
}

TEST(Files, ReadFilePart) {
    TempDir dir;
    testing_support::write_file(dir / "f", "0123456789");
    // Reads at most the given length from the offset. Offset 8 with length 100 on a ten-byte file
    // gives "89". An offset at or past the end, or a missing file, gives "".
    EXPECT_EQ(app::read_file_part(dir / "f", 0, 4), "0123");
    EXPECT_EQ(app::read_file_part(dir / "f", 8, 100), "89");
    EXPECT_EQ(app::read_file_part(dir / "f", 10, 100), "");
    EXPECT_EQ(app::read_file_part(dir / "f", 50, 100), "");
    EXPECT_EQ(app::read_file_part(dir / "missing", 0, 100), "");
}
