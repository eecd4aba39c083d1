// app_image: where the running AppImage lives, when the app runs from one.
#pragma once

#include <filesystem>

namespace app {

// The canonical AppImage path when APPIMAGE and APPDIR describe the running program, else empty.
// Computed on the first call and cached: start-up removes those variables right afterwards.
std::filesystem::path app_image_path();

}  // namespace app
