/*
 * Reads game/fighter.xml whole and pulls fighters out of its <fighter> blocks by plain text
 * search, not an XML parser. Each block yields a numeric ID and a shown name. Blocks that fail the
 * checks are dropped, at most kMaxFighters are kept, and the list is sorted by name.
 */
#include "settings/fighter_list.h"

#include <algorithm>
#include <fstream>
#include <string_view>

namespace app {

namespace {

// The text between <tag> and </tag> inside `block`, exactly as written; empty when either is missing.
std::string_view tag_text(std::string_view block, std::string_view open, std::string_view close) {
    const size_t start = block.find(open);
    if (start == std::string_view::npos) return {};
    const size_t from = start + open.size();
    const size_t end = block.find(close, from);
    if (end == std::string_view::npos) return {};
    return block.substr(from, end - from);
}

bool is_fighter_id(std::string_view id) {
    // At most three digits, so std::stoi below cannot overflow; signs and spaces are rejected.
    if (id.empty() || id.size() > 3) return false;
    return std::all_of(id.begin(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

std::vector<Fighter> parse_fighter_list(const std::string& xml) {
    constexpr std::string_view kOpen = "<fighter>", kClose = "</fighter>";
    std::vector<Fighter> fighters;
    const std::string_view text = xml;
    size_t pos = 0;
    // The cap counts accepted fighters, not blocks scanned.
    while (fighters.size() < kMaxFighters) {
        const size_t start = text.find(kOpen, pos);
        if (start == std::string_view::npos) break;
        const size_t end = text.find(kClose, start + kOpen.size());
        // An unclosed block ends the scan, and any text after it is ignored.
        if (end == std::string_view::npos) break;
        const std::string_view block = text.substr(start + kOpen.size(), end - start - kOpen.size());
        pos = end + kClose.size();

        const std::string_view id = tag_text(block, "<ID>", "</ID>");
        const std::string_view name = tag_text(block, "<name>", "</name>");
        const std::string_view display = tag_text(block, "<dispname>", "</dispname>");
        // A name starting with "CP " drops the entry even when a dispname is present.
        if (!is_fighter_id(id) || name.substr(0, 3) == "CP ") continue;
        const std::string_view shown = display.empty() ? name : display;
        if (shown.empty()) continue;
        fighters.push_back(Fighter{std::stoi(std::string(id)), std::string(shown)});
    }
    // Names compare byte by byte, so uppercase sorts before lowercase; stable_sort keeps file
    // order for equal names.
    std::stable_sort(fighters.begin(), fighters.end(),
                     [](const Fighter& a, const Fighter& b) { return a.name < b.name; });
    return fighters;
}

std::vector<Fighter> read_fighter_list() {
    // Opening at the end lets tellg give the size; a missing or empty file returns an empty list.
    std::ifstream in("game/fighter.xml", std::ios::binary | std::ios::ate);
    const std::streamoff size = in ? std::streamoff(in.tellg()) : -1;
    if (size <= 0) return {};
    std::string xml(size_t(size), '\0');
    in.seekg(0);
    in.read(xml.data(), size);
    // Trims the buffer if the read came up short.
    xml.resize(size_t(in.gcount()));
    return parse_fighter_list(xml);
}

}  // namespace app
