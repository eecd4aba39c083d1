// fuzz_input: puts a fuzzer's bytes where a file-reading parser expects them. Each target process
// gets one private folder (mkdtemp, 0700) that is removed at exit; files inside it are rewritten
// for every input, so the parser under test reads them through the same calls the launcher makes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzzing {

// The process's private folder, made on first use.
const std::filesystem::path& work_dir();

// Writes `bytes` to work_dir()/relative (making its parent folders) and returns the full path.
std::filesystem::path put_file(std::string_view relative, std::string_view bytes);

inline std::string_view as_text(const uint8_t* data, size_t size) {
    return {reinterpret_cast<const char*>(data), size};
}

}  // namespace fuzzing
