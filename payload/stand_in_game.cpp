// The development payload's stand-in game. The stand-in engine installs this program where the
// built game would go. It is not the game: it only reports what it was started with, so tests can
// check how the launcher starts the game (arguments, working folder, environment, descriptors).
//
// Environment (all optional):
//   TARVO_STAND_IN_REPORT      file to write the report to (key=value lines)
//   TARVO_STAND_IN_HOLD_MS     stay running this long (holding whatever locks were inherited)
//   TARVO_STAND_IN_LAST_ERROR  write this text to $TARVO_DATA/last-error.txt, as a failed game would
//   TARVO_STAND_IN_EXIT        exit status to end with (default 0)
#include <dirent.h>
#include <unistd.h>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

extern char** environ;

namespace {

std::string fd_target(const char* name) {
    char link[PATH_MAX];
    std::string path = std::string("/proc/self/fd/") + name;
    ssize_t n = ::readlink(path.c_str(), link, sizeof link - 1);
    if (n < 0) return "?";
    return std::string(link, size_t(n));
}

void write_report(const char* path, int argc, char** argv) {
    FILE* out = std::fopen(path, "w");
    if (!out) return;
    for (int i = 0; i < argc; ++i) std::fprintf(out, "arg=%s\n", argv[i]);
    char cwd[PATH_MAX];
    if (::getcwd(cwd, sizeof cwd)) std::fprintf(out, "cwd=%s\n", cwd);
    for (char** e = environ; *e; ++e) std::fprintf(out, "env=%s\n", *e);
    int report_fd = ::fileno(out);
    if (DIR* dir = ::opendir("/proc/self/fd")) {
        int dir_fd = ::dirfd(dir);
        while (dirent* entry = ::readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            int fd = std::atoi(entry->d_name);
            if (fd == dir_fd || fd == report_fd) continue;
            std::fprintf(out, "fd=%d %s\n", fd, fd_target(entry->d_name).c_str());
        }
        ::closedir(dir);
    }
    std::fclose(out);
}

}  // namespace

int main(int argc, char** argv) {
    std::fprintf(stderr, "[GAME] development payload: stand-in game started; this is not the game\n");
    if (const char* report = std::getenv("TARVO_STAND_IN_REPORT")) write_report(report, argc, argv);
    if (argc != 2 || std::strcmp(argv[1], "--no-launcher") != 0) {
        std::fprintf(stderr, "[GAME] stand-in game: expected the single argument --no-launcher\n");
        return 2;
    }
    if (const char* text = std::getenv("TARVO_STAND_IN_LAST_ERROR")) {
        if (const char* data = std::getenv("TARVO_DATA")) {
            std::string path = std::string(data) + "/last-error.txt";
            if (FILE* f = std::fopen(path.c_str(), "w")) {
                std::fputs(text, f);
                std::fclose(f);
            }
        }
    }
    if (const char* hold = std::getenv("TARVO_STAND_IN_HOLD_MS"))
        std::this_thread::sleep_for(std::chrono::milliseconds(std::atol(hold)));
    const char* status = std::getenv("TARVO_STAND_IN_EXIT");
    return status ? std::atoi(status) : 0;
}
