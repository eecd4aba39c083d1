// pieces.txt: what the converter writes, and what the reader accepts.
#include "songs/converter/piece_table.h"

#include "support/test_support.h"

#include <gtest/gtest.h>

using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Writes the text as pieces.txt in a fresh temporary folder and reads it back. The folder is
// removed when the function returns, so the read has to happen inside it.
std::optional<app::PieceTable> read_text(const std::string& text) {
    TempDir dir;
    write_file(dir / "pieces.txt", text);
    return app::read_piece_table(dir / "pieces.txt");
}

// The text is one header line, then one "piece lane offset duration" line per place with lanes
// varying fastest, then one "lane index value" line per entry_lanes element.
TEST(PieceTable, WritesAndReadsBack) {
    app::PieceTable table;
    table.pieces = 2;
    table.lanes = 2;
    table.places[0][0] = {0, 2333};
    table.places[0][1] = {812, 2333};
    table.places[1][0] = {1624, 2333};
    table.places[1][1] = {2436, 2333};
    // entry_lanes holds five entries while lanes is 2, and all five are written as lane 0 to lane
    // 4.
    table.entry_lanes = {0, 0, 1, 1, 1};
    const std::string text = app::format_piece_table(table);
    EXPECT_EQ(text,
              "pieces 2 lanes 2\n0 0 0 2333\n0 1 812 2333\n1 0 1624 2333\n1 1 2436 2333\n"
              "lane 0 0\nlane 1 0\nlane 2 1\nlane 3 1\nlane 4 1\n");
    const auto back = read_text(text);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->pieces, 2u);
    EXPECT_EQ(back->lanes, 2u);
    EXPECT_EQ(back->places[1][1].offset, 2436u);
    EXPECT_EQ(back->places[1][1].duration_ms, 2333u);
    EXPECT_EQ(back->entry_lanes, table.entry_lanes);
}

// Rules the reader enforces: the header comes first, pieces runs 1 to 256 and lanes 1 to 4, every
// piece-lane place appears exactly once, numbers are unsigned and fit 32 bits, CRLF line ends are
// accepted, and place lines for pieces or lanes beyond the header's counts are skipped rather than
// rejected.
TEST(PieceTable, ReaderRules) {
    const struct {
        const char* name;
        std::string text;
        bool accepted;
    } cases[] = {
        {"smallest", "pieces 1 lanes 1\n0 0 5 100\n", true},
        {"carriage returns", "pieces 1 lanes 1\r\n0 0 5 100\r\nlane 0 0\r\n", true},
        {"no pieces", "pieces 0 lanes 1\n", false},
        {"257 pieces", "pieces 257 lanes 1\n", false},
        {"no lanes", "pieces 1 lanes 0\n0 0 5 100\n", false},
        {"five lanes", "pieces 1 lanes 5\n0 0 5 100\n1 0 5 100\n2 0 5 100\n3 0 5 100\n4 0 5 100\n", false},
        {"a piece missing", "pieces 2 lanes 1\n0 0 5 100\n", false},
        {"a piece twice", "pieces 2 lanes 1\n0 0 5 100\n0 0 5 100\n", false},
        {"out-of-range pieces pass", "pieces 1 lanes 1\n0 0 5 100\n1 0 9 9\n0 1 9 9\n", true},
        {"out-of-range lanes pass", "pieces 1 lanes 1\n0 0 5 100\nlane 256 0\nlane 0 1\nlane 1 0\n", true},
        {"no header first", "0 0 5 100\npieces 1 lanes 1\n", false},
        {"signed numbers", "pieces 1 lanes 1\n0 0 -5 100\n", false},
        {"numbers past 32 bits", "pieces 1 lanes 1\n0 0 4294967296 100\n", false},
        {"empty", "", false},
    };
    for (const auto& c : cases) EXPECT_EQ(read_text(c.text).has_value(), c.accepted) << c.name;

    // Of these three lane lines, "lane 256 0" and "lane 0 1" leave nothing behind, and "lane 1 0"
    // grows the list to two entries, so the result is {0, 0}.
    const auto ranges = read_text("pieces 1 lanes 1\n0 0 5 100\nlane 256 0\nlane 0 1\nlane 1 0\n");
    ASSERT_TRUE(ranges);
    EXPECT_EQ(ranges->entry_lanes, (std::vector<uint8_t>{0, 0}));
    TempDir dir;
    // A file that does not exist gives an empty optional, just as text that is rejected does.
    EXPECT_FALSE(app::read_piece_table(dir / "absent.txt"));
}

}  // namespace
