// Finding the template song in the dump's archives and checking it.
#include "songs/converter/template.h"
#include "converter/fixtures.h"

#include <gtest/gtest.h>

#include <functional>

using namespace converter_fixtures;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Messages are compared exactly, so this text must match the loader's wording character for
// character.
const char* kStraightMissing = "the template song (ruzadodav2) is not in the dump";
const char* kStraightMap = "the template's map is not one this version reads";

std::string straight_map() { return build_map(chain_nodes({{1}}), 1).bytes; }

// Overwrites four existing bytes at `at`, most significant first, to change one big-endian archive
// field.
void put_be32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; i++) s[at + i] = char(v >> (24 - 8 * i));
}

struct Loaded {
    bool ok;
    app::SongTemplate tpl;
    std::string message;
};

// Wraps load_song_template's out parameters so each case can check the result, template and
// message together.
Loaded load(const fs::path& game, bool interactive = false) {
    Loaded r;
    r.ok = app::load_song_template(game, interactive, r.tpl, r.message);
    return r;
}

// Archives go in audio/musicN.viv, and N sets the order in which they are searched.
void write_archive(const TempDir& game, int n, const std::string& bytes) {
    write_file(game / "audio" / ("music" + std::to_string(n) + ".viv"), bytes);
}

TEST(SongTemplate, LoadsBothTemplatesWithTheirHash) {
    TempDir game;
    make_game_dir(game.path(), 3, 2, 1);
    for (bool interactive : {false, true}) {
        const Loaded r = load(game.path(), interactive);
        ASSERT_TRUE(r.ok) << r.message;
        const std::string song = interactive ? "holler" : "ruzadodav2";
        EXPECT_EQ(r.tpl.interactive, interactive);
        EXPECT_EQ(r.tpl.loading, "loading stream of " + (interactive ? std::string("HOLLER") : song));
        EXPECT_EQ(r.tpl.stream_header, build_stream_header());
        // The expected hash is 32-bit FNV-1a over the map, loading text, overlay and stream
        // header, concatenated in that order. Reordering the parts changes the value.
        uint32_t hash = 2166136261u;
        for (unsigned char c : r.tpl.map + r.tpl.loading + r.tpl.overlay + r.tpl.stream_header) {
            hash = (hash ^ c) * 16777619u;
        }
        EXPECT_EQ(r.tpl.hash, hash);
    }
}

// music0 holds only an unrelated file, music2 does not exist, and music1 comes before music3. Each
// file is taken from the first archive that holds it. So the loading text comes from music1, and
// the overlay, which music1 lacks, comes from music3.
TEST(SongTemplate, TheFirstArchiveHoldingAFileWins) {
    TempDir game;
    const std::string map = straight_map();
    auto first = template_files("ruzadodav2", map);
    auto second = template_files("ruzadodav2", map);
    first[1].bytes = "loading from music1";
    second[1].bytes = "loading from music3";
    second[2].bytes = "overlay from music3";
    first.erase(first.begin() + 2);                 // music1 lacks the overlay
    first[0].name = "MUSIC\\RuzadoDav2\\TUNE.MPF";  // names compare without case
    write_archive(game, 0, build_archive({{"music\\other\\tune.mpf", "x"}}));
    // music1 is packed with the BIG4 magic and is still read.
    write_archive(game, 1, build_archive(first, "BIG4"));
    write_archive(game, 3, build_archive(second));
    const Loaded r = load(game.path());
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.tpl.loading, "loading from music1");
    EXPECT_EQ(r.tpl.overlay, "overlay from music3");
}

// Each damage leaves an archive from which nothing is taken, so the message is the missing-song
// one and not the map one. Header fields are big-endian: the entry count is at byte 8, the header
// size at 12, and the first entry's offset and size at 16 and 20.
TEST(SongTemplate, ArchivesThatLieHoldNothing) {
    const std::string good = build_archive(template_files("ruzadodav2", straight_map()));
    const struct {
        const char* name;
        std::function<void(std::string&)> damage;
    } cases[] = {
        {"other magic", [](std::string& a) { a[3] = 'X'; }},
        {"header size 16", [](std::string& a) { put_be32(a, 12, 16); }},
        {"header size too large", [](std::string& a) { put_be32(a, 12, 16777216); }},
        {"no entries counted", [](std::string& a) { put_be32(a, 8, 0); }},
        {"offset past the end", [](std::string& a) { put_be32(a, 16, 0xFFFFFF00); }},
        {"size past the end", [](std::string& a) { put_be32(a, 20, uint32_t(a.size())); }},
        {"name without its end", [](std::string& a) { put_be32(a, 12, 16 + 8 + 5); }},
        {"cut inside the header", [](std::string& a) { a.resize(40); }},
        {"shorter than a header", [](std::string& a) { a.resize(10); }},
    };
    for (const auto& c : cases) {
        std::string archive = good;
        c.damage(archive);
        TempDir game;
        write_archive(game, 0, archive);
        const Loaded r = load(game.path());
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.message, kStraightMissing) << c.name;
    }
    // Counts far beyond the entries there are only end the directory sooner.
    std::string absurd = good;
    // With a huge count, the directory simply stops where the header ends, and the template still
    // loads.
    put_be32(absurd, 8, 0xFFFFFFFF);
    TempDir game;
    write_archive(game, 0, absurd);
    EXPECT_TRUE(load(game.path()).ok);
}

