/*
 * Copies folder trees and single files with POSIX descriptor calls, and checks such copies byte
 * for byte. Each tree walk starts in open_root, which opens the top folder and records it in a
 * Walk. For every entry, examine then decides whether it is taken as itself or, for a link
 * resolving inside follow_inside, as its target, and open_entry opens it accordingly. Walk's
 * folder stack is pushed by enter and popped after each finished subfolder, so a followed link
 * back into a folder being walked is refused with ELOOP. Copying, counting and matching all
 * recurse the same way, and fail reports errors as the path plus strerror text.
 */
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
    // -1 means no descriptor; code that closes fd by hand sets it back to -1 so the destructor
    // does not close it a second time.
    int fd = -1;
    explicit Fd(int value = -1) : fd(value) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    // Not copyable, so each descriptor has exactly one owner that closes it.
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    bool ok() const { return fd >= 0; }
};

// O_NOFOLLOW makes opening a name that is a link fail instead of entering the folder it points to;
// followed links are opened through their resolved target instead.
constexpr int kDirFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
// O_NONBLOCK: a FIFO put in place of a checked file must not block the open; regular files read
// as usual with it.
constexpr int kFileFlags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

// Always returns false, so callers can write return fail(...); the message is the path, a colon
// and strerror's text for code.
bool fail(std::string& error, const fs::path& where, int code) {
    error = where.string() + ": " + std::strerror(code);
    return false;
}

}  // namespace

// fdopendir takes over the descriptor it is given and closedir closes it, so a duplicate is handed
// over and the caller's dir_fd stays open.
bool list_folder(int dir_fd, std::vector<std::string>& names) {
    int copy = ::dup(dir_fd);
    if (copy < 0) return false;
    DIR* dir = ::fdopendir(copy);
    if (!dir) {
        ::close(copy);
        return false;
    }
    ::rewinddir(dir);
    // The duplicate shares its read position with dir_fd, hence the rewinddir above for a full
    // listing; errno is cleared because readdir returns null both at the end and on an error, and
    // only errno tells the two apart.
    errno = 0;
    while (dirent* entry = ::readdir(dir)) {
        if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
        names.emplace_back(entry->d_name);
    }
    bool ok = errno == 0;
    ::closedir(dir);
    return ok;
}

namespace {

// Reads until `size` bytes are in `buffer` or the file ends; the count, or -1.
ssize_t read_full(int fd, char* buffer, size_t size) {
    size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, buffer + done, size - done);
        // A read cut short by a signal is retried and a short read just continues, so fewer than
        // size bytes come back only at end of file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += size_t(n);
    }
    return ssize_t(done);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Links and loops
//--------------------------------------------------------------------------------------------------

// One walk over a tree: which links it follows, and the folders it is inside of.
struct Walk {
    fs::path follow_inside;                        // resolved; empty: links are never followed
    std::vector<std::pair<dev_t, ino_t>> folders;  // the folders being walked, outermost first
};

// An entry of a folder as a walk sees it. A link whose target lies inside `follow_inside` stands
// for that target; any other link (outside, dangling, looping) stays a link.
struct Entry {
    struct stat st {};
    fs::path target;  // a followed link's resolved target; empty otherwise
};

// Fills entry for name in dir; item is the same entry as a path, which fs::canonical resolves. A
// link that resolves inside follow_inside takes its target's stat and path. A link whose canonical
// fails or lands outside keeps its own lstat and still returns true. False, with errno set, only
// when the entry or a followed target cannot be stat'ed.
bool examine(int dir, const std::string& name, const fs::path& item, const Walk& walk, Entry& entry) {
    entry.target.clear();
    if (::fstatat(dir, name.c_str(), &entry.st, AT_SYMLINK_NOFOLLOW) != 0) return false;
    if (!S_ISLNK(entry.st.st_mode) || walk.follow_inside.empty()) return true;
    std::error_code ec;
    fs::path target = fs::canonical(item, ec);
    if (ec || !path_within(walk.follow_inside, target)) return true;
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) return false;
    entry.st = st;
    entry.target = target;
    return true;
}

// Opens an entry: the followed target, or the name itself without following a link.
int open_entry(int dir, const std::string& name, const Entry& entry, int flags) {
    // A followed target is a canonical path whose last component is not a link, so O_NOFOLLOW in
    // flags does not stop the open.
    return entry.target.empty() ? ::openat(dir, name.c_str(), flags) : ::open(entry.target.c_str(), flags);
}

