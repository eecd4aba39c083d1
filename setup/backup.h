// backup: copies of the user's saves, settings and songs, and the byte-for-byte check of those
// copies. A link is followed only when its target lies inside the folder `follow_inside` (the data
// folder about to be deleted): the copy then holds what it points to. Every other link is copied
// as a link, and files are opened without following one. Errors come back in the system's words
// with the name that caused them.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace app {

namespace fs = std::filesystem;

constexpr size_t kCompareBlock = 64 * 1024;

// The names in the folder open at `dir_fd`, without "." and ".."; false on a read error (errno set).
bool list_folder(int dir_fd, std::vector<std::string>& names);

// True when `path` is `root` or lies below it (both absolute, with their links resolved).
bool path_within(const fs::path& root, const fs::path& path);

// Copies the folder `from` (which may itself be reached through a link) to the new folder `to` (its
// parent must exist; `to` must not): folders, regular files with their permission bits and times,
// links as links unless they lead inside `follow_inside`. Any other kind of file (FIFO, socket,
// device) and a followed link leading back into a folder being copied are refused. False with the
// reason in `error`.
bool copy_tree(const fs::path& from, const fs::path& to, std::string& error, const fs::path& follow_inside = {});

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

// Counts the regular files below `root`, following only links into `follow_inside`; false on any
// error.
bool count_tree(const fs::path& root, TreeCount& count, const fs::path& follow_inside = {});

// The copy holds as many regular files of the same total size, every regular file below
// `original` (a link followed into `follow_inside` counting as its target) has an identical
// counterpart at the same relative path in `copy`, and every other link a link with the same target.
bool trees_match(const fs::path& original, const fs::path& copy, const fs::path& follow_inside = {});

}  // namespace app
