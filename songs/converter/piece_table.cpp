/*
 * Writes and reads the plain-text piece table. format_piece_table prints a header line, then one
 * line per lane and piece in lane-major order, then one line per stream-table entry.
 * read_piece_table parses that back through words_of, number_of and numbers_of. It is strict about
 * the header and the piece lines and passes over other lines, so a table it returns holds every
 * piece of every lane exactly once.
 */
#include "songs/converter/piece_table.h"

#include "app/durable_file.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace app {

namespace {

// Splits on spaces, tabs and carriage returns, so a CRLF line end leaves no stray word; runs of
// separators give no empty words, and a blank line gives none at all.
std::vector<std::string_view> words_of(std::string_view line) {
    std::vector<std::string_view> words;
    size_t at = 0;
    while (at < line.size()) {
        const size_t start = line.find_first_not_of(" \t\r", at);
        if (start == std::string_view::npos) break;
        const size_t end = std::min(line.find_first_of(" \t\r", start), line.size());
        words.push_back(line.substr(start, end - start));
        at = end;
    }
    return words;
}

// Accepts only unsigned decimal digits that fit in 32 bits; a sign, trailing text or overflow
// makes it fail.
bool number_of(std::string_view word, uint32_t& value) {
    if (word.empty()) return false;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    return error == std::errc() && end == word.data() + word.size();
}

// Fills `numbers` from words[first...]; false unless every one of them is a number.
template <size_t N>
bool numbers_of(const std::vector<std::string_view>& words, size_t first, uint32_t (&numbers)[N]) {
    // The line must hold exactly N words after `first`, so one extra word means no match.
    if (words.size() != first + N) return false;
    for (size_t i = 0; i < N; i++) {
        if (!number_of(words[first + i], numbers[i])) return false;
    }
    return true;
}

}  // namespace

std::string format_piece_table(const PieceTable& table) {
    std::string text = "pieces " + std::to_string(table.pieces) + " lanes " + std::to_string(table.lanes) + "\n";
    for (unsigned j = 0; j < table.lanes; j++) {
        for (unsigned k = 0; k < table.pieces; k++) {
            const PiecePlace& p = table.places[j][k];
            text += std::to_string(j) + " " + std::to_string(k) + " " + std::to_string(p.offset) + " " +
                    std::to_string(p.duration_ms) + "\n";
        }
    }
    for (size_t i = 0; i < table.entry_lanes.size(); i++) {
        text += "lane " + std::to_string(i) + " " + std::to_string(table.entry_lanes[i]) + "\n";
    }
    return text;
}

std::optional<PieceTable> read_piece_table(const std::filesystem::path& path) {
    std::string text;
    if (!read_whole_file(path, text, kPieceTableSizeLimit)) return std::nullopt;
    PieceTable table;
    std::array<std::array<bool, kMaxTablePieces>, kMaxLanes> seen{};
    unsigned piece_lines = 0;
    bool have_header = false;
    size_t at = 0;
    while (at < text.size()) {
        // A last line without '\n' ends at the text's end; `at` then lands past the end and stops
        // the loop.
        const size_t end = std::min(text.find('\n', at), text.size());
        const std::vector<std::string_view> words = words_of(std::string_view(text).substr(at, end - at));
        at = end + 1;
        uint32_t n[4];  // lane, piece, offset / 128, milliseconds
        // The very first line must be the header, so a leading blank line rejects the whole file.
        if (!have_header) {
            uint32_t pieces = 0, lanes = 0;
            if (words.size() != 4 || words[0] != "pieces" || words[2] != "lanes" || !number_of(words[1], pieces) ||
                !number_of(words[3], lanes) || pieces < 1 || pieces > kMaxTablePieces || lanes < 1 || lanes > kMaxLanes)
                return std::nullopt;
            table.pieces = pieces;
            table.lanes = lanes;
            have_header = true;
        } else if (!words.empty() && words[0] == "lane") {
            uint32_t lane[2];
            // Out-of-range lane lines are skipped; entries never named are left at lane 0 by the
            // resize, and a later line for the same entry replaces an earlier one.
            if (!numbers_of(words, 1, lane) || lane[0] >= kMaxTableEntries || lane[1] >= table.lanes) continue;
            if (table.entry_lanes.size() <= lane[0]) table.entry_lanes.resize(lane[0] + 1, 0);
            table.entry_lanes[lane[0]] = uint8_t(lane[1]);
        } else if (numbers_of(words, 0, n)) {
            if (n[0] >= table.lanes || n[1] >= table.pieces) continue;
            if (seen[n[0]][n[1]]) return std::nullopt;  // a piece twice: not a table we wrote
            seen[n[0]][n[1]] = true;
            table.places[n[0]][n[1]] = {n[2], n[3]};
            piece_lines++;
        }
    }
    // Duplicates are already rejected, so this count means each lane and piece pair appeared once:
    // pieces 2, lanes 3 needs exactly six piece lines.
    if (!have_header || piece_lines != table.pieces * table.lanes) return std::nullopt;
    return table;
}

}  // namespace app
