// app_image: where the running AppImage lives, when the app runs from one.
#pragma once

#include <filesystem>
#include <string>

namespace app {

// The canonical AppImage path when APPIMAGE and APPDIR describe the running program, else empty.
// Computed on the first call and cached: start-up removes those variables right afterwards.
std::filesystem::path app_image_path();

// The rule behind it: `image` and `appdir` not empty, `appdir` the same object as the folder of
// `program`, and `image` a regular file; then the canonical form of `image`, else empty.
std::filesystem::path app_image_path_of(const std::string& image, const std::string& appdir,
                                        const std::filesystem::path& program);

}  // namespace app
