// self_check: "--self-check", the quick start that shows a copy of the app can run. The copy
// starts, finds the image it runs from and the setup files inside it, writes its identity and
// exits, touching nothing else: no logs, no lock, no display. A downloaded update passes it before
// it replaces the running app, and an installed copy without a record of its version reports it.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace app {

namespace fs = std::filesystem;

// Seconds a copy gets to pass its self-check.
inline constexpr int kSelfCheckSeconds = 30;

struct AppIdentity {
    std::string version, commit;  // the copy's setup files' version and commit
};

// Run by the copy being checked, first thing in start-up: 0 when it runs from its AppImage and its
// setup files name their version (the identity then goes to standard output as "version=..." and
// "commit=..." lines), 1 otherwise with the reason on standard error.
int run_self_check();

// The identity a self-check wrote; empty version when the text holds none.
AppIdentity parse_self_check_output(const std::string& text);

// The command and environment that check `app`: the launcher's environment without what belongs to
// this copy (its AppImage variables, an explicit payload, the automation script) and without
// warning boxes, so a copy too old to know the option fails quietly.
std::vector<std::string> self_check_command(const fs::path& app);
std::vector<std::string> self_check_environment();

// Runs the self-check of `app`, waiting at most `seconds`. True with the identity when it passed;
// false with the reason ("exit 1", "it did not finish within 30 seconds", a start error) otherwise.
bool check_app_copy(const fs::path& app, int seconds, AppIdentity& identity, std::string& why);

}  // namespace app
