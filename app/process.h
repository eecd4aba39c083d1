// process: starting, watching and replacing processes, advisory locks, and the environment.
// Children are started from argument vectors, never through a shell. Lock files are close-on-exec,
// so children never hold them; the game, which replaces the launcher, inherits the play lock.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace app {

namespace fs = std::filesystem;

// Child results: -1 still running (or no child), 0-255 the exit status, 4 killed by a signal or
// not waitable.
constexpr int kChildRunning = -1;
constexpr int kChildSignalled = 4;

int take_lock(const fs::path& path);  // exclusive non-blocking flock; descriptor or -1
void release_lock(int fd);
bool take_play_lock();  // installation folder/"play.lock"; false when busy
void release_play_lock();
bool play_lock_held();

// Starts argv[0] (a path; no PATH search) with `env` ("NAME=value" entries) or, when `env` is
// null, the launcher's environment. False with the system's words in `error` on failure.
bool spawn_child(const std::vector<std::string>& argv, const std::vector<std::string>* env, int& pid,
                 std::string& error);
// Starts argv[0] with the launcher's environment and every descriptor from 3 up closed in the child;
// a name without "/" is looked up in PATH. False with the system's words in `error` on failure.
bool spawn_closed_child(const std::vector<std::string>& argv, int& pid, std::string& error);
// The same, giving the error number: 0 on success.
int spawn_searched(const std::vector<std::string>& argv, int& pid);
int poll_child(int& pid);  // never blocks
int wait_child(int& pid);  // blocks until the child has ended

// Replaces the process with argv[0] (by path), after changing to `dir` when not empty. With
// `keep_locks` the held locks survive into the new program. Returns only on failure, with the
// system's words.
std::string replace_process(const std::vector<std::string>& argv, const fs::path& dir, bool keep_locks);

// At most `max_bytes` from byte `offset` of `path`; empty when unreadable or unreachable.
std::string read_file_part(const fs::path& path, unsigned long long offset, size_t max_bytes);

// When standard error is not a terminal: appends standard output to base+".log" and standard
// error to base+".log.err".
void redirect_output_to_log(const fs::path& base);

void set_env(const std::string& name, const std::string& value);
void unset_env(const std::string& name);
bool is_executable(const fs::path& path);
bool is_writable(const fs::path& path);
bool change_directory(const fs::path& path);

}  // namespace app

namespace pcui {

// Starts `program`, searched in PATH, with `args` (args[0] is the name the child sees), closing
// every descriptor from 3 up in the child. A detached thread reaps it. False when it cannot start.
bool spawn_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace pcui
