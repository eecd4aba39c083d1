// durable_file: the one way the launcher replaces a file it owns.
// The bytes go to a sibling named target + suffix, are flushed to disk, renamed over the target,
// and the folder is synced, so a crash leaves either the old file or the new one, never a mix.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace app {

// Writes `bytes` to target+suffix, fsyncs it, renames it over `target` and syncs the folder.
// On failure the sibling is removed, the target is untouched, `error` holds the system's words,
// and false is returned.
bool write_file_durably(const std::filesystem::path& target, std::string_view bytes, std::string_view suffix,
                        std::string& error);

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

// Reads a whole regular file; false when it cannot be opened or read (contents then empty).
bool read_whole_file(const std::filesystem::path& path, std::string& contents);

}  // namespace app
