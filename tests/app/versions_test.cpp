/*
 * Checks the version helpers: a version parses only as an optional single leading v and exactly
 * three dot-separated decimal numbers, and anything else, including a number too big for long
 * long, gives an empty list. Comparison and the update rules build on that parse. The update test
 * drives the shared entry state, so it writes the setup files' version and commit there before
 * each check and resets it afterwards.
 */
#include "app/versions.h"

#include <gtest/gtest.h>

#include "app/entry.h"
#include "app/records.h"

using V = std::vector<long long>;

TEST(Versions, Parse) {
    EXPECT_EQ(app::parse_version("v1.2.4"), (V{1, 2, 4}));
    EXPECT_EQ(app::parse_version("10.0.33"), (V{10, 0, 33}));
    for (const char* bad : {"1.2", "1.2.3.4", "1.2.x", "1..3", "", "v", "vv1.2.3", "1.2.3 ", "-1.2.3", "1.2.+3",
                            "99999999999999999999.0.0"})
        EXPECT_TRUE(app::parse_version(bad).empty()) << bad;
}

TEST(Versions, NewerComparesNumbersAndRefusesUnparsable) {
    EXPECT_TRUE(app::version_newer("1.10.0", "1.9.9"));
    EXPECT_TRUE(app::version_newer("v2.0.0", "1.99.99"));
    EXPECT_FALSE(app::version_newer("1.2.4", "1.2.4"));
    EXPECT_FALSE(app::version_newer("1.2.3", "1.2.4"));
    // When either side cannot be parsed, the answer is false, so a malformed version never counts
    // as newer or older.
    EXPECT_FALSE(app::version_newer("1.2", "1.0.0"));
    EXPECT_FALSE(app::version_newer("1.0.0", "1.2"));
}

TEST(Versions, Label) {
    // The commit is cut to its first seven characters: sixteen give 0123456, three stay as they
    // are, and an empty one drops the build part.
    EXPECT_EQ(app::version_label("1.2.4", "0123456789abcdef"), "v1.2.4 (build 0123456)");
    EXPECT_EQ(app::version_label("1.2.4", "abc"), "v1.2.4 (build abc)");
    EXPECT_EQ(app::version_label("1.2.4", ""), "v1.2.4");
}

TEST(Versions, UpdateAvailable) {
    app::EntryState& entry = app::entry_state();
    app::InstallState state;
    state.version = "1.2.4";
    state.source_commit = "aaaaaaa";
    struct Case {
        const char* files_version;
        const char* files_commit;
        bool same_other_build;
        bool update;
    } cases[] = {
        {"1.2.5", "", false, true},           // newer files
        {"1.2.4", "aaaaaaa", false, false},   // same build
        {"1.2.4", "bbbbbbb", true, true},     // same version, another commit
        {"1.2.4", "", false, false},          // no commit known: not another build
        {"1.2.3", "bbbbbbb", false, false},   // older files
        {"v1.2.4", "bbbbbbb", false, false},  // compared as text for the same-version rule
    };
    for (const auto& c : cases) {
        entry.setup_files_version = c.files_version;
        entry.setup_files_commit = c.files_commit;
        EXPECT_EQ(app::same_version_other_build(state), c.same_other_build) << c.files_version << " " << c.files_commit;
        EXPECT_EQ(app::update_available(state), c.update) << c.files_version << " " << c.files_commit;
    }
    // entry_state() hands out one shared object, so it is reset here to keep its setup files
    // fields out of other tests.
    entry = {};
}
