// trusted_path: whether another user of the machine could have put or changed something at a path.
// Start-up takes nothing from outside the app's own tree unless it passes this check, because a
// place such as the shared temporary folder lets anyone plant a record or a program there. A path
// is trusted when it and every folder above it belong to this user or root and no other user can
// write to them; a shared folder fails whether it is sticky or not.
#pragma once

#include <filesystem>
#include <string>

namespace app {

// Why other users could change the one object at `path` (links followed): it belongs to someone
// other than this user and root, or its group (unless that is this user's own group) or everyone
// may write to it. Empty when they cannot; a path that cannot be read is reported too.
std::string others_can_change(const std::filesystem::path& path);

// others_can_change of `path` (resolved through links) and of every folder above it, the first
// failure from "/" down. Empty when the whole path is trusted.
std::string untrusted_reason(const std::filesystem::path& path);

inline bool trusted_path(const std::filesystem::path& path) { return untrusted_reason(path).empty(); }

// A start-up search's candidate outside the app's own tree: true when trusted; otherwise false,
// after logging "[APP] not using <path>: <reason>".
bool trusted_candidate(const std::filesystem::path& path);

}  // namespace app
