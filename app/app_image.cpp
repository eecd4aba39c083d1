/*
 * Derives the running AppImage's canonical path from APPIMAGE and APPDIR, accepting them only when
 * APPDIR is the executable's folder and the image is a regular file.
 */
#include "app/app_image.h"

#include "app/locations.h"

namespace app {

fs::path app_image_path_of(const std::string& image, const std::string& appdir, const fs::path& program) {
    if (image.empty() || appdir.empty() || program.empty()) return {};
    std::error_code ec;
    if (!fs::equivalent(appdir, program.parent_path(), ec) || ec) return {};
    if (!fs::is_regular_file(image, ec)) return {};
    fs::path canonical = fs::canonical(image, ec);
    return ec ? fs::path() : canonical;
}

fs::path app_image_path() {
    // Read once into a function-local static, so later changes to the variables are never seen.
    static const fs::path path = app_image_path_of(env_value("APPIMAGE"), env_value("APPDIR"), executable_path());
    return path;
}

}  // namespace app
