// command_line: the launcher's options. Options are exact, case-sensitive whole arguments; an
// option with a value takes the next argument; the last of a repeated option wins.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace app {

// The seven values of --resume-setup: operation, title, installation, data, dump, and two flags.
struct ResumeSetup {
    std::string operation, title, install, data, dump;
    bool hd_textures = false;
    bool build_tools = false;
};

struct CommandLine {
    std::vector<std::string> kept_arguments;  // all but --resume-setup groups
    bool setup_handoff = false;               // "--setup-handoff A B C" first: refused here
    std::string unknown;                      // the first argument that is not understood
    std::string install, payload, dump, data;
    bool play = false;
    bool launcher = false;
    bool updated = false;
    bool self_check = false;  // "--self-check": show this copy can run, then exit
    std::optional<ResumeSetup> resume_setup;
};

// Reads the arguments after the program name. `unknown` is set on the first argument that is not
// an option (or an option whose value is missing); parsing stops there.
CommandLine parse_command_line(const std::vector<std::string>& args);

}  // namespace app
