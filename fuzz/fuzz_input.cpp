/*
 * Gives fuzz inputs one private temporary folder per process, made on first use and removed at
 * exit, and writes byte strings into files under it.
 */
#include "fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace fuzzing {

namespace {

std::filesystem::path g_dir;

void remove_work_dir() {
    std::error_code ec;
    std::filesystem::remove_all(g_dir, ec);
}

}  // namespace

const std::filesystem::path& work_dir() {
    // An empty path means the folder is not made yet, so the cleanup hook is registered only once.
    if (g_dir.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "tarvo-fuzz-XXXXXX").string();
        // mkdtemp fills in the XXXXXX of the pattern in place, and a failure aborts.
        if (!::mkdtemp(pattern.data())) {
            std::perror("mkdtemp");
            std::abort();
        }
        g_dir = pattern;
        std::atexit(remove_work_dir);
    }
    return g_dir;
}

std::filesystem::path put_file(std::string_view relative, std::string_view bytes) {
    std::filesystem::path path = work_dir() / relative;
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    // Truncation lets each input overwrite an earlier file of the same name.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
}

}  // namespace fuzzing
