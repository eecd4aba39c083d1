/*
 * Replaces files by writing a sibling, flushing it, renaming it over the target and syncing the
 * folder, and reads small files back under a size cap. write_file_durably chooses the destination
 * with write_destination, writes the sibling, then hands it to replace_file_durably. Every fsync
 * and close of these saves goes through the durable_calls table so that tests can watch or fail
 * them.
 */
#include "app/durable_file.h"

#include "app/trusted_path.h"

#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>
#include <vector>

namespace app {

namespace {

constexpr int kMaxLinkDepth = 8;

void set_error(std::string& error, int err) { error = std::strerror(err); }

// Loops because write may take fewer bytes than asked. An interrupted call is retried, and any
// other error returns false with errno kept.
bool write_all(int fd, std::string_view bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += n;
        left -= size_t(n);
    }
    return true;
}

// Syncs the folder that holds `path` so the rename itself is on disk.
void sync_parent(const std::filesystem::path& path) {
    // A bare name such as "settings.ini" has an empty parent, so the current folder is synced.
    // Open and sync failures are ignored because the rename has already happened.
    std::filesystem::path dir = path.parent_path();
    if (dir.empty()) dir = ".";
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    durable_calls().sync(fd);
    durable_calls().close(fd);
}

}  // namespace

DurableCalls& durable_calls() {
    static DurableCalls calls{::fsync, ::close};
    return calls;
}

std::filesystem::path write_destination(const std::filesystem::path& target) {
    std::filesystem::path path = target;
    for (int depth = 0; depth < kMaxLinkDepth; ++depth) {
        struct stat st {};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        std::filesystem::path folder = path.parent_path().empty() ? "." : path.parent_path();
        // A link is followed only when this user owns it and no other user can change its folder.
        // Otherwise the path reached so far is where the write lands.
        if (st.st_uid != ::geteuid() || !others_can_change(folder).empty()) return path;
        std::error_code ec;
        std::filesystem::path next = std::filesystem::read_symlink(path, ec);
        if (ec) return path;
        // Relative link text resolves against the link's own folder: link "a/l" holding "b" leads
        // to "a/b".
        path = next.is_absolute() ? next : folder / next;
    }
    // After eight links with no file reached, the original target is returned, so the save
    // replaces that first link.
    return target;
}

bool write_file_durably(const std::filesystem::path& requested, std::string_view bytes, std::string_view suffix,
                        std::string& error, LinkPolicy links) {
    const std::filesystem::path target = links == LinkPolicy::follow_own ? write_destination(requested) : requested;
    // The replaced file's permission bits carry over; a new file gets 0644 less the umask.
    struct stat old {};
    // lstat sees a link still in place as a non-regular file, so the new file then gets 0644 less
    // the umask.
    const bool keep_mode = ::lstat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode);
    // The sibling shares the target's folder ("settings.ini" plus ".tmp" gives
    // "settings.ini.tmp"), so the rename never crosses file systems.
    std::filesystem::path sibling = target;
    sibling += std::string(suffix);
    // A leftover sibling is removed and the new one created exclusively, so a link or FIFO placed
    // under the sibling's name is neither written through nor waited on.
    ::unlink(sibling.c_str());
    int fd = ::open(sibling.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        set_error(error, errno);
        return false;
    }
    // The steps run in order and stop at the first failure. The 0777 mask copies only the
    // permission bits, dropping setuid, setgid and sticky.
    bool ok = (!keep_mode || ::fchmod(fd, old.st_mode & 0777) == 0) && write_all(fd, bytes) &&
              durable_calls().sync(fd) == 0;
    // errno is taken before close so that an earlier failure keeps its own error. close's error is
    // reported only when every step before it succeeded.
    int err = errno;
    if (durable_calls().close(fd) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (!ok) {
        ::unlink(sibling.c_str());
        set_error(error, err);
        return false;
    }
    return replace_file_durably(sibling, target, error);
}

bool replace_file_durably(const std::filesystem::path& sibling, const std::filesystem::path& target,
                          std::string& error) {
    // rename swaps the target in one step, so a reader sees either the old file or the new one.
    if (::rename(sibling.c_str(), target.c_str()) != 0) {
        set_error(error, errno);
        ::unlink(sibling.c_str());
        return false;
    }
    sync_parent(target);
    return true;
}

int open_regular_file(const std::filesystem::path& path) {
    // O_NONBLOCK stops open from waiting on a FIFO that has no writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat st {};
    int err = 0;
    // The type check runs on the opened descriptor itself. F_SETFL cannot change the access mode,
    // so passing O_RDONLY only clears O_NONBLOCK.
    if (::fstat(fd, &st) != 0)
        err = errno;
    else if (!S_ISREG(st.st_mode))
        err = EINVAL;
    else if (::fcntl(fd, F_SETFL, O_RDONLY) != 0)
        err = errno;  // back to blocking reads
    if (err == 0) return fd;
    ::close(fd);
    errno = err;
    return -1;
}

bool read_whole_file(const std::filesystem::path& path, std::string& contents, size_t limit) {
    contents.clear();
    int fd = open_regular_file(path);
    if (fd < 0) return false;
    struct stat st {};
    // A file already over the limit by its reported size is refused before any read.
    int err = ::fstat(fd, &st) != 0 ? errno : uint64_t(st.st_size) > limit ? EFBIG : 0;
    char buffer[65536];
    while (err == 0) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) err = errno;
        if (n <= 0) break;
        contents.append(buffer, size_t(n));
        if (contents.size() > limit) err = EFBIG;  // grew while being read
    }
    ::close(fd);
    if (err == 0) return true;
    contents.clear();
    errno = err;
    return false;
}

std::string unreadable_file_text(const std::filesystem::path& file, int err, size_t limit) {
    return file.filename().string() + " could not be read (" + read_error_text(err, limit) +
           "); changes are not saved until it can be.";
}

std::string read_error_text(int err, size_t limit) {
    if (err != EFBIG) return std::strerror(err);
    // MiB is used only for whole mebibytes: 2097152 gives "larger than 2 MiB", 1572864 gives
    // "larger than 1536 KiB", and 65536 gives "larger than 64 KiB".
    const bool mib = limit >= (size_t(1) << 20) && limit % (size_t(1) << 20) == 0;
    return "larger than " + std::to_string(mib ? limit >> 20 : limit >> 10) + (mib ? " MiB" : " KiB");
}

bool copy_file_contents(int in, int out) {
    for (;;) {
        // Null offsets use and advance each descriptor's own offset. A call that copies nothing
        // marks the end of input.
        ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, size_t(1) << 30, 0);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        // These errors mean this copy method does not work for this pair of descriptors. Because
        // the offsets have already advanced, the next method continues from where this one
        // stopped.
        if (errno != EXDEV && errno != ENOSYS && errno != EINVAL && errno != EOPNOTSUPP) return false;
        break;
    }
    for (;;) {
        ssize_t n = ::sendfile(out, in, nullptr, size_t(1) << 30);
        if (n == 0) return true;
        if (n > 0) continue;
        if (errno == EINTR) continue;
        if (errno != EINVAL && errno != ENOSYS) return false;
        break;
    }
    std::vector<char> buffer(1 << 20);
    for (;;) {
        ssize_t n = ::read(in, buffer.data(), buffer.size());
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        for (ssize_t done = 0; done < n;) {
            ssize_t w = ::write(out, buffer.data() + done, size_t(n - done));
            if (w < 0 && errno == EINTR) continue;
            // A write that accepts nothing is treated as a failure, so the loop cannot spin.
            if (w <= 0) return false;
            done += w;
        }
    }
}

}  // namespace app
