/*
 * Turns version strings into three numbers and compares them, and checks the payload's setup
 * files, read through entry_state, against an installed InstallState. parse_version feeds
 * version_newer, and version_newer together with same_version_other_build decides
 * update_available.
 */
#include "app/versions.h"

#include "app/entry.h"
#include "app/records.h"

namespace app {

std::vector<long long> parse_version(std::string_view text) {
    if (!text.empty() && text.front() == 'v') text.remove_prefix(1);
    std::vector<long long> parts;
    for (;;) {
        size_t dot = text.find('.');
        std::string_view part = text.substr(0, dot);
        // A part longer than 18 digits is refused so that value cannot overflow a long long. An
        // empty part, as in "1..2" or "1.2.", refuses the whole string.
        if (part.empty() || part.size() > 18) return {};
        long long value = 0;
        for (char c : part) {
            if (c < '0' || c > '9') return {};
            value = value * 10 + (c - '0');
        }
        parts.push_back(value);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    if (parts.size() != 3) return {};
    return parts;
}

bool version_newer(std::string_view a, std::string_view b) {
    auto va = parse_version(a);
    auto vb = parse_version(b);
    if (va.empty() || vb.empty()) return false;
    // The vectors compare element by element, so {1,10,0} is newer than {1,9,5} because 10 beats 9
    // before the third number is looked at.
    return va > vb;
}

std::string version_label(std::string_view version, std::string_view commit) {
    std::string label = "v" + std::string(version);
    if (!commit.empty()) label += " (build " + std::string(commit.substr(0, 7)) + ")";
    return label;
}

bool same_version_other_build(const InstallState& state) {
    const EntryState& entry = entry_state();
    return !entry.setup_files_commit.empty() && entry.setup_files_version == state.version &&
           entry.setup_files_commit != state.source_commit;
}

bool update_available(const InstallState& state) {
    return version_newer(entry_state().setup_files_version, state.version) || same_version_other_build(state);
}

}  // namespace app
