// private_dir: work folders in the shared temporary folder that no other user can reach into.
// The temporary folder is shared by every user of the machine, so a name there may already be
// taken by someone else, even as a link to elsewhere. A work folder is therefore always created
// new (never an existing one reused), mode 0700, and checked to be a real folder of this user;
// files inside it are opened without following links; removal never leaves the folder.
//
//   fs::path work = make_private_dir(fresh_names("TarvoRecompiled-setup-" + stamp), why);
//   if (work.empty()) ... "could not start" with `why`
//   write_private_file(work, "cancel", "cancel", why);
//   remove_private_dir(work);
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace app {

namespace fs = std::filesystem;

// The name to try at attempt 0, 1, 2, ...
using PrivateDirNames = std::function<std::string(unsigned attempt)>;

// `base` first, then `base` followed by "-" and eight random letters and digits.
PrivateDirNames fresh_names(std::string base);

// The shared temporary folder: TMPDIR when set, else /tmp.
fs::path shared_temp_dir();

// Creates a new folder, mode 0700, named by `names` in `parent` (the shared temporary folder when
// empty). A name already taken by anything (a folder, a file, a link) is never used: the next name
// is tried, up to 100. The new folder is checked to be a folder owned by this user and not a link.
// Returns its path, or empty with `why` set.
fs::path make_private_dir(const PrivateDirNames& names, std::string& why, const fs::path& parent = {});

// Creates exactly the folder `path`, new, mode 0700, checked as make_private_dir does; fails on
// anything already there under that name. Returns false with `why` set.
bool make_private_dir_at(const fs::path& path, std::string& why);

// Moves the file `name` of the private folder `dir` over `target`, checked right before the
// rename: the folder is opened without following a link and must still be this user's and
// writable by nobody else; the file is opened through the folder's descriptor and must be a
// regular file of this user that nobody else may write. The file is flushed, renamed from the
// folder's descriptor, and the target's folder synced. False with `why` set (target untouched).
bool move_private_file_out(const fs::path& dir, const std::string& name, const fs::path& target, std::string& why);

// Opens `name` inside the private folder `dir` for writing, created with mode 0600 or truncated:
// never through a link, and only when it is a regular file of this user. Returns the descriptor
// (close-on-exec), or -1 with `why` set.
int open_private_file(const fs::path& dir, const std::string& name, std::string& why);

// open_private_file, then writes `bytes` and closes; false with `why` set.
bool write_private_file(const fs::path& dir, const std::string& name, std::string_view bytes, std::string& why);

// Removes `dir` and everything in it, never following a link (links inside are removed, not what
// they point at). Leaves `dir` alone when it is a link or not a folder of this user. False when
// something could not be removed.
bool remove_private_dir(const fs::path& dir);

}  // namespace app
