/*
 * Wraps the POSIX calls the launcher needs: advisory flock locks, children started with
 * posix_spawn and reaped with waitpid, replacing the process with execv, partial file reads, log
 * redirection and environment helpers. take_lock records each descriptor in g_held_locks, so
 * replace_process can clear close-on-exec on all of them before execv and set it again if execv
 * fails. The play lock is one of those descriptors, also kept in g_play_lock. The child functions
 * treat pid 0 as "no child", and poll_child and wait_child set it back to 0 once the child is
 * reaped, so a reaped pid is not waited for twice.
 */
#include "app/process.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/durable_file.h"
#include "app/records.h"

// Declared here because posix_spawn, posix_spawnp and execv-style calls need the current
// environment list when no explicit one is given.
extern char** environ;

namespace app {

//--------------------------------------------------------------------------------------------------
// [SECTION] Locks
//--------------------------------------------------------------------------------------------------

namespace {

std::vector<int> g_held_locks;  // every lock descriptor, in the order taken (main thread only)
// Descriptor of the play lock while it is held, -1 otherwise; while held it is also an entry of
// g_held_locks.
int g_play_lock = -1;

// Turns FD_CLOEXEC on or off and keeps the descriptor's other flags; a descriptor whose flags
// cannot be read is left alone.
void set_cloexec(int fd, bool on) {
    int flags = ::fcntl(fd, F_GETFD);
    if (flags < 0) return;
    ::fcntl(fd, F_SETFD, on ? (flags | FD_CLOEXEC) : (flags & ~FD_CLOEXEC));
}

// Builds the null-terminated char* array that the spawn and exec calls expect, e.g. {"a","b"}
// gives {"a","b",nullptr}. The pointers point into `strings`, so that vector must outlive every
// use of the result and stay unchanged meanwhile.
std::vector<char*> c_strings(const std::vector<std::string>& strings) {
    std::vector<char*> out;
    out.reserve(strings.size() + 1);
    for (const auto& s : strings) out.push_back(const_cast<char*>(s.c_str()));
    out.push_back(nullptr);
    return out;
}

// Maps a waitpid status to the exit code 0-255, or to kChildSignalled for any other ending; a
// child that exits with code 4 gives the same value.
int child_result(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    return kChildSignalled;
}

}  // namespace

// Opens the lock file, creating it if needed, and tries an exclusive flock without waiting: when
// another open of the file holds it, the descriptor is closed and -1 is returned. O_CLOEXEC keeps
// spawned children from inheriting the lock.
int take_lock(const fs::path& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) return -1;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return -1;
    }
    // Remembered so that replace_process can pass every held lock to the new program.
    g_held_locks.push_back(fd);
    return fd;
}

// Closing the descriptor drops the flock. Removing it from the list keeps a later descriptor with
// the same number from being taken for a lock. A negative fd does nothing, so release_play_lock is
// harmless when no lock is held.
void release_lock(int fd) {
    if (fd < 0) return;
    ::close(fd);
    g_held_locks.erase(std::remove(g_held_locks.begin(), g_held_locks.end(), fd), g_held_locks.end());
}

bool take_play_lock() {
    // Once the lock is held, later calls succeed without opening the file again.
    if (g_play_lock >= 0) return true;
    const fs::path& folder = install_state().install;
    std::error_code ec;
    // With no install folder, or one that is not a directory, there is nothing to guard: this
    // reports success without taking a lock, and play_lock_held stays false.
    if (folder.empty() || !fs::is_directory(folder, ec)) return true;
    int fd = take_lock(folder / "play.lock");
    // Another process holds play.lock in this folder.
    if (fd < 0) return false;
    g_play_lock = fd;
    return true;
}

void release_play_lock() {
    release_lock(g_play_lock);
    g_play_lock = -1;
}

bool play_lock_held() { return g_play_lock >= 0; }

//--------------------------------------------------------------------------------------------------
// [SECTION] Children
//--------------------------------------------------------------------------------------------------

bool spawn_child(const std::vector<std::string>& argv, const std::vector<std::string>* env, int& pid,
                 std::string& error) {
    // pid is 0 on every failure path, which is the "no child" value that poll_child and wait_child
    // check for.
    pid = 0;
    if (argv.empty()) {
        error = std::strerror(EINVAL);
        return false;
    }
    std::vector<char*> args = c_strings(argv);
    std::vector<char*> env_list;
    if (env) env_list = c_strings(*env);
    pid_t child = 0;
    // args[0] is used as a path, with no PATH search. No file actions are given, so the child
    // inherits every descriptor not marked close-on-exec, including standard output and error.
    int rc = ::posix_spawn(&child, args[0], nullptr, nullptr, args.data(), env ? env_list.data() : environ);
    if (rc != 0) {
        // posix_spawn returns the error number instead of setting errno.
        error = std::strerror(rc);
        return false;
    }
    pid = int(child);
    return true;
}

// Returns an error number, 0 on success; an empty argv or an empty program name gives EINVAL
// without starting anything.
int spawn_searched(const std::vector<std::string>& argv, int& pid) {
    pid = 0;
    if (argv.empty() || argv[0].empty()) return EINVAL;
    posix_spawn_file_actions_t actions;
    int rc = ::posix_spawn_file_actions_init(&actions);
    if (rc != 0) return rc;
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<char*> args = c_strings(argv);
    pid_t child = 0;
    // posix_spawnp searches PATH only for a name without '/'.
    rc = ::posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc == 0) pid = int(child);
    return rc;
}

bool spawn_closed_child(const std::vector<std::string>& argv, int& pid, std::string& error) {
    const int rc = spawn_searched(argv, pid);
    if (rc != 0) error = std::strerror(rc);
    return rc == 0;
}

