// backup: copies of the user's saves and settings, and the byte-for-byte check of those copies.
// Nothing here follows a symbolic link: links are copied as links, and files are opened without
// following one. Errors come back in the system's words with the name that caused them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

namespace app {

namespace fs = std::filesystem;

constexpr size_t kCompareBlock = 64 * 1024;

// Copies the folder `from` (which may itself be reached through a link) to the new folder `to` (its
// parent must exist; `to` must not): folders,
// regular files with their permission bits and times, links as links. Any other kind of file
// (FIFO, socket, device) is refused. False with the reason in `error`.
bool copy_tree(const fs::path& from, const fs::path& to, std::string& error);

// Copies the regular file `from` to `to`, replacing what is there (never writing through a link).
// `from` itself may be a link to a regular file.
bool copy_file_replacing(const fs::path& from, const fs::path& to, std::string& error);

// True when both paths name regular files with the same bytes, read in 64 KiB blocks. False on any
// error.
bool files_match(const fs::path& a, const fs::path& b);

struct TreeCount {
    uint64_t files = 0;  // regular files
    uint64_t bytes = 0;  // their total size
};

// Counts the regular files below `root` without following links; false on any error.
bool count_tree(const fs::path& root, TreeCount& count);

// The copy holds as many regular files of the same total size, and every regular file below
// `original` has an identical counterpart at the same relative path in `copy`.
bool trees_match(const fs::path& original, const fs::path& copy);

}  // namespace app
