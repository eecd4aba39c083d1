// help_page: the settings screen's Help category.
#pragma once

#include "ui/widgets.h"

namespace app {

void draw_help_page(pcui::frame_request& request);

}  // namespace app
