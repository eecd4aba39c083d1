// versions: "1.2.4"-style versions (an optional leading "v"), comparison and labels.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace app {

struct InstallState;

std::vector<long long> parse_version(std::string_view text);                   // three numbers, or empty
bool version_newer(std::string_view a, std::string_view b);                    // both parse and a > b
std::string version_label(std::string_view version, std::string_view commit);  // "v1.2.4 (build abcdef0)"

// The payload's setup files are the same version as `state` but were built from another commit.
bool same_version_other_build(const InstallState& state);
// The payload's setup files are newer than `state`, or the same version from another build.
bool update_available(const InstallState& state);

}  // namespace app
