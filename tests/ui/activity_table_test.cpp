// The table of background activities: what refuses closing the window and what blocks Play.
#include <gtest/gtest.h>

#include <string>

#include "app/activities.h"
#include "support/test_support.h"
#include "ui/activity_table.h"

namespace {

namespace fs = std::filesystem;

// Three stand-in activities whose state the tests set; each counts the stops asked of it.
bool g_busy[3];
int g_cancels[3];
bool busy0() { return g_busy[0]; }
bool busy1() { return g_busy[1]; }
bool busy2() { return g_busy[2]; }
void cancel0() { ++g_cancels[0]; }
void cancel1() { ++g_cancels[1]; }

const char* kRecovery = "Play is unavailable until an interrupted mod installation is recovered. Open Mods to fix it.";
const char* kImport = "Finishing save import. Play will be available when it finishes.";
const char* kModOperation = "Finishing a mod operation. Play will be available when it finishes.";

struct Activities : ::testing::Test {
    Activities() {
        for (int i = 0; i < 3; ++i) g_busy[i] = false, g_cancels[i] = 0;
    }
};

TEST_F(Activities, PlayIsBlockedByTheFirstBusyRowWithAText) {
    const app::Activity rows[] = {
        {"recovery", busy0, nullptr, kRecovery, false},
        {"import", busy1, nullptr, kImport, false},
        {"mod operation", busy2, nullptr, kModOperation, false},
    };
    struct Case {
        bool busy[3];
        const char* reason;
    };
    const Case cases[] = {
        {{false, false, false}, nullptr},      {{true, true, true}, kRecovery},   {{false, true, true}, kImport},
        {{false, false, true}, kModOperation}, {{true, false, false}, kRecovery},
    };
    for (const auto& c : cases) {
        for (int i = 0; i < 3; ++i) g_busy[i] = c.busy[i];
        EXPECT_STREQ(app::play_blocked_by(rows), c.reason);
    }
}

TEST_F(Activities, ABusyRowRefusesTheCloseAndIsAskedToStop) {
    const app::Activity rows[] = {
        {"setup run", busy0, cancel0, "", true},
        {"import", busy1, cancel1, kImport, true},
        {"recovery", busy2, nullptr, kRecovery, false},  // blocks Play, never the close
    };
    EXPECT_TRUE(app::window_may_close(rows));
    EXPECT_EQ(app::play_blocked_by(rows), nullptr);

    g_busy[2] = true;
    EXPECT_TRUE(app::window_may_close(rows));
    EXPECT_STREQ(app::play_blocked_by(rows), kRecovery);

    g_busy[1] = true;
    EXPECT_FALSE(app::window_may_close(rows));
    EXPECT_EQ(g_cancels[1], 1);
    EXPECT_EQ(g_cancels[0], 0);  // an idle row is left alone
    EXPECT_STREQ(app::play_blocked_by(rows), kImport);

    g_busy[0] = true;
    g_busy[1] = false;
    EXPECT_FALSE(app::window_may_close(rows));
    EXPECT_EQ(g_cancels[0], 1);
    EXPECT_STREQ(app::play_blocked_by(rows), kRecovery);  // a busy row without a text does not block Play
}

// The launcher's own table: a pending mod journal blocks Play with its text, and idle rows do not.
TEST(ActivityTable, AModJournalBlocksPlay) {
    testing_support::TempDir home;
    testing_support::ScopedEnv data("TARVO_DATA", home.path().string());
    EXPECT_EQ(app::play_blocked(), nullptr);
    EXPECT_TRUE(app::window_may_close(app::activities()));
    testing_support::write_file(home / "mod-manager/journal.json", "{}");
    EXPECT_STREQ(app::play_blocked(), kRecovery);
    EXPECT_TRUE(app::window_may_close(app::activities()));
}

}  // namespace
