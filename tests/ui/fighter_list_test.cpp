// Reading the game's fighter list for the Story-fights cheat.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "settings/fighter_list.h"
#include "settings/pages/settings_pages.h"
#include "support/test_support.h"

namespace {

// Builds one well-formed fighter block with ID, name and dispname tags on separate lines, so tests
// can splice good blocks around broken ones.
std::string fighter(const std::string& id, const std::string& name, const std::string& display) {
    return "<fighter>\n  <ID>" + id + "</ID>\n  <name>" + name + "</name>\n  <dispname>" + display +
           "</dispname>\n</fighter>\n";
}

// Renders each parsed fighter as "id name" so a whole list compares as one vector; name is
// whatever the parser kept, e.g. "Ruby" for the block named Ruben with dispname Ruby.
std::vector<std::string> names(const std::vector<app::Fighter>& list) {
    std::vector<std::string> out;
    for (const auto& f : list) out.push_back(std::to_string(f.id) + " " + f.name);
    return out;
}

// Of eleven blocks, the expected five keep a dispname when there is one (Marla and Cp lower fall
// back to name) and are ordered by it; the CP-prefixed one, the four-digit, lettered and space-led
// IDs, the block with no ID and the one with an empty name are all left out.
TEST(FighterList, KeepsPlayableFightersSortedByDisplayName) {
    const std::string xml = "<fighters>" + fighter("12", "Ruben", "Ruby") + fighter("3", "CP Bouncer", "Bouncer") +
                            fighter("7", "Marla", "") + fighter("1234", "Four", "Digits") +
                            fighter("x1", "Letter", "In ID") + fighter("5", "", "") + fighter("9", "Ab", "Abe") +
                            fighter("10", "A", "Abe Senior") + fighter(" 4", "Space", "Spaced") +
                            "<fighter><name>No ID</name></fighter>" + fighter("2", "Cp lower", "") + "</fighters>";
    const std::vector<std::string> expected = {"9 Abe", "10 Abe Senior", "2 Cp lower", "7 Marla", "12 Ruby"};
    EXPECT_EQ(names(app::parse_fighter_list(xml)), expected);
}

TEST(FighterList, TagsAreTakenExactlyAsWritten) {
    const std::string xml = "<fighter><ID>4</ID><name> Padded </name></fighter>";
    // The padded name is kept with its spaces, so "4" plus a separator plus " Padded " gives two
    // spaces in a row.
    EXPECT_EQ(names(app::parse_fighter_list(xml)), std::vector<std::string>{"4  Padded "});
}

TEST(FighterList, StopsAtTheFirstBlockWithoutAnEndTag) {
    const std::string xml = fighter("1", "Zed", "") + "<fighter><ID>2</ID><name>Open</name>" + fighter("3", "Amy", "");
    // The open block runs to the next end tag, which belongs to Amy's block; nothing follows it.
    EXPECT_EQ(names(app::parse_fighter_list(xml)), (std::vector<std::string>{"2 Open", "1 Zed"}));
    // A trailing open block with no end tag adds nothing, and the closed block before it is still
    // kept.
    EXPECT_EQ(names(app::parse_fighter_list(fighter("1", "Zed", "") + "<fighter><ID>2</ID>")),
              std::vector<std::string>{"1 Zed"});
}

// Blocks are named F599 down to F000; only the first 512 found (i = 0..511) are kept, so the
// lowest kept name is 599 - 511 = 88, giving F088 at the front and F599 at the back after sorting.
TEST(FighterList, KeepsTheFirst512Found) {
    std::string xml;
    for (int i = 0; i < 600; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%03d", 599 - i);  // later fighters sort first
        xml += fighter(std::to_string(i % 1000), name, "");
    }
    const auto list = app::parse_fighter_list(xml);
    ASSERT_EQ(list.size(), 512u);
    EXPECT_EQ(list.front().name, "F088");  // the 512th found is F088
    EXPECT_EQ(list.back().name, "F599");
}

// One MiB of bytes from a fixed seed, so each run sees the same noise, followed by one good block;
// the parser must return without crashing and yield at most that one fighter.
TEST(FighterList, SurvivesRandomBytes) {
    std::mt19937 random(7);
    std::string noise(1 << 20, '\0');
    for (auto& c : noise) c = char(random());
    noise += fighter("1", "Last", "");
    const auto list = app::parse_fighter_list(noise);
    EXPECT_LE(list.size(), 1u);
}

// read_fighter_list looks for game/fighter.xml under the working directory, so the test moves into
// a temp folder and restores the old path before the temp folder goes away.
TEST(FighterList, ReadsGameFighterXmlFromTheGameFolder) {
    testing_support::TempDir dir;
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_TRUE(app::read_fighter_list().empty());
    testing_support::write_file(dir / "game/fighter.xml", fighter("8", "Dee", "Dee Dee"));
    const auto list = app::read_fighter_list();
    std::filesystem::current_path(old);
    EXPECT_EQ(names(list), std::vector<std::string>{"8 Dee Dee"});
}

TEST(StoryHeroPreview, NamesTheStoredFighter) {
    const std::vector<app::Fighter> list = {{8, "Dee Dee"}, {12, "Ruby"}};
    // An ID of -1 means the cheat is off; a listed ID shows its name, and an unknown ID or an
    // empty list falls back to "Fighter N".
    EXPECT_EQ(app::story_hero_preview(-1, list), "Off (your own fighter)");
    EXPECT_EQ(app::story_hero_preview(12, list), "Ruby");
    EXPECT_EQ(app::story_hero_preview(40, list), "Fighter 40");
    EXPECT_EQ(app::story_hero_preview(8, {}), "Fighter 8");
}

}  // namespace
