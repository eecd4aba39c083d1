/*
 * Parses the launcher's arguments into a CommandLine in one left-to-right pass: flags set
 * booleans, a table of member pointers fills the options that take one value, and --resume-setup
 * takes seven values. kept_arguments is computed first from the raw list, so it is filled even
 * when parsing stops early. The first argument that matches nothing stops parsing and is kept in
 * unknown.
 */
#include "app/command_line.h"

namespace app {

namespace {

constexpr size_t kResumeValues = 7;

bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

std::vector<std::string> keep_arguments(const std::vector<std::string>& args) {
    std::vector<std::string> kept;
    for (size_t i = 0; i < args.size(); ++i) {
        // Only a complete group, the option plus seven values, is dropped; a short one is kept as
        // ordinary arguments.
        if (args[i] == "--resume-setup" && args.size() - i - 1 >= kResumeValues) {
            i += kResumeValues;
            continue;
        }
        kept.push_back(args[i]);
    }
    return kept;
}

}  // namespace

CommandLine parse_command_line(const std::vector<std::string>& args) {
    CommandLine line;
    line.kept_arguments = keep_arguments(args);
    // A handoff is recognised only as the first argument, with at least three more after it; every
    // other argument is then ignored.
    if (!args.empty() && args[0] == "--setup-handoff" && args.size() >= 4) {
        line.setup_handoff = true;
        return line;
    }

    struct ValueOption {
        const char* name;
        std::string CommandLine::*field;
    };
    const ValueOption value_options[] = {{"--install", &CommandLine::install},
                                         {"--payload", &CommandLine::payload},
                                         {"--dump", &CommandLine::dump},
                                         {"--data", &CommandLine::data}};

    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        size_t left = args.size() - i - 1;
        if (arg == "--updated") {
            line.updated = true;
            continue;
        }
        if (arg == "--self-check") {
            line.self_check = true;
            continue;
        }
        if (arg == "--play") {
            line.play = true;
            continue;
        }
        if (arg == "--launcher") {
            line.launcher = true;
            continue;
        }
        if (starts_with(arg, "-psn")) continue;
        // An argument starting with -NS also skips the argument after it, as its value.
        if (starts_with(arg, "-NS")) {
            ++i;
            continue;
        }
        if (arg == "--resume-setup" && left >= kResumeValues) {
            // Example: --resume-setup a b c d e 1 0 fills five strings and two flags, where only
            // the text "1" counts as true; it also turns launcher mode on.
            ResumeSetup resume{args[i + 1], args[i + 2],        args[i + 3],       args[i + 4],
                               args[i + 5], args[i + 6] == "1", args[i + 7] == "1"};
            line.resume_setup = resume;
            line.launcher = true;
            i += kResumeValues;
            continue;
        }
        bool matched = false;
        for (const auto& option : value_options) {
            // A value option given as the last argument has no value, so it falls through to
            // unknown and parsing ends there.
            if (arg == option.name && left >= 1) {
                line.*option.field = args[++i];
                matched = true;
                break;
            }
        }
        if (matched) continue;
        line.unknown = arg;
        return line;
    }
    return line;
}

}  // namespace app