// Enters the folder open at `fd`, unless the walk is inside it already (a link leading back up).
bool enter(Walk& walk, int fd) {
    struct stat st {};
    // Folders are known by device and inode, so one reached through two different paths counts as
    // the same folder; ELOOP lets callers tell this refusal from an fstat error.
    if (::fstat(fd, &st) != 0) return false;
    for (const auto& folder : walk.folders)
        if (folder.first == st.st_dev && folder.second == st.st_ino) {
            errno = ELOOP;
            return false;
        }
    // Pushed here; each caller pops it once the subfolder's recursion has succeeded.
    walk.folders.emplace_back(st.st_dev, st.st_ino);
    return true;
}

bool read_link_at(int dir, const std::string& name, std::string& text) {
    std::vector<char> buffer(4096);
    // readlinkat adds no terminating NUL; a result that fills the whole buffer may be cut off, so
    // it is refused rather than copied short.
    ssize_t n = ::readlinkat(dir, name.c_str(), buffer.data(), buffer.size());
    if (n < 0 || size_t(n) >= buffer.size()) return false;
    text.assign(buffer.data(), size_t(n));
    return true;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Copying
//--------------------------------------------------------------------------------------------------

const char* const kLinkLoop = ": a link that leads back into a folder it is in";

// Copies the regular file open at `in` to the new file `name` of `to_dir`.
bool copy_file_to(int in, int to_dir, const std::string& name, const fs::path& shown, std::string& error) {
    struct stat st {};
    if (::fstat(in, &st) != 0) return fail(error, shown, errno);
    if (!S_ISREG(st.st_mode)) return fail(error, shown, EINVAL);
    // O_EXCL refuses a name that already exists and O_NOFOLLOW a link at it; 0600 keeps the file
    // private while its bytes are written.
    Fd out(::openat(to_dir, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!out.ok()) return fail(error, shown, errno);
    if (!copy_file_contents(in, out.fd)) return fail(error, shown, errno);
    // Mode and times are applied after the contents, since writing would move the modification
    // time; times holds access then modification time, the order futimens takes, and st_mode &
    // 07777 keeps permission, set-id and sticky bits without the file type.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::fchmod(out.fd, st.st_mode & 07777);
    ::futimens(out.fd, times);
    // Closed by hand so a failing close is reported, then reset so ~Fd does not close it again.
    int rc = ::close(out.fd);
    out.fd = -1;
    return rc == 0 || fail(error, shown, errno);
}

bool copy_link(int from_dir, int to_dir, const std::string& name, const struct stat& st, const fs::path& item,
               std::string& error) {
    std::string target;
    // ENAMETOOLONG is reported when errno is 0, the case of a target that fills read_link_at's
    // 4096-byte buffer.
    if (!read_link_at(from_dir, name, target)) return fail(error, item, errno ? errno : ENAMETOOLONG);
    if (::symlinkat(target.c_str(), to_dir, name.c_str()) != 0) return fail(error, item, errno);
    // AT_SYMLINK_NOFOLLOW sets the new link's own times, not those of what it names.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::utimensat(to_dir, name.c_str(), times, AT_SYMLINK_NOFOLLOW);
    return true;
}

// The whole listing is read before anything is copied, then each entry is handled by its examined
// type; a followed link arrives as a regular file or folder and is copied as real contents under
// the link's name.
bool copy_folder(int from_dir, int to_dir, const fs::path& shown, Walk& walk, std::string& error) {
    std::vector<std::string> names;
    if (!list_folder(from_dir, names)) return fail(error, shown, errno ? errno : EIO);
    for (const std::string& name : names) {
        fs::path item = shown / name;
        Entry entry;
        if (!examine(from_dir, name, item, walk, entry)) return fail(error, item, errno);
        const struct stat& st = entry.st;
        if (S_ISREG(st.st_mode)) {
            Fd in(open_entry(from_dir, name, entry, kFileFlags));
            if (!in.ok()) return fail(error, item, errno);
            if (!copy_file_to(in.fd, to_dir, name, item, error)) return false;
        } else if (S_ISLNK(st.st_mode)) {
            if (!copy_link(from_dir, to_dir, name, st, item, error)) return false;
        } else if (S_ISDIR(st.st_mode)) {
            Fd from(open_entry(from_dir, name, entry, kDirFlags));
            if (!from.ok()) return fail(error, item, errno);
            if (!enter(walk, from.fd)) {
                if (errno != ELOOP) return fail(error, item, errno);
                error = item.string() + kLinkLoop;
                return false;
            }
            // Created 0700 so entries can be added even when the source folder's mode forbids
            // writing; its real mode and times are set only after its contents, since adding
            // entries changes a folder's modification time.
            if (::mkdirat(to_dir, name.c_str(), 0700) != 0) return fail(error, item, errno);
            Fd to(::openat(to_dir, name.c_str(), kDirFlags));
            if (!to.ok()) return fail(error, item, errno);
            if (!copy_folder(from.fd, to.fd, item, walk, error)) return false;
            walk.folders.pop_back();
            const struct timespec times[2] = {st.st_atim, st.st_mtim};
            ::fchmod(to.fd, st.st_mode & 07777);
            ::futimens(to.fd, times);
        } else {
            // FIFOs, sockets and devices end the whole copy here.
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
    // Two 64 KiB buffers on the heap rather than on the stack.
    std::unique_ptr<char[]> left(new char[kCompareBlock]), right(new char[kCompareBlock]);
    for (;;) {
        ssize_t n = read_full(a, left.get(), kCompareBlock);
        ssize_t m = read_full(b, right.get(), kCompareBlock);
        // Blocks are read in step: a read error or any difference in length, such as one file
        // ending earlier, gives false; both returning 0 together means every block matched.
        if (n < 0 || m < 0 || n != m) return false;
        if (n == 0) return true;
        if (std::memcmp(left.get(), right.get(), size_t(n)) != 0) return false;
    }
}

// Both descriptors are regular files with the same bytes.
bool same_regular_files(int a, int b) {
    struct stat sa {
    }, sb{};
    // Negative descriptors from failed opens give false, so callers can pass an Fd's fd without
    // checking it. Sizes must match before any byte is read: 10 bytes against 11 fails here.
    if (a < 0 || b < 0 || ::fstat(a, &sa) != 0 || ::fstat(b, &sb) != 0) return false;
    if (!S_ISREG(sa.st_mode) || !S_ISREG(sb.st_mode) || sa.st_size != sb.st_size) return false;
    return same_bytes(a, b);  // O_NONBLOCK does not change how a regular file reads
}

// Only regular files are counted, a followed link with its target's size; links that stay links
// and any other kind of entry add nothing.
bool count_folder(int dir_fd, const fs::path& shown, Walk& walk, TreeCount& count) {
    std::vector<std::string> names;
    if (!list_folder(dir_fd, names)) return false;
    for (const std::string& name : names) {
        Entry entry;
        if (!examine(dir_fd, name, shown / name, walk, entry)) return false;
        if (S_ISREG(entry.st.st_mode)) {
            count.files += 1;
            count.bytes += uint64_t(entry.st.st_size);
        } else if (S_ISDIR(entry.st.st_mode)) {
            Fd sub(open_entry(dir_fd, name, entry, kDirFlags));
            if (!sub.ok() || !enter(walk, sub.fd) || !count_folder(sub.fd, shown / name, walk, count)) return false;
            walk.folders.pop_back();
        }
    }
    return true;
}

// Every entry of `original` has its counterpart in `copy`: the same bytes for a file (a followed
// link's target included), the same target text for a link that stays a link.
bool folders_match(int original, int copy, const fs::path& shown, Walk& walk) {
    // Names that exist only in copy are not looked for here; trees_match compares counts first. A
    // name missing from copy fails to open, and same_regular_files or the ok checks turn that into
    // false.
    std::vector<std::string> names;
    if (!list_folder(original, names)) return false;
    for (const std::string& name : names) {
        Entry entry;
        if (!examine(original, name, shown / name, walk, entry)) return false;
        if (S_ISREG(entry.st.st_mode)) {
            // The copy side is opened with openat and O_NOFOLLOW, so a link in the copy where the
            // original has a file fails to open.
            Fd a(open_entry(original, name, entry, kFileFlags)), b(::openat(copy, name.c_str(), kFileFlags));
            if (!same_regular_files(a.fd, b.fd)) return false;
        } else if (S_ISLNK(entry.st.st_mode)) {
            std::string a, b;
            if (!read_link_at(original, name, a) || !read_link_at(copy, name, b) || a != b) return false;
        } else if (S_ISDIR(entry.st.st_mode)) {
            Fd a(open_entry(original, name, entry, kDirFlags)), b(::openat(copy, name.c_str(), kDirFlags));
            if (!a.ok() || !b.ok() || !enter(walk, a.fd) || !folders_match(a.fd, b.fd, shown / name, walk))
                return false;
            walk.folders.pop_back();
        } else {
            return false;
        }
    }
    return true;
}

// Opens a tree's top folder (which may be reached through a link) and starts a walk inside it.
bool open_root(const fs::path& root, const fs::path& follow_inside, Fd& fd, Walk& walk) {
    // No O_NOFOLLOW here, so the top folder itself may be reached through a link.
    fd.fd = ::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    walk.follow_inside = follow_inside;
    return fd.ok() && enter(walk, fd.fd);
}

}  // namespace

// Compares whole path components, so /srv/data2 is not within /srv/data ("data" differs from
// "data2") while /srv/data is within itself. A path with fewer components than root gives false.
// Nothing is normalised, which is why both must already be resolved.
bool path_within(const fs::path& root, const fs::path& path) {
    auto r = root.begin(), p = path.begin();
    for (; r != root.end(); ++r, ++p) {
        if (r->empty()) continue;  // a trailing separator
        if (p == path.end() || *r != *p) return false;
    }
    return true;
}

// The source is stat'ed before copying so the new top folder can get its mode at the end; mkdir
// fails with EEXIST when to already exists.
bool copy_tree(const fs::path& from, const fs::path& to, std::string& error, const fs::path& follow_inside) {
    Fd source;
    Walk walk;
    if (!open_root(from, follow_inside, source, walk)) return fail(error, from, errno);
    struct stat st {};
    if (::fstat(source.fd, &st) != 0) return fail(error, from, errno);
    if (::mkdir(to.c_str(), 0700) != 0) return fail(error, to, errno);
    Fd target(::open(to.c_str(), kDirFlags));
    if (!target.ok()) return fail(error, to, errno);
    if (!copy_folder(source.fd, target.fd, from, walk, error)) return false;
    ::fchmod(target.fd, st.st_mode & 07777);
    return true;
}

// from is opened following links; O_NONBLOCK keeps a FIFO from blocking the open, and the S_ISREG
// check then refuses it.
bool copy_file_replacing(const fs::path& from, const fs::path& to, std::string& error) {
    Fd in(::open(from.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
    if (!in.ok()) return fail(error, from, errno);
    struct stat st {};
    if (::fstat(in.fd, &st) != 0) return fail(error, from, errno);
    if (!S_ISREG(st.st_mode)) return fail(error, from, EINVAL);
    // The old to is unlinked first, a missing one allowed, and the new file is made with O_EXCL
    // and O_NOFOLLOW: if to was a link, the link itself is removed and a new file takes its name,
    // so nothing is written through it.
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
    // O_NOFOLLOW is dropped, so either path may be a link to the file compared.
    const int flags = kFileFlags & ~O_NOFOLLOW;
    Fd left(::open(a.c_str(), flags)), right(::open(b.c_str(), flags));
    return same_regular_files(left.fd, right.fd);
}

bool count_tree(const fs::path& root, TreeCount& count, const fs::path& follow_inside) {
    // Reset first so counts from an earlier call don't carry over; a failure leaves partial
    // counts.
    count = {};
    Fd dir;
    Walk walk;
    return open_root(root, follow_inside, dir, walk) && count_folder(dir.fd, root, walk, count);
}

bool trees_match(const fs::path& original, const fs::path& copy, const fs::path& follow_inside) {
    TreeCount a, b;
    // The copy is counted with no follow_inside, since links followed in the original became real
    // files there. Example: 3 files of 1200 bytes against 3 files of 1100 bytes gives false
    // without reading a byte.
    if (!count_tree(original, a, follow_inside) || !count_tree(copy, b)) return false;
    if (a.files != b.files || a.bytes != b.bytes) return false;
    Fd left, right;
    // The copy gets its own walk and only the original's is passed down, because folders_match
    // opens the copy's folders by name and checks loops on the original side alone.
    Walk walk, unused;
    return open_root(original, follow_inside, left, walk) && open_root(copy, {}, right, unused) &&
           folders_match(left.fd, right.fd, original, walk);
}

}  // namespace app
