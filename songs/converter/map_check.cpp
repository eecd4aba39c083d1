#include "songs/converter/map_check.h"

#include <algorithm>
#include <array>

namespace app {

namespace {

// Little-endian unless the name says otherwise; callers have checked the range.
struct MapBytes {
    std::string_view b;
    uint64_t size() const { return b.size(); }
    uint32_t u8(uint64_t at) const { return uint8_t(b[at]); }
    uint32_t le16(uint64_t at) const { return u8(at) | u8(at + 1) << 8; }
    uint32_t le32(uint64_t at) const { return le16(at) | le16(at + 2) << 16; }
    uint32_t be32(uint64_t at) const { return u8(at) << 24 | u8(at + 1) << 16 | u8(at + 2) << 8 | u8(at + 3); }
};

constexpr uint64_t kNodeTable = 32;  // node k's place / 4 is the 16-bit value at 32 + 2k
constexpr uint64_t kNodeBytes = 20;  // a node is read up to here

// Node places, all checked to lie within the map; empty when one does not.
std::vector<uint32_t> node_places(const MapBytes& m, uint32_t count) {
    std::vector<uint32_t> places(count);
    for (uint32_t i = 0; i < count; i++) {
        places[i] = 4 * m.le16(kNodeTable + 2 * i);
        if (places[i] > m.size() - kNodeBytes) return {};
    }
    return places;
}

// Walks every chain in node order and hands its collected stream-table entries (1-based) to
// `visit`. A chain starts at a node whose first value is 0; it follows each node's successor
// (the value at +18) while the nibble at +5 says there is one, and ends at a node it already
// visited, at kMaxPieces entries, or at a successor outside the first kMaxChainNode + 1 nodes.
template <class Visit>
void walk_chains(const MapBytes& m, const std::vector<uint32_t>& places, uint32_t entries, Visit visit) {
    const uint32_t count = uint32_t(places.size());
    std::array<uint32_t, kMaxChainNode + 1> seen{};  // chain number that last visited a node
    uint32_t chain = 0;
    std::vector<uint32_t> values;
    values.reserve(kMaxPieces);
    for (uint32_t start = 0; start < count && start <= kMaxChainNode; start++) {
        if (m.le16(places[start]) != 0) continue;
        chain++;
        values.clear();
        uint32_t node = start;
        for (;;) {
            if (seen[node] == chain || values.size() == kMaxPieces) break;
            seen[node] = chain;
            const uint32_t at = places[node];
            const uint32_t value = m.le16(at);
            if (value >= 1 && value <= entries && value != 0xFFFD && value != 0xFFFF) values.push_back(value);
            if ((m.u8(at + 5) >> 4) == 0) break;
            const uint32_t next = m.le16(at + 18);
            if (next >= count || next > kMaxChainNode) break;
            node = next;
        }
        visit(values);
    }
}

// The fixed part of the check: counts, the last node, and the stream table's place and size.
bool find_stream_table(const MapBytes& m, MapLayout& layout, uint32_t& node_count) {
    const uint64_t n = m.size();
    if (n < kNodeTable) return false;
    const uint32_t count = m.le16(18), b = m.u8(13), c = m.u8(15), d = m.u8(16);
    if (count == 0 || b == 0 || c == 0 || n < kNodeTable + 2 * uint64_t(count)) return false;

    const uint64_t g = 4 * uint64_t(m.le16(30 + 2 * uint64_t(count)));
    if (n < g + 8) return false;
    const uint64_t mm = g + 16 + ((m.be32(g + 4) >> 18) & 0x3C);
    if (n < mm + 2 * c) return false;

    const uint64_t u = 4 * uint64_t(m.le16(mm + 2 * c - 2));
    if (n < u + 16) return false;
    const uint64_t w = u + 16 + 4 * uint64_t(d) + ((m.be32(u + 12) >> 4) & 0x3F0);
    if (n < w + 4) return false;

    const uint64_t D = 4 * uint64_t(m.le32(w));
    const uint64_t F = 4 * uint64_t(b) + 4 + D;
    if (n < F) return false;  // also keeps D + 8 inside, as b >= 1
    const uint64_t E = 4 * uint64_t(m.le32(D + 4));
    if (E < F) return false;
    const uint64_t G = (E - F) / 8;
    if (n < F + 8 * G) return false;

    layout.table_offset = uint32_t(F);
    layout.table_entries = uint32_t(G);
    node_count = count;
    return true;
}

// The stream table and every node's place; false when either is not there.
bool read_map(const MapBytes& m, MapLayout& layout, std::vector<uint32_t>& places) {
    uint32_t node_count = 0;
    if (!find_stream_table(m, layout, node_count)) return false;
    places = node_places(m, node_count);
    return !places.empty();
}

}  // namespace

bool check_map(std::string_view map, MapLayout& layout) {
    const MapBytes m{map};
    MapLayout found;
    std::vector<uint32_t> places;
    if (!read_map(m, found, places)) return false;
    size_t longest = 0;
    walk_chains(m, places, found.table_entries, [&](const std::vector<uint32_t>& values) {
        if (values.size() > longest) longest = values.size();
    });
    if (longest == 0) return false;
    found.pieces = unsigned(longest);
    layout = found;
    return true;
}

// Lane analysis. The chains are the map's ways through its stream table, and an interactive
// template keeps one way per intensity of the fight music. So the chains that collect entries are
// numbered in the order they start (0, 1, 2, ...), and every entry a chain plays takes the lane
// chain-number mod `lanes` (the first chain to reach an entry decides). Entries no chain reaches
// take the lane whose piece the converter patches in there (entry / pieces), at most lanes - 1.
std::vector<uint8_t> map_entry_lanes(std::string_view map, const MapLayout& layout, unsigned lanes) {
    std::vector<uint8_t> lane_of(layout.table_entries, 0);
    if (lanes <= 1 || layout.pieces == 0) return lane_of;
    const MapBytes m{map};
    MapLayout again;
    std::vector<uint32_t> places;
    if (!read_map(m, again, places)) return lane_of;

    std::vector<bool> taken(lane_of.size(), false);
    unsigned chain = 0;
    walk_chains(m, places, layout.table_entries, [&](const std::vector<uint32_t>& values) {
        if (values.empty()) return;
        for (uint32_t value : values) {
            if (taken[value - 1]) continue;
            taken[value - 1] = true;
            lane_of[value - 1] = uint8_t(chain % lanes);
        }
        chain++;
    });
    for (size_t i = 0; i < lane_of.size(); i++) {
        if (!taken[i]) lane_of[i] = uint8_t(std::min<size_t>(i / layout.pieces, lanes - 1));
    }
    return lane_of;
}

}  // namespace app
