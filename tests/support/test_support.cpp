/*
 * Gives the tests scoped folders and environment variables, file helpers, and run_program, which
 * spawns a program in a process group of its own with stdin, stdout and stderr on pipes and
 * collects its output until a deadline. Every group it starts is recorded in a shared list.
 * end_leftover_processes later matches /proc against that list and kills stragglers. isolated_env,
 * make_stand_in_installation and the Steam helpers build the homes, environments and installations
 * that the end-to-end runs of the launcher and engine use.
 */
#include "test_support.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <stdexcept>

#include "app/flat_json.h"

namespace testing_support {

TempDir::TempDir() {
    // The pid keeps concurrent test processes apart, and the counter keeps folders within one
    // process apart.
    static std::atomic<int> counter{0};
    fs::path base = fs::temp_directory_path();
    for (;;) {
        root = base / ("tarvo-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
        std::error_code ec;
        // create_directory returns false with no error when the name exists, so the loop tries the
        // next number. Any other error throws.
        if (fs::create_directory(root, ec)) break;
        if (ec) throw std::runtime_error("cannot create " + root.string() + ": " + ec.message());
    }
}

TempDir::~TempDir() {
    std::error_code ec;
    // Tests may leave read-only folders behind; give write access back before removing.
    for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        // Links are skipped because fs::permissions follows them, and only folders inside the tree
        // should change.
        if (it->is_directory(ec) && !it->is_symlink(ec))
            fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
    }
    // The iterator does not visit the root itself. Every error goes to ec, so the destructor never
    // throws.
    fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ec);
    fs::remove_all(root, ec);
}

ScopedEnv::ScopedEnv(const std::string& n, std::optional<std::string> value) : name(n) {
    // The old value is captured before the change, so the destructor can restore either that value
    // or the variable's absence.
    if (const char* v = std::getenv(n.c_str())) old = v;
    if (value)
        ::setenv(n.c_str(), value->c_str(), 1);
    else
        ::unsetenv(n.c_str());
}

ScopedEnv::~ScopedEnv() {
    if (old)
        ::setenv(name.c_str(), old->c_str(), 1);
    else
        ::unsetenv(name.c_str());
}

