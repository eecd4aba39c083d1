/*
 * Runs tests/support/mods_site.py as a separate HTTPS server on a private copy of the built
 * catalogue inside a mkdtemp folder. It waits for the server to write its URL to server/site.txt
 * and then records the CA file the server made next to it. control writes control.json into the
 * catalogue and requests reads the server's log. stop kills and reaps the server once, and the
 * destructor stops it before deleting the whole folder.
 */
#include "mods_site.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace testing_support {

ModsSite::ModsSite() {
    std::string pattern = (fs::temp_directory_path() / "tarvo-mods-site-XXXXXX").string();
    // mkdtemp replaces the XXXXXX in place, hence the writable buffer.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    root = pattern;
    catalogue = root / "catalogue";
    fs::copy(build_dir() / "mods-site", catalogue, fs::copy_options::recursive);
    const fs::path state = root / "server";
    fs::create_directory(state);
    // The server's folder is readable only by its owner.
    fs::permissions(state, fs::perms::owner_all, fs::perm_options::replace);
    const std::string script = (source_dir() / "tests/support/mods_site.py").string();
    std::vector<std::string> args = {"/usr/bin/python3", "-B", script, catalogue.string(), state.string()};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // posix_spawn does not search PATH, so argv[0] is a full path; the test's environment is
    // passed on.
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        throw std::runtime_error("cannot start the mods site");
    // Polls up to 600 times 50 ms apart (30 s) for the URL file.
    for (int i = 0; i < 600 && url.empty(); ++i) {
        url = read_file(state / "site.txt");
        if (url.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (url.empty()) throw std::runtime_error("the mods site did not start");
    // Strips trailing newlines from the URL.
    url.erase(url.find_last_not_of("\n") + 1);
    ca = state / "ca.pem";
}

ModsSite::~ModsSite() {
    stop();
    std::error_code ec;
    fs::remove_all(root, ec);
}

void ModsSite::stop() {
    // A pid of -1 makes later calls, such as the destructor's, do nothing.
    if (pid <= 0) return;
    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    pid = -1;
}

void ModsSite::control(const std::string& json) const { write_file(catalogue / "control.json", json); }

std::string ModsSite::requests() const { return read_file(root / "server/requests.log"); }

}  // namespace testing_support