// Never blocks. It returns kChildRunning when pid is 0, while the child runs, or when interrupted.
// Otherwise it sets pid to 0 and returns the exit code or kChildSignalled. Any waitpid error other
// than EINTR, such as a child that was already reaped, also clears pid and returns
// kChildSignalled.
int poll_child(int& pid) {
    if (pid == 0) return kChildRunning;
    int status = 0;
    pid_t rc = ::waitpid(pid_t(pid), &status, WNOHANG);
    if (rc == 0) return kChildRunning;
    if (rc < 0) {
        if (errno == EINTR) return kChildRunning;
        pid = 0;
        return kChildSignalled;
    }
    pid = 0;
    return child_result(status);
}

// Blocks and retries after signals. It returns kChildRunning only for pid 0, and it clears pid
// whether the wait succeeded or failed.
int wait_child(int& pid) {
    if (pid == 0) return kChildRunning;
    int status = 0;
    pid_t rc;
    do {
        rc = ::waitpid(pid_t(pid), &status, 0);
    } while (rc < 0 && errno == EINTR);
    pid = 0;
    if (rc < 0) return kChildSignalled;
    return child_result(status);
}

std::string replace_process(const std::vector<std::string>& argv, const fs::path& dir, bool keep_locks) {
    if (argv.empty()) return std::strerror(EINVAL);
    // The chdir is not undone when a later step fails, so a failed call leaves the launcher in
    // `dir`.
    if (!dir.empty() && ::chdir(dir.c_str()) != 0) return std::strerror(errno);
    // Clearing close-on-exec lets each lock descriptor survive execv, so the new program keeps the
    // same open file description and its flock without reopening the file.
    if (keep_locks)
        for (int fd : g_held_locks) set_cloexec(fd, false);
    std::vector<char*> args = c_strings(argv);
    // Flushed now because execv discards whatever is still in the stdio buffers.
    std::fflush(stdout);
    std::fflush(stderr);
    ::execv(args[0], args.data());
    // errno is saved before the set_cloexec fcntl calls can change it.
    int err = errno;
    // On failure the locks become close-on-exec again, so later children do not inherit them.
    if (keep_locks)
        for (int fd : g_held_locks) set_cloexec(fd, true);
    return std::strerror(err);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Files, output and environment
//--------------------------------------------------------------------------------------------------

std::string read_file_part(const fs::path& path, unsigned long long offset, size_t max_bytes) {
    // The string is sized to max_bytes first and cut to what was read. An offset past the end
    // reads nothing and gives an empty string, and so does max_bytes 0.
    std::string bytes;
    int fd = open_regular_file(path);
    if (fd < 0) return bytes;
    // A failed seek returns empty rather than reading from the start of the file.
    if (::lseek(fd, off_t(offset), SEEK_SET) != off_t(offset)) {
        ::close(fd);
        return bytes;
    }
    bytes.resize(max_bytes);
    size_t got = 0;
    while (got < max_bytes) {
        ssize_t n = ::read(fd, bytes.data() + got, max_bytes - got);
        // Interrupted reads are retried. End of file or an error stops the loop and keeps what was
        // read so far.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    bytes.resize(got);
    return bytes;
}

void redirect_output_to_log(const fs::path& base) {
    // When standard error is a terminal, output stays on screen. Both streams are flushed first so
    // text already buffered goes to its earlier destination, not into the logs.
    if (::isatty(STDERR_FILENO)) return;
    std::fflush(stdout);
    std::fflush(stderr);
    // For base "/x/launcher", standard output appends to /x/launcher.log and standard error to
    // /x/launcher.log.err.
    const std::pair<const char*, int> streams[] = {{".log", STDOUT_FILENO}, {".log.err", STDERR_FILENO}};
    for (const auto& [suffix, target] : streams) {
        fs::path file = base;
        file += suffix;
        int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        // A log file that cannot be opened leaves that stream unchanged.
        if (fd < 0) continue;
        ::dup2(fd, target);  // the duplicate is not close-on-exec: children and the game inherit it
        ::close(fd);
    }
}

// The final 1 makes setenv overwrite an existing value.
void set_env(const std::string& name, const std::string& value) { ::setenv(name.c_str(), value.c_str(), 1); }
void unset_env(const std::string& name) { ::unsetenv(name.c_str()); }
// access checks permission with the process's real user and group ids.
bool is_executable(const fs::path& path) { return ::access(path.c_str(), X_OK) == 0; }
bool is_writable(const fs::path& path) { return ::access(path.c_str(), W_OK) == 0; }
bool change_directory(const fs::path& path) { return ::chdir(path.c_str()) == 0; }

}  // namespace app

namespace pcui {

// With empty args the child sees only the program name as argv[0]. posix_spawnp searches PATH for
// a program name without '/'. c_args points into argv, which lives until the spawn has returned.
bool spawn_detached(const std::string& program, const std::vector<std::string>& args) {
    posix_spawn_file_actions_t actions;
    if (::posix_spawn_file_actions_init(&actions) != 0) return false;
    ::posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::vector<std::string> argv = args.empty() ? std::vector<std::string>{program} : args;
    std::vector<char*> c_args;
    for (const auto& a : argv) c_args.push_back(const_cast<char*>(a.c_str()));
    c_args.push_back(nullptr);
    pid_t child = 0;
    int rc = ::posix_spawnp(&child, program.c_str(), &actions, nullptr, c_args.data(), environ);
    ::posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return false;
    // child is captured by value because the thread outlives this call. Its blocking waitpid reaps
    // the child so no zombie is left, and the caller never waits.
    std::thread([child] {
        int status = 0;
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    }).detach();
    return true;
}

}  // namespace pcui