void write_file(const fs::path& path, const std::string& bytes) {
    // A failed open or write leaves the stream failed, which throws below.
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

std::string read_file(const fs::path& path) {
    // A missing or unreadable file yields no bytes, so the result is an empty string, not an
    // error.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void make_executable(const fs::path& path) {
    // add keeps the existing bits and sets execute for owner, group and others.
    fs::permissions(path, fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec,
                    fs::perm_options::add);
}

namespace {

// run_program appends to g_groups and end_leftover_processes swaps it out, both under this lock.
std::mutex g_groups_mutex;
// Each entry is a child's pid, which is also its group id, since the child is spawned with
// setpgroup 0.
std::vector<pid_t> g_groups;  // the process groups run_program started

// The process group of a running process from /proc/<pid>/stat, or 0 when it has ended (a zombie
// counts as ended: its parent only has to collect it).
pid_t running_group_of(const std::string& pid) {
    const std::string stat = read_file("/proc/" + pid + "/stat");
    // The command name in field two is in parentheses and may contain ')' or spaces, so fields are
    // read after the last ')': state, parent pid, then group.
    const size_t close = stat.rfind(')');
    // A process that is gone leaves the file empty, so it reads as ended.
    if (close == std::string::npos || close + 2 >= stat.size()) return 0;
    char state = 0;
    int parent = 0, group = 0;
    if (std::sscanf(stat.c_str() + close + 2, "%c %d %d", &state, &parent, &group) != 3) return 0;
    return state == 'Z' || state == 'X' ? 0 : pid_t(group);
}

void drain(int fd, std::string& into) {
    char buffer[65536];
    for (;;) {
        // Blocking reads until end of file or an error other than EINTR, appending every byte.
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, size_t(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return;
    }
}

}  // namespace

RunResult run_program(const std::vector<std::string>& argv, const RunOptions& options) {
    RunResult result;
    int out_pipe[2], err_pipe[2], in_pipe[2];
    // Every end is close-on-exec, and the dup2 actions give the child its copies on 0, 1 and 2, so
    // it inherits no other pipe end.
    if (::pipe2(out_pipe, O_CLOEXEC) || ::pipe2(err_pipe, O_CLOEXEC) || ::pipe2(in_pipe, O_CLOEXEC))
        throw std::runtime_error("pipe failed");

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in_pipe[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], 2);
    if (!options.cwd.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.cwd.c_str());
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 makes the child lead a new group whose id is its pid, so kill(-pid) reaches it and
    // any descendants still in the group.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attr, 0);

    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    std::vector<std::string> env_text;
    // The child's environment is only options.env. An empty map gives it none at all.
    for (const auto& [k, v] : options.env) env_text.push_back(k + "=" + v);
    std::vector<char*> env;
    for (auto& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);

    pid_t pid = 0;
    // posix_spawn does not search PATH, so argv[0] must be a path.
    int rc = posix_spawn(&pid, args[0], &actions, &attr, args.data(), env.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    ::close(in_pipe[0]);
    // The parent already closed its copies of the child's ends, so output reaches end of file once
    // the child side closes. On failure only the parent's ends remain to close.
    if (rc != 0) {
        ::close(out_pipe[0]);
        ::close(err_pipe[0]);
        ::close(in_pipe[1]);
        throw std::runtime_error("cannot start " + argv[0]);
    }
    {
        std::lock_guard<std::mutex> lock(g_groups_mutex);
        // Recorded so end_leftover_processes can find descendants that outlive this call.
        g_groups.push_back(pid);
    }
    // The text goes in one write, then stdin is closed so the child reads end of input. An empty
    // text gives end of input at once.
    if (!options.stdin_text.empty()) (void)!::write(in_pipe[1], options.stdin_text.data(), options.stdin_text.size());
    ::close(in_pipe[1]);

    // One deadline covers both the output loop and the wait for exit below.
    auto deadline = std::chrono::steady_clock::now() + options.timeout;
    pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
    int open_count = 2;
    while (open_count > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        // At the deadline the whole group gets SIGKILL, and drain below reads what is left.
        if (left.count() <= 0) {
            result.timed_out = true;
            ::kill(-pid, SIGKILL);
            break;
        }
        // Each wait is capped at one second or the time left. For example, with 300 ms left poll
        // waits 300 ms, so the deadline is rechecked promptly.
        int n = ::poll(fds, 2, int(std::min<long long>(left.count(), 1000)));
        if (n < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            // POLLHUP and POLLERR count as readable so a closed pipe is read to its 0. poll
            // ignores a negative fd, and it is skipped here too.
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                (i == 0 ? result.out : result.err).append(buffer, size_t(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                // Marks the stream done. The loop ends once both streams reach end of file or a
                // read error.
                fds[i].fd = -1;
                --open_count;
            }
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) {
            // Pipes still open after a timeout or a poll error are read to their end before
            // closing.
            drain(f.fd, &f == &fds[0] ? result.out : result.err);
            ::close(f.fd);
        }
    }
    // The program may have closed its output early (the launcher hands it to the play log), so the
    // deadline holds for its exit too.
    int status = 0;
    for (;;) {
        // Polling with WNOHANG every 2 ms lets the same deadline bound the exit. Past it, the
        // group is killed and the child reaped with a blocking wait.
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        if (done == 0 && std::chrono::steady_clock::now() >= deadline) {
            result.timed_out = true;
            ::kill(-pid, SIGKILL);
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
            break;
        }
        ::usleep(2000);
    }
    // For example, a child killed by SIGKILL (9) reports 128 + 9 = 137.
    if (WIFEXITED(status))
        result.status = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.status = 128 + WTERMSIG(status);
    return result;
}

std::vector<std::string> end_leftover_processes() {
    std::vector<pid_t> groups;
    {
        std::lock_guard<std::mutex> lock(g_groups_mutex);
        // Swapping clears the shared list, so each call covers only the groups started since the
        // previous call.
        groups.swap(g_groups);
    }
    std::vector<std::string> found;
    std::vector<pid_t> to_end;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc", ec)) {
        const std::string pid = entry.path().filename().string();
        // Only numeric /proc entries are processes.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        const pid_t group = running_group_of(pid);
        // A process counts while it runs in a recorded group, even if it has been reparented.
        if (group == 0 || std::find(groups.begin(), groups.end(), group) == groups.end()) continue;
        std::string command = read_file("/proc/" + pid + "/cmdline");
        // cmdline separates arguments with NUL bytes, which become spaces in the report.
        std::replace(command.begin(), command.end(), '\0', ' ');
        found.push_back(pid + " " + command);
        to_end.push_back(group);
    }
    // Killing after the scan keeps the listing complete. A group is signalled once for each
    // leftover found in it.
    for (pid_t group : to_end) ::kill(-group, SIGKILL);
    return found;
}

std::map<std::string, std::string> isolated_env(const fs::path& home) {
    std::map<std::string, std::string> env;
    // Only these variables pass through from the test's environment. PATH falls back to the
    // standard folders when unset.
    for (const char* name : {"DISPLAY", "XAUTHORITY", "PATH", "LANG", "SDL_VIDEO_DRIVER", "WAYLAND_DISPLAY"}) {
        if (const char* v = std::getenv(name)) env[name] = v;
    }
    if (!env.count("PATH")) env["PATH"] = "/usr/local/bin:/usr/bin:/bin";
    fs::create_directories(home / "runtime");
    // The runtime folder is made owner-only, as the XDG base directory rules require of
    // XDG_RUNTIME_DIR.
    fs::permissions(home / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    env["HOME"] = home.string();
    env["TARVO_APP_USER_BASE"] = home.string();
    env["XDG_CONFIG_HOME"] = (home / ".config").string();
    env["XDG_DATA_HOME"] = (home / ".local/share").string();
    env["XDG_STATE_HOME"] = (home / ".local/state").string();
    env["XDG_CACHE_HOME"] = (home / ".cache").string();
    env["XDG_RUNTIME_DIR"] = (home / "runtime").string();
    env["TARVO_LOG_DIR"] = (home / "logs").string();
    env["RECOMP_APP_NO_DIALOG"] = "1";
    // No test reaches the internet: the release service and the community site answer from a closed
    // local port unless a test serves one of its own.
    env["TARVO_RELEASES_API"] = "https://127.0.0.1:1";
    env["TARVO_MODS_SITE"] = kNoModsSite;
    return env;
}

// TARVO_BUILD_DIR and TARVO_SOURCE_DIR are preprocessor definitions supplied at compile time.
fs::path build_dir() { return TARVO_BUILD_DIR; }
fs::path source_dir() { return TARVO_SOURCE_DIR; }
fs::path launcher_path() { return build_dir() / "TarvoRecompiled"; }
fs::path payload_dir() { return build_dir() / "payload"; }

std::string read_play_logs(const fs::path& log_dir) {
    std::vector<fs::path> logs;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(log_dir, ec))
        if (e.path().string().ends_with(".log.err")) logs.push_back(e.path());
    // Sorting the paths gives name order. A missing folder leaves ec set and the result empty.
    std::sort(logs.begin(), logs.end());
    std::string text;
    for (const auto& log : logs) text += read_file(log);
    return text;
}

void make_stand_in_installation(const fs::path& install, const fs::path& data, const std::string& version,
                                const std::string& commit) {
    const fs::path game = install / "game";
    fs::create_directories(game);
    fs::create_directories(data);
    // Copying overwrites, so the same install can be made again.
    fs::copy_file(payload_dir() / "engine/stand-in-game", game / "tarvo-kelmar", fs::copy_options::overwrite_existing);
    const auto manifest = app::parse_flat_json(read_file(payload_dir() / "manifest.json"));
    const std::string v = version.empty() ? manifest.at("version") : version;
    // An empty version takes both values from the manifest. A given version with an empty commit
    // writes an empty source_commit, for example version "1.0" and commit "" gives source_commit
    // "".
    const std::string c = version.empty() && commit.empty() ? manifest.at("source_commit") : commit;
    write_file(install / "installed.json", "{\"data\": \"" + data.string() + "\", \"source\": \"" + game.string() +
                                               "\", \"executable\": \"" + (game / "tarvo-kelmar").string() +
                                               "\", \"version\": \"" + v + "\", \"source_commit\": \"" + c + "\"}\n");
}
fs::path demo_dump_dir() { return build_dir() / "demo-dump"; }

fs::path make_steam_home(const fs::path& home, const std::string& persona) {
    const fs::path steam = home / ".local/share/Steam";
    write_file(steam / "config/loginusers.vdf",
               "\"users\"\n{\n\t\"76561197960265770\"\n\t{\n"
               "\t\t\"AccountName\"\t\t\"ana\"\n\t\t\"PersonaName\"\t\t\"" +
                   persona + "\"\n\t\t\"MostRecent\"\t\t\"1\"\n\t}\n}\n");
    // Folder 42 is the user whose shortcuts.vdf steam_shortcuts_file names.
    fs::create_directories(steam / "userdata/42/config");
    fs::create_directories(home / ".steam");
    // create_symlink throws when .steam/steam already exists, so this runs once per home.
    fs::create_symlink(steam, home / ".steam/steam");
    fs::create_directories(home / "bin");
    fs::copy_file(source_dir() / "tests/steam/steam_program.sh", home / "bin/steam",
                  fs::copy_options::overwrite_existing);
    make_executable(home / "bin/steam");
    return steam;
}

fs::path steam_shortcuts_file(const fs::path& home) {
    return home / ".local/share/Steam/userdata/42/config/shortcuts.vdf";
}

RunResult run_steam_engine(const fs::path& home, const std::string& operation, const fs::path& app_program) {
    RunOptions options;
    // The engine runs in home's isolated environment, with its Steam record and answer files under
    // home.
    options.env = isolated_env(home);
    const fs::path engine = payload_dir() / "engine/engine.py";
    return run_program({"/usr/bin/python3", "-B", engine.string(), "--payload", payload_dir().string(), "--steam",
                        operation, "--app-program", app_program.string(), "--steam-record",
                        (home / ".local/share/TarvoRecompiled/steam.json").string(), "--steam-result",
                        (home / "steam-test-answer.json").string()},
                       options);
}

void start_test_steam(const fs::path& home) {
    RunOptions options;
    options.env = isolated_env(home);
    // run_program waits for this process to exit, so only its exit status is checked here.
    RunResult started = run_program({(home / "bin/steam").string()}, options);
    if (started.status != 0) throw std::runtime_error("the tests' steam program did not start");
}

void stop_test_steam(const fs::path& home) {
    const std::string pid = read_file(home / ".steam/steam.pid");
    // The pid file must hold only digits and newlines; an empty or other file sends no signal.
    // stoi stops at the newline.
    if (!pid.empty() && pid.find_first_not_of("0123456789\n") == std::string::npos) ::kill(std::stoi(pid), SIGKILL);
}

}  // namespace testing_support
