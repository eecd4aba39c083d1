// The kinds of file the launcher saves, each as two whole versions that a test can write over one
// another: how to save version 0 or 1 into a folder, where the file is, and whether the next start
// reads it back. The crash, full-disk and read-only tests run over this table; a new kind of saved
// file gets a row here.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace reliability {

namespace fs = std::filesystem;

struct SaveKind {
    std::string name;
    // Points process-wide state at `dir` (environment, tables); called once in the saving process.
    std::function<void(const fs::path& dir)> prepare;
    // Saves version 0 or 1; false when the save reported a failure.
    std::function<bool(const fs::path& dir, int version)> save;
    std::function<fs::path(const fs::path& dir)> file;
    // True when a start would read `contents` as the given version.
    std::function<bool(const fs::path& dir, int version)> reads_back;
    // A link of the user's own in the file's place is written through (its reader follows links);
    // otherwise every link is replaced.
    bool follows_own_links = true;
};

const std::vector<SaveKind>& save_kinds();

// The kind's name as a test name ("settings.ini" -> "settings_ini"), for parameterised tests.
std::string save_kind_test_name(size_t index);

}  // namespace reliability
