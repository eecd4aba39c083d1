#include "app/app_image.h"

#include "app/locations.h"

namespace app {

namespace {

fs::path compute_app_image_path() {
    std::string image = env_value("APPIMAGE");
    std::string appdir = env_value("APPDIR");
    if (image.empty() || appdir.empty()) return {};
    fs::path program = executable_path();
    std::error_code ec;
    if (program.empty() || !fs::equivalent(appdir, program.parent_path(), ec) || ec) return {};
    if (!fs::is_regular_file(image, ec)) return {};
    fs::path canonical = fs::canonical(image, ec);
    return ec ? fs::path() : canonical;
}

}  // namespace

fs::path app_image_path() {
    static const fs::path path = compute_app_image_path();
    return path;
}

}  // namespace app
