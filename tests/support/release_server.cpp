/*
 * Starts the release script under python3 as a child whose stdout is a pipe, waits for the port it
 * prints first, and keeps the child's pid. stop(), which the destructor also calls, ends that
 * child, and api() builds addresses from the port.
 */
#include "release_server.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>
#include <stdexcept>

// The child is given the test's own environment through this.
extern char** environ;

namespace testing_support {

ReleaseServer::ReleaseServer(const fs::path& app, const std::string& tag) {
    // Replace leaves only the owner's rights, so the CA key the script writes here is not readable
    // by other users.
    fs::permissions(dir.path(), fs::perms::owner_all, fs::perm_options::replace);  // it holds a CA key
    int out[2];
    if (::pipe2(out, O_CLOEXEC)) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    std::string script = (source_dir() / "tests/support/release_server.py").string();
    std::vector<std::string> argv{"/usr/bin/python3", "-B", script, dir.path().string(), app.string(), tag};
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t child = 0;
    int rc = posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    if (rc != 0) {
        ::close(out[0]);
        throw std::runtime_error("cannot start the release server");
    }
    pid = child;
    // The first line of its output is the port, written once it listens.
    std::string line;
    // Reads one byte at a time until a newline, 30 seconds of silence, or end of output. A server
    // that exits first leaves the line empty.
    pollfd fd{out[0], POLLIN, 0};
    char c = 0;
    while (line.find('\n') == std::string::npos && ::poll(&fd, 1, 30000) > 0 && ::read(out[0], &c, 1) == 1) line += c;
    ::close(out[0]);
    // atoi gives 0 for an empty or non-numeric line, so a failed start ends the child and throws.
    port = std::atoi(line.c_str());
    if (port <= 0) {
        stop();
        throw std::runtime_error("the release server did not start");
    }
}

ReleaseServer::~ReleaseServer() { stop(); }

void ReleaseServer::stop() {
    // A pid of 0 means never started or already stopped, so calling stop() and then the destructor
    // is allowed.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    int status = 0;
    ::waitpid(pid, &status, 0);
    pid = 0;
}

std::string ReleaseServer::api(const std::string& mode) const {
    return "https://127.0.0.1:" + std::to_string(port) + "/" + mode;
}

}  // namespace testing_support
