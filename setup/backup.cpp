#include "setup/backup.h"

#include "app/durable_file.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <memory>
#include <vector>

namespace app {

namespace {

//--------------------------------------------------------------------------------------------------
// [SECTION] Descriptors and folder listings
//--------------------------------------------------------------------------------------------------

struct Fd {
    int fd = -1;
    explicit Fd(int value = -1) : fd(value) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    bool ok() const { return fd >= 0; }
};

constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK: a FIFO put in place of a checked file must not block the open; regular files read
// as usual with it.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

bool fail(std::string& error, const fs::path& where, int code) {
    error = where.string() + ": " + std::strerror(code);
    return false;
}

// The names in the folder open at `dir_fd`, without "." and "..".
bool list_folder(int dir_fd, std::vector<std::string>& names) {
    int copy = ::dup(dir_fd);
    if (copy < 0) return false;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return false;
    }
    ::rewinddir(dir);
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    bool ok = errno == 0;
    ::closedir(dir);
    return ok;
}

// Reads until `size` bytes are in `buffer` or the file ends; the count, or -1.
ssize_t read_full(int fd, char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, buffer + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += size_t(n);
    }
    return ssize_t(done);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Copying
//--------------------------------------------------------------------------------------------------

// Copies the regular file `name` of `from_dir` to a new file of `to_dir`.
bool copy_file_at(int from_dir, int to_dir, const std::string& name, const fs::path& shown, std::string& error) {
    Fd in(::openat(from_dir, name.c_str(), kFileFlags));
    if (!in.ok()) return fail(error, shown, errno);
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return fail(error, shown, errno);
    if (!S_ISREG(st.st_mode)) return fail(error, shown, EINVAL);
    Fd out(::openat(to_dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.ok()) return fail(error, shown, errno);
    if (!copy_file_contents(in.fd, out.fd)) return fail(error, shown, errno);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::fchmod(out.fd, st.st_mode & 07777);
    ::futimens(out.fd, times);
    if (::close(out.fd) != 0) {
        out.fd = -1;
        return fail(error, shown, errno);
    }
    out.fd = -1;
    return true;
}

bool copy_folder(int from_dir, int to_dir, const fs::path& shown, std::string& error) {
    std::vector<std::string> names;
    if (!list_folder(from_dir, names)) return fail(error, shown, errno ? errno : EIO);
    for (const std::string& name : names) {
        fs::path item = shown / name;
        struct stat st {};
        if (::fstatat(from_dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return fail(error, item, errno);
        if (S_ISREG(st.st_mode)) {
            if (!copy_file_at(from_dir, to_dir, name, item, error)) return false;
        } else if (S_ISLNK(st.st_mode)) {
            std::vector<char> target(size_t(st.st_size > 0 ? st.st_size : 255) + 2);
            ssize_t n = ::readlinkat(from_dir, name.c_str(), target.data(), target.size());
            if (n < 0) return fail(error, item, errno);
            if (size_t(n) >= target.size()) return fail(error, item, ENAMETOOLONG);
            if (::symlinkat(std::string(target.data(), size_t(n)).c_str(), to_dir, name.c_str()) != 0)
                return fail(error, item, errno);
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::utimensat(to_dir, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
        } else if (S_ISDIR(st.st_mode)) {
            if (::mkdirat(to_dir, name.c_str(), 0700) != 0) return fail(error, item, errno);
            Fd from(::openat(from_dir, name.c_str(), kDirFlags));
            if (!from.ok()) return fail(error, item, errno);
            Fd to(::openat(to_dir, name.c_str(), kDirFlags));
            if (!to.ok()) return fail(error, item, errno);
            if (!copy_folder(from.fd, to.fd, item, error)) return false;
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::fchmod(to.fd, st.st_mode & 07777);
            ::futimens(to.fd, times);
        } else {
            error = item.string() + ": not a file, folder or link";
            return false;
        }
    }
    return true;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Comparing
//--------------------------------------------------------------------------------------------------

bool same_bytes(int a, int b) {
    std::unique_ptr<char[]> left(new char[kCompareBlock]), right(new char[kCompareBlock]);
    for (;;) {
        ssize_t n = read_full(a, left.get(), kCompareBlock);
        ssize_t m = read_full(b, right.get(), kCompareBlock);
        if (n < 0 || m < 0 || n != m) return false;
        if (n == 0) return true;
        if (std::memcmp(left.get(), right.get(), size_t(n)) != 0) return false;
    }
}

// `flags` open both files: kFileFlags inside a tree, where links are never followed.
bool regular_pair_match(int a_dir, int b_dir, const char* a_name, const char* b_name, int flags = kFileFlags) {
    Fd a(::openat(a_dir, a_name, flags)), b(::openat(b_dir, b_name, flags));
    if (!a.ok() || !b.ok()) return false;
    struct stat sa {
    }, sb{};
    if (::fstat(a.fd, &sa) != 0 || ::fstat(b.fd, &sb) != 0) return false;
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
    return same_bytes(a.fd, b.fd);  // O_NONBLOCK does not change how a regular file reads
}

bool count_folder(int dir_fd, TreeCount& count) {
    std::vector<std::string> names;
    if (!list_folder(dir_fd, names)) return false;
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(dir_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISREG(st.st_mode)) {
            count.files += 1;
            count.bytes += uint64_t(st.st_size);
        } else if (S_ISDIR(st.st_mode)) {
            Fd sub(::openat(dir_fd, name.c_str(), kDirFlags));
            if (!sub.ok() || !count_folder(sub.fd, count)) return false;
        }
    }
    return true;
}

bool folders_match(int original, int copy) {
    std::vector<std::string> names;
    if (!list_folder(original, names)) return false;
    for (const std::string& name : names) {
        struct stat st {};
        if (::fstatat(original, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return false;
        if (S_ISREG(st.st_mode)) {
            if (!regular_pair_match(original, copy, name.c_str(), name.c_str())) return false;
        } else if (S_ISDIR(st.st_mode)) {
            Fd a(::openat(original, name.c_str(), kDirFlags)), b(::openat(copy, name.c_str(), kDirFlags));
            if (!a.ok() || !b.ok() || !folders_match(a.fd, b.fd)) return false;
        }
    }
    return true;
}

}  // namespace

bool copy_tree(const fs::path& from, const fs::path& to, std::string& error) {
    Fd source(::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!source.ok()) return fail(error, from, errno);
    struct stat st {};
    if (::fstat(source.fd, &st) != 0) return fail(error, from, errno);
    if (::mkdir(to.c_str(), 0700) != 0) return fail(error, to, errno);
    Fd target(::open(to.c_str(), kDirFlags));
    if (!target.ok()) return fail(error, to, errno);
    if (!copy_folder(source.fd, target.fd, from, error)) return false;
    ::fchmod(target.fd, st.st_mode & 07777);
    return true;
}

bool copy_file_replacing(const fs::path& from, const fs::path& to, std::string& error) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in.ok()) return fail(error, from, errno);
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return fail(error, from, errno);
    if (!S_ISREG(st.st_mode)) return fail(error, from, EINVAL);
    if (::unlink(to.c_str()) != 0 && errno != ENOENT) return fail(error, to, errno);
    Fd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.ok()) return fail(error, to, errno);
    if (!copy_file_contents(in.fd, out.fd)) return fail(error, to, errno);
    ::fchmod(out.fd, st.st_mode & 07777);
    int rc = ::close(out.fd);
    out.fd = -1;
    return rc == 0 || fail(error, to, errno);
}

bool files_match(const fs::path& a, const fs::path& b) {
    return regular_pair_match(AT_FDCWD, AT_FDCWD, a.c_str(), b.c_str(), kFileFlags & ~O_NOFOLLOW);
}

bool count_tree(const fs::path& root, TreeCount& count) {
    count = {};
    Fd dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return dir.ok() && count_folder(dir.fd, count);
}

bool trees_match(const fs::path& original, const fs::path& copy) {
    TreeCount a, b;
    if (!count_tree(original, a) || !count_tree(copy, b)) return false;
    if (a.files != b.files || a.bytes != b.bytes) return false;
    Fd left(::open(original.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    Fd right(::open(copy.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return left.ok() && right.ok() && folders_match(left.fd, right.fd);
}

}  // namespace app
