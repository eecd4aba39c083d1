#include "ui/full_window_screens.h"

#include "app/pages/install_page.h"
#include "app/pages/update_page.h"
#include "setup/pages/screens.h"
#include "setup/pages/uninstall_page.h"

namespace app {

namespace {

// Fixed order: app install page, app update page, setup pages, uninstall page. A row is drawn only
// when every row before it is inactive; background work is polled by the activity table, not here.
const FullWindowScreen kScreens[] = {
    {"app install page", draw_install_page},
    {"app update page", draw_app_update_page},
    {"setup pages", draw_setup_screens},
    {"uninstall page", draw_uninstall_screens},
};

}  // namespace

bool draw_full_window_screens(pcui::frame_request& request, float width, float height) {
    for (const FullWindowScreen& screen : kScreens) {
        if (screen.draw(request, width, height)) return true;
    }
    return false;
}

void open_requested_screens(const pcui::frame_request& request) {
    if (request.open_repair) open_repair_page();
    if (request.open_uninstall) open_uninstall_page();
}

}  // namespace app
