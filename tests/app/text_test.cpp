// The shared text rules: the copies they replaced trimmed and split lists in different ways.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/text.h"

namespace {

std::vector<std::string> strings(const std::vector<std::string_view>& items) { return {items.begin(), items.end()}; }

TEST(Text, TrimTakesOnlyTheGivenCharacters) {
    EXPECT_EQ(app::trim(" \t\v\fname\r\n "), "name");
    EXPECT_EQ(app::trim("\vname\f", app::kBlankChars), "\vname\f") << "pack names keep vertical tabs and form feeds";
    EXPECT_EQ(app::trim(" \t\r\nname \r", app::kBlankChars), "name");
    EXPECT_EQ(app::trim(" \t "), "");
    EXPECT_EQ(app::trim_start("  a b  "), "a b  ");
    EXPECT_EQ(app::trim("\xa0x\xa0"), "\xa0x\xa0") << "bytes above 127 are never blanks, whatever the locale";
}

TEST(Text, SplitListFollowsEachListsRule) {
    struct Case {
        const char* text;
        const char* lead;
        const char* tail;
        std::vector<std::string> items;
    };
    const Case cases[] = {
        // Pack selections: both ends trimmed of space, tab, CR and LF; empty items dropped.
        {" a ;\tb\r\n;; ;c", " \t\r\n", " \t\r\n", {"a", "b", "c"}},
        // Song folders: only leading spaces skipped; a trailing space or a tab belongs to the name.
        {"  /music ;\t/tabbed;  ;/x", " ", "", {"/music ", "\t/tabbed", "/x"}},
        // Script steps: nothing trimmed.
        {"300:quit; 500:play;", "", "", {"300:quit", " 500:play"}},
        {"", " ", " ", {}},
        {";;;", "", "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(strings(app::split_list(c.text, ';', c.lead, c.tail)), c.items);
    }
}

TEST(Text, Fnv1aMatchesItsPublishedValuesAndContinues) {
    EXPECT_EQ(app::fnv1a(""), 0x811c9dc5u);
    EXPECT_EQ(app::fnv1a("a"), 0xe40c292cu);
    EXPECT_EQ(app::fnv1a("foobar"), 0xbf9cf968u);
    EXPECT_EQ(app::fnv1a("bar", app::fnv1a("foo")), app::fnv1a("foobar"));
    EXPECT_EQ(app::fnv1a_byte(app::kFnv1aStart, 'a'), app::fnv1a("a"));
}

TEST(Text, CaseFoldingIsAsciiOnly) {
    EXPECT_EQ(app::ascii_lowered("MiXeD 123 \xc3\x89"), "mixed 123 \xc3\x89");
    EXPECT_TRUE(app::same_name("Display", "dISPLAY"));
    EXPECT_FALSE(app::same_name("Display", "Displa"));
    EXPECT_FALSE(app::same_name(std::string_view("ab"), "abc"));
    EXPECT_TRUE(app::same_name(std::string_view("AB"), "ab"));
}

}  // namespace

TEST(Text, AnEmptyTrimStillPointsIntoTheText) {
    // Callers copy the result with memcpy, which must never be handed a null pointer.
    const std::string_view blanks = " \t\r\n ";
    EXPECT_EQ(app::trim(blanks).data(), blanks.data() + blanks.size());
    EXPECT_EQ(app::trim_start(blanks).data(), blanks.data() + blanks.size());
}
