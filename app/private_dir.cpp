#include "app/private_dir.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace app {

namespace {

constexpr unsigned kMaxNames = 100;
constexpr int kMaxDepth = 64;  // deeper folders are left in place rather than exhausting the stack

std::string system_error(const std::string& what, const fs::path& path) {
    return what + " " + path.string() + ": " + std::strerror(errno);
}

// A single path component: no separator, not "." or "..".
bool plain_name(const std::string& name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

std::string random_letters(size_t count) {
    static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    unsigned char bytes[32] = {};
    if (count > sizeof bytes) count = sizeof bytes;
    if (::getrandom(bytes, count, 0) != ssize_t(count)) {
        // No random source: the clock and the address of a local still differ between attempts.
        const uint64_t seed =
            uint64_t(::clock()) ^ uint64_t(reinterpret_cast<uintptr_t>(&bytes)) ^ uint64_t(::getpid());
        for (size_t i = 0; i < count; i++) bytes[i] = static_cast<unsigned char>(seed >> (i * 7 % 57));
    }
    std::string out;
    for (size_t i = 0; i < count; i++) out += kAlphabet[bytes[i] % (sizeof kAlphabet - 1)];
    return out;
}

// Empty when the open folder `fd` is a folder of this user that nobody else can write into.
std::string check_own_folder(int fd, const fs::path& path) {
    struct stat st;
    if (::fstat(fd, &st) != 0) return system_error("could not check", path);
    if (!S_ISDIR(st.st_mode)) return path.string() + " is not a folder";
    if (st.st_uid != ::geteuid()) return path.string() + " belongs to another user";
    if (st.st_mode & (S_IWGRP | S_IWOTH)) return path.string() + " can be written by other users";
    return {};
}

// Opens `path` as a folder without following a link at its last component; -1 otherwise.
int open_folder_nofollow(const fs::path& path) {
    return ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

// Creates `path` new with mode 0700 and checks it: 1 made, 0 the name is taken, -1 failed (`why`).
int create_private_folder(const fs::path& path, std::string& why) {
    // mkdir fails on any existing entry, a dangling link included: what it makes is ours.
    if (::mkdir(path.c_str(), 0700) != 0) {
        if (errno == EEXIST) return 0;
        why = system_error("could not create", path);
        return -1;
    }
    const int fd = open_folder_nofollow(path);
    if (fd < 0) {
        why = system_error("could not open", path);
        return -1;
    }
    // The umask may have taken bits away; the owner needs all three, nobody else any.
    std::string problem =
        ::fchmod(fd, 0700) == 0 ? check_own_folder(fd, path) : system_error("could not protect", path);
    ::close(fd);
    if (!problem.empty()) {
        why = problem;
        return -1;
    }
    return 1;
}

// Opens the private folder `dir` without following a link and checks it is still this user's and
// writable by nobody else; -1 with `why` set.
int open_checked_folder(const fs::path& dir, std::string& why) {
    const int fd = open_folder_nofollow(dir);
    if (fd < 0) {
        why = system_error("could not open", dir);
        return -1;
    }
    std::string problem = check_own_folder(fd, dir);
    if (problem.empty()) return fd;
    ::close(fd);
    why = problem;
    return -1;
}

void sync_folder(const fs::path& dir) {
    const int fd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Removes everything in the open folder `fd` (closed here), depth first. unlinkat never follows a
// link; a sub-folder is opened with O_NOFOLLOW relative to its parent's descriptor, so a link
// swapped in for it is never entered.
bool empty_folder(int fd, int depth) {
    DIR* dir = ::fdopendir(fd);
    if (!dir) {
        ::close(fd);
        return false;
    }
    bool ok = true;
    const int at = ::dirfd(dir);
    while (dirent* entry = ::readdir(dir)) {
        const char* name = entry->d_name;
        if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
        if (::unlinkat(at, name, 0) == 0 || errno == ENOENT) continue;
        if (errno != EISDIR && errno != EPERM) {
            ok = false;
            continue;
        }
        const int sub = depth < kMaxDepth ? ::openat(at, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC) : -1;
        struct stat st;
        // A read-only folder of ours is opened up first, or nothing in it could be removed.
        if (sub >= 0 && ::fstat(sub, &st) == 0 && st.st_uid == ::geteuid()) ::fchmod(sub, 0700);
        if (sub < 0 || !empty_folder(sub, depth + 1) || ::unlinkat(at, name, AT_REMOVEDIR) != 0) ok = false;
    }
    ::closedir(dir);
    return ok;
}

}  // namespace

PrivateDirNames fresh_names(std::string base) {
    return [base = std::move(base)](unsigned attempt) { return attempt == 0 ? base : base + "-" + random_letters(8); };
}

fs::path shared_temp_dir() {
    std::error_code ec;
    fs::path dir = fs::temp_directory_path(ec);
    return ec || dir.empty() ? fs::path("/tmp") : dir;
}

fs::path make_private_dir(const PrivateDirNames& names, std::string& why, const fs::path& parent) {
    const fs::path base = parent.empty() ? shared_temp_dir() : parent;
    for (unsigned attempt = 0; attempt < kMaxNames; attempt++) {
        const std::string name = names(attempt);
        if (!plain_name(name)) {
            why = "not a folder name: \"" + name + "\"";
            return {};
        }
        const fs::path path = base / name;
        const int made = create_private_folder(path, why);
        if (made == 0) continue;
        return made > 0 ? path : fs::path();
    }
    why = "no free name for a work folder in " + base.string();
    return {};
}

bool make_private_dir_at(const fs::path& path, std::string& why) {
    const int made = create_private_folder(path, why);
    if (made == 0) why = path.string() + " already exists";
    return made > 0;
}

bool move_private_file_out(const fs::path& dir, const std::string& name, const fs::path& target, std::string& why) {
    why.clear();
    const int dir_fd = open_checked_folder(dir, why);
    if (dir_fd < 0) return false;
    const int fd =
        plain_name(name) ? ::openat(dir_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC) : -1;
    struct stat st {};
    const fs::path path = dir / name;
    if (fd < 0)
        why = system_error("could not open", path);
    else if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() ||
             (st.st_mode & (S_IWGRP | S_IWOTH)))
        why = path.string() + " is not a file of this user that only this user may change";
    else if (::fsync(fd) != 0)
        why = system_error("could not flush", path);
    else if (::renameat(dir_fd, name.c_str(), AT_FDCWD, target.c_str()) != 0)
        why = system_error("could not move", path);
    if (fd >= 0) ::close(fd);
    ::close(dir_fd);
    if (!why.empty()) return false;
    sync_folder(target.parent_path());
    return true;
}

int open_private_file(const fs::path& dir, const std::string& name, std::string& why) {
    if (!plain_name(name)) {
        why = "not a file name: \"" + name + "\"";
        return -1;
    }
    const int dir_fd = open_checked_folder(dir, why);
    if (dir_fd < 0) return -1;
    // Not truncated on open: a FIFO or device must not be acted on, and O_NONBLOCK keeps a FIFO
    // from blocking the open itself.
    const int fd =
        ::openat(dir_fd, name.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, 0600);
    ::close(dir_fd);
    const fs::path path = dir / name;
    if (fd < 0) {
        why = system_error("could not open", path);
        return -1;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) {
        ::close(fd);
        why = path.string() + " is not a regular file of this user";
        return -1;
    }
    if (::ftruncate(fd, 0) != 0 || ::fcntl(fd, F_SETFL, 0) != 0) {
        why = system_error("could not truncate", path);
        ::close(fd);
        return -1;
    }
    return fd;
}

bool write_private_file(const fs::path& dir, const std::string& name, std::string_view bytes, std::string& why) {
    const int fd = open_private_file(dir, name, why);
    if (fd < 0) return false;
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            why = system_error("could not write", dir / name);
            ::close(fd);
            return false;
        }
        done += size_t(n);
    }
    if (::close(fd) != 0) {
        why = system_error("could not write", dir / name);
        return false;
    }
    return true;
}

bool remove_private_dir(const fs::path& dir) {
    struct stat st;
    if (::lstat(dir.c_str(), &st) != 0) return errno == ENOENT;
    if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    const int fd = open_folder_nofollow(dir);
    if (fd < 0) return false;
    const bool emptied = empty_folder(fd, 0);
    return ::rmdir(dir.c_str()) == 0 && emptied;
}

}  // namespace app
