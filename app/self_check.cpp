/*
 * Holds both sides of the self-check. run_self_check runs inside the copy being checked and prints
 * its setup files' version and commit. check_app_copy runs in the launcher: it starts that copy
 * with self_check_command and self_check_environment, collects its standard output through a pipe,
 * and polls the pipe and waitpid in one loop until the child ends or the deadline passes. It then
 * judges the exit status and parses the output with parse_self_check_output; output beyond
 * kOutputLimit bytes is dropped.
 */
#include "app/self_check.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "app/app_image.h"
#include "app/app_update.h"
#include "app/entry.h"
#include "app/locations.h"
#include "app/process.h"
#include "app/records.h"

extern char** environ;

namespace app {

namespace {

// Cap on the child output that is kept: 64 KiB.
constexpr size_t kOutputLimit = 64 * 1024;

// Compares only the first strlen(prefix) bytes. Each kDropped prefix ends in '=', so "APPDIR="
// matches "APPDIR=/x" but not "APPDIR_X=1".
bool starts_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// Reads what is waiting on the non-blocking `fd` into `out` (up to the limit); false at the end.
bool read_available(int fd, std::string& out) {
    char buffer[4096];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            out.append(buffer, size_t(n));
            // Reading continues past the cap so the pipe keeps draining and the child never blocks
            // on a full pipe; the excess is thrown away.
            if (out.size() > kOutputLimit) out.resize(kOutputLimit);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EAGAIN means the pipe is empty but still open (true). n == 0 is the end of the output,
        // and any other error is treated the same way (false).
        return n < 0 && errno == EAGAIN;
    }
}

// Gives, for example, "exit 1" or "ended by signal 15"; the text becomes the reason check_app_copy
// reports.
std::string exit_reason(int status) {
    if (WIFEXITED(status)) return "exit " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "ended by signal " + std::to_string(WTERMSIG(status));
    return "ended abnormally";
}

}  // namespace

int run_self_check() {
    // The copy checks its own setup files, whatever payload its starter was told to use.
    unset_env("TARVO_SETUP_PAYLOAD");
    EntryState& entry = entry_state();
    const fs::path image = app_image_path();
    // Set before payload_manifest_value is called, because that function reads setup_payload_dir
    // from the entry state.
    entry.setup_payload_dir = setup_payload_location({});
    const std::string version = payload_manifest_value("version");
    // Each failure exits 1 and writes only to standard error, so the checking side finds no
    // version in the output.
    if (image.empty()) {
        std::fprintf(stderr, "[APP] self-check: this copy does not run from its AppImage\n");
        return 1;
    }
    if (version.empty()) {
        std::fprintf(stderr, "[APP] self-check: %s holds no setup files\n", image.c_str());
        return 1;
    }
    // These two lines are the whole output that parse_self_check_output reads. A manifest without
    // source_commit gives an empty "commit=".
    std::printf("version=%s\ncommit=%s\n", version.c_str(), payload_manifest_value("source_commit").c_str());
    std::fflush(stdout);
    std::fprintf(stderr, "[APP] self-check: %s runs with setup files v%s\n", image.c_str(), version.c_str());
    return 0;
}

// parse_update_result splits the text into keys. A missing key leaves its field empty, and
// check_app_copy treats an empty version as a failure.
AppIdentity parse_self_check_output(const std::string& text) {
    const auto values = parse_update_result(text);
    AppIdentity identity;
    if (auto it = values.find("version"); it != values.end()) identity.version = it->second;
    if (auto it = values.find("commit"); it != values.end()) identity.commit = it->second;
    return identity;
}

std::vector<std::string> self_check_command(const fs::path& app) { return {app.string(), "--self-check"}; }

std::vector<std::string> self_check_environment() {
    static const char* const kDropped[] = {"APPIMAGE=",
                                           "APPDIR=",
                                           "OWD=",
                                           "ARGV0=",
                                           "TARVO_SETUP_PAYLOAD=",
                                           "RECOMP_LAUNCHER_SCRIPT=",
                                           "RECOMP_APP_NO_DIALOG="};
    std::vector<std::string> env;
    // Keeps every entry, in order, that starts with none of the dropped prefixes.
    for (char** entry = environ; entry && *entry; ++entry) {
        bool dropped = false;
        for (const char* name : kDropped) dropped = dropped || starts_with(*entry, name);
        if (!dropped) env.emplace_back(*entry);
    }
    // Added after filtering, so the child always gets this value whatever the launcher's own
    // setting was.
    env.emplace_back("RECOMP_APP_NO_DIALOG=1");
    return env;
}

bool check_app_copy(const fs::path& app, int seconds, AppIdentity& identity, std::string& why) {
    int pipe_fds[2];
    // Both ends are close-on-exec. The dup2 file action gives the child a copy of the write end as
    // its standard output, and that copy is not close-on-exec, so the child can still write to it.
    if (::pipe2(pipe_fds, O_CLOEXEC) != 0) {
        why = std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    ::posix_spawn_file_actions_init(&actions);
    ::posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<std::string> argv = self_check_command(app), env = self_check_environment();
    std::vector<char*> args, envp;
    for (std::string& a : argv) args.push_back(a.data());
    for (std::string& e : env) envp.push_back(e.data());
    args.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = 0;
    // No PATH search: app is used as a path. The child keeps the launcher's standard input and
    // error, and descriptors 3 and up are closed. The parent closes its write end right after, so
    // reading sees the end of output once the child's copy is closed.
    const int rc = ::posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
    ::posix_spawn_file_actions_destroy(&actions);
    ::close(pipe_fds[1]);
    if (rc != 0) {
        ::close(pipe_fds[0]);
        why = std::strerror(rc);
        return false;
    }
    ::fcntl(pipe_fds[0], F_SETFL, O_NONBLOCK);

    // steady_clock is used so the deadline is not moved by changes to the wall clock.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    std::string output;
    bool open = true, timed_out = false;
    int lost = 0;  // the error of a child that could not be waited for
    int status = 0;
    for (;;) {
        // While the pipe is open, poll waits up to 50 ms for output. Once the output has ended,
        // the loop sleeps 20 ms between waitpid checks instead.
        if (open) {
            pollfd watch{pipe_fds[0], POLLIN, 0};
            ::poll(&watch, 1, 50);
            open = read_available(pipe_fds[0], output);
        } else {
            ::usleep(20 * 1000);
        }
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        // Reaped: status now holds how the child ended.
        if (done == pid) break;
        if (done < 0 && errno != EINTR) {
            lost = errno;
            break;
        }
        // At the deadline the child gets SIGTERM and is then waited for with no further time
        // limit.
        if (std::chrono::steady_clock::now() >= deadline) {
            // The AppImage's runtime passes this on to the app and then takes its image down.
            ::kill(pid, SIGTERM);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            timed_out = true;
            break;
        }
    }
    // A last read picks up output written just before the child ended.
    if (open) read_available(pipe_fds[0], output);
    ::close(pipe_fds[0]);
    // The failures are checked in order: wait error, timeout, exit status, missing version. The
    // first one that applies becomes the reason.
    if (lost) {
        why = std::strerror(lost);
        return false;
    }
    if (timed_out) {
        why = "it did not finish within " + std::to_string(seconds) + " seconds";
        return false;
    }
    // A non-zero exit or a signal fails the check even when a version was printed.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = exit_reason(status);
        return false;
    }
    identity = parse_self_check_output(output);
    if (identity.version.empty()) {
        why = "it named no version";
        return false;
    }
    return true;
}

}  // namespace app
