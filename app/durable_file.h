// durable_file: the one way the launcher replaces a file it owns.
// The bytes go to a sibling named target + suffix, are flushed to disk, renamed over the target,
// and the folder is synced, so a crash leaves either the old file or the new one, never a mix.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace app {

// What a save does with a link in the target's place: write through a link of the user's own (see
// write_destination), or replace every link (for a file whose reader refuses links).
enum class LinkPolicy { follow_own, replace };

// Writes `bytes` to target+suffix, fsyncs it, renames it over `target` and syncs the folder.
// On failure the sibling is removed, the target is untouched, `error` holds the system's words,
// and false is returned. With `follow_own`, a `target` that is a link of this user's own is
// written through: the file it points at is replaced in its own folder and the link stays. The
// new file keeps the permission bits of the file it replaces (0644 less the umask for a new one).
bool write_file_durably(const std::filesystem::path& target, std::string_view bytes, std::string_view suffix,
                        std::string& error, LinkPolicy links = LinkPolicy::follow_own);

// Where a write to `target` lands: `target` itself, or the file it points at when `target` is a
// link owned by this user in a folder no other user can change (someone keeping settings.ini in a
// dotfiles folder). A link anyone else could have made or swapped in is replaced, never followed.
// Chains of links are followed up to 8 deep.
std::filesystem::path write_destination(const std::filesystem::path& target);

// The system calls that flush and close during a durable write (fsync and close). Tests swap
// them to record the order of the calls or to make one fail; nothing else changes them.
struct DurableCalls {
    int (*sync)(int fd);
    int (*close)(int fd);
};
DurableCalls& durable_calls();

// Renames an already written and flushed sibling over `target` and syncs the folder.
bool replace_file_durably(const std::filesystem::path& sibling, const std::filesystem::path& target,
                          std::string& error);

// Opens `path` read-only when it is a regular file (links followed): a FIFO, a device or a folder put
// in a state file's place is refused at once instead of blocking or reading forever. Returns the
// descriptor (close-on-exec, blocking), or -1 with errno set (EINVAL for a file of another type).
int open_regular_file(const std::filesystem::path& path);

// Copies every byte from descriptor `in` to `out` from their current offsets: in the kernel where the
// file systems allow (copy_file_range, then sendfile), else through a buffer. False on a read or
// write error, with errno set.
bool copy_file_contents(int in, int out);

// Reads a whole regular file of at most `limit` bytes. False, with `contents` empty, when it cannot
// be opened or read, or when it is larger than `limit` (errno EFBIG): a record is never read
// whole into memory at any size someone put there.
bool read_whole_file(const std::filesystem::path& path, std::string& contents, size_t limit);

// The launcher's small records (installed.json, install.json, manifest.json, app-location.txt,
// location.json) are a few hundred bytes; anything past this is not one of them.
inline constexpr size_t kRecordSizeLimit = 64 * 1024;

// The text a page shows while a file it saves to exists but could not be read, so that nothing is
// written over it: "<file name> could not be read (<read_error_text>); changes are not saved until
// it can be."
std::string unreadable_file_text(const std::filesystem::path& file, int err, size_t limit);

// Words for a failed read, for the caller's message: "larger than <limit>" for EFBIG (the limit in
// KiB or MiB), else the system's words for `err`.
std::string read_error_text(int err, size_t limit);

}  // namespace app
