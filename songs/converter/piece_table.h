// piece_table: pieces.txt, which tells the game where each piece of each lane starts in main.mus,
// how long it plays, and which lane each entry of the map's stream table plays.
//   pieces P lanes L
//   j k offset/128 milliseconds      (one line per lane j and piece k)
//   lane i l                         (one line per stream-table entry i)
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace app {

constexpr unsigned kMaxLanes = 4;
constexpr unsigned kMaxTablePieces = 256;
constexpr unsigned kMaxTableEntries = 256;        // entries past this keep the template's music
constexpr size_t kPieceTableSizeLimit = 1 << 20;  // a full table is a few tens of KiB

struct PiecePlace {
    uint32_t offset = 0;  // in main.mus, divided by 128
    uint32_t duration_ms = 0;
};

struct PieceTable {
    unsigned pieces = 0;
    unsigned lanes = 0;
    std::array<std::array<PiecePlace, kMaxTablePieces>, kMaxLanes> places{};
    std::vector<uint8_t> entry_lanes;  // the lane each stream-table entry plays
};

std::string format_piece_table(const PieceTable& table);

// Reads pieces.txt: 1 to 256 pieces, 1 to 4 lanes and exactly one line for each piece of each
// lane; lines whose numbers are out of range are passed over. Nothing when the file fails that.
std::optional<PieceTable> read_piece_table(const std::filesystem::path& path);

}  // namespace app
