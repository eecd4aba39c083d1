// flat_json: the reader for the launcher's small JSON records and answer files. One flat object
// becomes a map of strings; non-string values are kept as their raw text. It never fails, it stops.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace app {

std::map<std::string, std::string> parse_flat_json(std::string_view text);

}  // namespace app
