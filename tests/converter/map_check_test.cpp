// The map check: the stream table's place, the chains and the piece count, and every way a map
// is refused (each refusal also reaches the template loader's message).
#include "songs/converter/map_check.h"
#include "converter/fixtures.h"
#include "songs/converter/template.h"

#include <gtest/gtest.h>

#include <functional>
#include <numeric>

using namespace converter_fixtures;

namespace {

void put16(std::string& s, size_t at, uint32_t v) {
    s[at] = char(v & 0xFF);
    s[at + 1] = char(v >> 8);
}
void put32(std::string& s, size_t at, uint32_t v) {
    put16(s, at, v & 0xFFFF);
    put16(s, at + 2, v >> 16);
}

std::vector<uint16_t> counting(uint16_t from, size_t count) {
    std::vector<uint16_t> v(count);
    std::iota(v.begin(), v.end(), from);
    return v;
}

unsigned pieces_of(const BuiltMap& map) {
    app::MapLayout layout;
    return app::check_map(map.bytes, layout) ? layout.pieces : 0;
}

TEST(MapCheck, FindsTheStreamTableAndTheLongestChain) {
    const BuiltMap map = build_map(chain_nodes({{1, 2}, {3, 4, 5, 6}, {7}}), 9);
    app::MapLayout layout;
    ASSERT_TRUE(app::check_map(map.bytes, layout));
    EXPECT_EQ(layout.table_offset, map.table);
    EXPECT_EQ(layout.table_entries, 9u);
    EXPECT_EQ(layout.pieces, 4u);
}

TEST(MapCheck, ChainsCollectOnlyEntriesOfTheTableAndEnd) {
    // Values outside 1..G are walked through but not collected.
    EXPECT_EQ(pieces_of(build_map(chain_nodes({{1, 50, 2, 0xFFFF, 3}}), 3)), 3u);
    // 0xFFFD and 0xFFFF are never entries, even in a table that large.
    EXPECT_EQ(pieces_of(build_map(chain_nodes({{0xFFFC, 0xFFFD, 0xFFFF, 0xFFFE}}), 0xFFFF)), 2u);
    // At most 256 entries a chain.
    EXPECT_EQ(pieces_of(build_map(chain_nodes({counting(1, 300)}), 300)), 256u);

    // A chain sent in a circle stops at the first node it meets again.
    std::vector<MapNode> circle = chain_nodes({{1, 2, 3}});
    circle.back().has_next = true;
    circle.back().next = 1;
    EXPECT_EQ(pieces_of(build_map(circle, 3)), 3u);
    // A successor past the node count ends the chain.
    std::vector<MapNode> past = chain_nodes({{1, 2, 3}});
    past[2].next = 400;
    EXPECT_EQ(pieces_of(build_map(past, 3)), 2u);

    // Chains start and continue only among the first 2048 nodes: a chain of two hops to node
    // 2049, where five more entries wait, and node 2048 starts a chain of those five.
    std::vector<MapNode> many(2054, MapNode{9, false, 0});
    many[0] = {0, true, 1};
    many[1] = {1, true, 2};
    many[2] = {2, true, 2049};
    many[2048] = {0, true, 2049};
    for (uint16_t k = 0; k < 5; k++) many[2049 + k] = {uint16_t(k + 1), k < 4, uint16_t(2050 + k)};
    EXPECT_EQ(pieces_of(build_map(many, 5)), 2u);
}

TEST(MapCheck, RefusesMapsThatBreakItsRules) {
    const std::vector<MapNode> nodes = chain_nodes({{1, 2}, {3}});
    const struct {
        const char* name;
        std::function<void(BuiltMap&)> damage;
    } cases[] = {
        {"no nodes", [](BuiltMap& m) { put16(m.bytes, 18, 0); }},
        {"b is 0", [](BuiltMap& m) { m.bytes[13] = 0; }},
        {"c is 0", [](BuiltMap& m) { m.bytes[15] = 0; }},
        {"node table past the end", [](BuiltMap& m) { put16(m.bytes, 18, 0xFFFF); }},
        {"last node past the end", [](BuiltMap& m) { put16(m.bytes, m.node_table + 2 * 4, 0xFFFF); }},
        {"c past the end",
         [](BuiltMap& m) {
             m.bytes[15] = char(0xFF);
             m.bytes.resize(m.m + 100);
         }},
        {"u past the end", [](BuiltMap& m) { put16(m.bytes, m.m, 0xFFFF); }},
        {"w past the end",
         [](BuiltMap& m) {
             m.bytes[16] = char(0xFF);
             m.bytes.resize(m.w + 100);
         }},
        {"D past the end", [](BuiltMap& m) { put32(m.bytes, m.w, 0x3FFFFFFF); }},
        {"E below F", [](BuiltMap& m) { put32(m.bytes, m.d + 4, uint32_t(m.table / 4 - 1)); }},
        {"table past the end", [](BuiltMap& m) { put32(m.bytes, m.d + 4, 0x3FFFFFFF); }},
        {"a node past n - 20",
         [](BuiltMap& m) { put16(m.bytes, m.node_table, uint32_t((m.bytes.size() - 19) / 4 + 1)); }},
        {"no chain collects",
         [](BuiltMap& m) {
             put16(m.bytes, m.node_places[1], 40);
             put16(m.bytes, m.node_places[2], 40);
             put16(m.bytes, m.node_places[4], 40);
         }},
        {"empty table", [](BuiltMap& m) { put32(m.bytes, m.d + 4, uint32_t(m.table / 4)); }},
        {"cut short", [](BuiltMap& m) { m.bytes.resize(m.table + 8); }},
    };
    for (const auto& c : cases) {
        BuiltMap map = build_map(nodes, 3);
        ASSERT_EQ(pieces_of(map), 2u);
        c.damage(map);
        app::MapLayout layout;
        EXPECT_FALSE(app::check_map(map.bytes, layout)) << c.name;

        testing_support::TempDir game;
        testing_support::write_file(game / "audio" / "music0.viv", build_archive(template_files("holler", map.bytes)));
        app::SongTemplate tpl;
        std::string message;
        EXPECT_FALSE(app::load_song_template(game.path(), true, tpl, message)) << c.name;
        EXPECT_EQ(message, "the interactive template's map is not one this version reads") << c.name;
    }
}

TEST(MapCheck, LanesFollowTheChains) {
    // Four chains of two pieces in an unusual order, and two entries no chain reaches.
    const BuiltMap map = build_map(chain_nodes({{2, 1}, {4, 3}, {5, 6}, {8, 7}}), 10);
    app::MapLayout layout;
    ASSERT_TRUE(app::check_map(map.bytes, layout));
    EXPECT_EQ(app::map_entry_lanes(map.bytes, layout, 4), (std::vector<uint8_t>{0, 0, 1, 1, 2, 2, 3, 3, 3, 3}));
    EXPECT_EQ(app::map_entry_lanes(map.bytes, layout, 1), std::vector<uint8_t>(10, 0));
    // A fifth chain takes lane 0 again, but only for entries no earlier chain plays; entry 5,
    // which no chain reaches, plays where its patched piece is (5 / 2 pieces: lane 2).
    const BuiltMap five = build_map(chain_nodes({{1}, {2}, {3}, {4}, {5, 1}}), 6);
    ASSERT_TRUE(app::check_map(five.bytes, layout));
    EXPECT_EQ(app::map_entry_lanes(five.bytes, layout, 4), (std::vector<uint8_t>{0, 1, 2, 3, 0, 2}));
}

}  // namespace