TEST(SongTemplate, OversizedFilesAreNotTaken) {
    const std::string map = straight_map();
    {
        TempDir game;
        auto files = template_files("ruzadodav2", map);
        // 4194305 bytes is one more than 4 MiB, so the loading file is refused and the song counts
        // as missing.
        files[1].bytes.resize(4194305, 'x');  // loading0.mus over 4 MiB
        write_archive(game, 0, build_archive(files));
        EXPECT_EQ(load(game.path()).message, kStraightMissing);
    }
    {
        TempDir game;
        auto files = template_files("ruzadodav2", map);
        files[3].bytes.resize(5 << 20, 'x');  // main.mus may be up to 64 MiB
        write_archive(game, 0, build_archive(files));
        const Loaded r = load(game.path());
        EXPECT_TRUE(r.ok) << r.message;
        // The stream header keeps the length given in its own header, 40 bytes, however large
        // main.mus grows.
        EXPECT_EQ(r.tpl.stream_header.size(), 40u);
    }
}

// Faults in main.mus's stream header, or a file that is missing, mean the song is not found.
// Faults in a map file that was found give the map message instead.
TEST(SongTemplate, ChecksTheStreamHeaderAndTheMap) {
    const std::string map = straight_map();
    const struct {
        const char* name;
        std::function<void(std::vector<ArchiveFile>&)> change;
        const char* message;
    } cases[] = {
        {"main.mus under 64 bytes", [](auto& f) { f[3].bytes.resize(63); }, kStraightMissing},
        {"no SCHl", [](auto& f) { f[3].bytes[3] = 'x'; }, kStraightMissing},
        {"header of 15 bytes", [](auto& f) { f[3].bytes[4] = 15; }, kStraightMissing},
        {"header of 129 bytes",
         [](auto& f) {
             // A valid 128-byte header padded with 200 zero bytes, so the size byte set to 129 is
             // the only fault.
             f[3].bytes = build_stream_header(128) + std::string(200, 0);
             f[3].bytes[4] = char(129);
         },
         kStraightMissing},
        {"header longer than main.mus", [](auto& f) { f[3].bytes = build_stream_header(100).substr(0, 64); },
         kStraightMissing},
        {"a file missing", [](auto& f) { f.erase(f.begin() + 1); }, kStraightMissing},
        {"map magic", [](auto& f) { f[0].bytes[0] = 'y'; }, kStraightMap},
        {"map version", [](auto& f) { f[0].bytes[4] = 5; }, kStraightMap},
        {"map under 64 bytes", [](auto& f) { f[0].bytes.resize(63); }, kStraightMap},
    };
    for (const auto& c : cases) {
        TempDir game;
        auto files = template_files("ruzadodav2", map);
        c.change(files);
        write_archive(game, 0, build_archive(files));
        const Loaded r = load(game.path());
        EXPECT_FALSE(r.ok) << c.name;
        EXPECT_EQ(r.message, c.message) << c.name;
    }
    // A header of exactly 128 bytes is fine.
    TempDir game;
    // Exactly 128 bytes is the upper bound, and it is accepted.
    auto files = template_files("ruzadodav2", map, build_stream_header(128));
    write_archive(game, 0, build_archive(files));
    EXPECT_TRUE(load(game.path()).ok);
}

TEST(SongTemplate, MissingDumpGivesTheModesMessage) {
    TempDir game;
    EXPECT_EQ(load(game / "nowhere").message, kStraightMissing);
    // The missing-song message names the template song of the mode asked for.
    EXPECT_EQ(load(game / "nowhere", true).message, "the interactive template song (holler) is not in the dump");
}

}  // namespace
