/*
 * Decides whether another user could change a path: canonical resolves it, and then every prefix
 * from the root down is checked with stat. Each prefix must belong to the effective user or root,
 * and be writable by neither others nor a group other than the effective group. The first failing
 * component gives the reason, which trusted_candidate logs.
 */
#include "app/trusted_path.h"

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>

namespace app {

namespace fs = std::filesystem;

std::string others_can_change(const fs::path& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return path.string() + " cannot be checked (" + std::strerror(errno) + ")";
    if (st.st_uid != ::geteuid() && st.st_uid != 0) return path.string() + " belongs to another user";
    // Group write access is tolerated only when the group is the effective group.
    const bool group_writes = (st.st_mode & S_IWGRP) && st.st_gid != ::getegid();
    if ((st.st_mode & S_IWOTH) || group_writes) return path.string() + " can be written by other users";
    return {};
}

std::string untrusted_reason(const fs::path& path) {
    std::error_code ec;
    const fs::path resolved = fs::canonical(path, ec);
    if (ec) return path.string() + " cannot be checked (" + ec.message() + ")";
    fs::path prefix;
    for (const fs::path& part : resolved) {
        prefix /= part;
        std::string reason = others_can_change(prefix);
        if (!reason.empty()) return reason;
    }
    return {};
}

bool trusted_candidate(const fs::path& path) {
    const std::string reason = untrusted_reason(path);
    if (reason.empty()) return true;
    std::fprintf(stderr, "[APP] not using %s: %s\n", path.c_str(), reason.c_str());
    return false;
}

}  // namespace app
