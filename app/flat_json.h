// flat_json: the reader (and the string quoting) for the launcher's small JSON records and answer files. One flat
// object becomes a map of strings; non-string values are kept as their raw text. It never fails, it stops.
#pragma once

#include <map>
#include <string>
#include <string_view>

namespace app {

std::map<std::string, std::string> parse_flat_json(std::string_view text);

// The value of `key` in a parsed record, or "" when the record has none.
std::string value_of(const std::map<std::string, std::string>& record, const char* key);

// A JSON string of `text`: quoted, with a backslash before every backslash and every double quote.
std::string json_quoted(const std::string& text);

}  // namespace app
