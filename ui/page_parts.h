// page_parts: small pieces the full-window pages (app install and update, setup) share.
#pragma once

namespace app {

// `text` in the setup pages' error red, wrapped; nothing when empty.
void error_text(const char* text);

}  // namespace app
