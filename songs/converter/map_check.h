// map_check: reading a template's music map (tune.mpf) far enough to convert a song onto it.
// The check finds the stream table (where the map says which stream piece each entry plays) and
// the node chains that string those entries together; the longest chain gives the piece count.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace app {

constexpr unsigned kMaxPieces = 256;      // a chain collects at most this many entries
constexpr unsigned kMaxChainNode = 2047;  // chains only start at and move to nodes up to here

struct MapLayout {
    uint32_t table_offset = 0;   // byte offset of the stream table
    uint32_t table_entries = 0;  // 8-byte entries in it
    unsigned pieces = 0;         // length of the longest chain, 1 to kMaxPieces
};

// Checks the map and fills `layout`; false when the map is not one this version reads.
bool check_map(std::string_view map, MapLayout& layout);

// The lane (0 to lanes-1) each stream-table entry plays, for a map that passed check_map.
std::vector<uint8_t> map_entry_lanes(std::string_view map, const MapLayout& layout, unsigned lanes);

}  // namespace app
