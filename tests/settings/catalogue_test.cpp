/*
 * Checks the settings catalogue against a hand-written fixture and against its own rules. The
 * first test saves a fresh store, compares it byte for byte with the fixture, then loads the
 * fixture back. The other two fill a static table with build_settings_catalogue and walk every
 * slot, checking unique names, per-type defaults, the env prefix and which entries carry a label.
 */
#include "settings/catalogue.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

#include "settings_fixture.h"

namespace {

using settings_test::StoreTest;

// The fixture was written out by hand from the catalogue's tables: every key, default, range,
// choice list, next-start flag and help text, in file order.
TEST_F(StoreTest, FreshFileMatchesTheCatalogueByteForByte) {
    const std::string expected = settings_test::fresh_settings_fixture();
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(save(), expected);

    // And the hand-written file reads back as 115 valid values and no message.
    EXPECT_EQ(load(expected), 115);
    EXPECT_TRUE(settings_test::store_messages().empty());
}

TEST(Catalogue, DeclarationsHoldTheirInvariants) {
    static app::SettingEntry table[app::kSettingsCatalogueSize];
    ASSERT_EQ(app::build_settings_catalogue(table), 115);
    std::set<std::string> names;
    for (const app::SettingEntry& e : table) {
        SCOPED_TRACE(std::string(e.section) + "." + e.key);
        // set::insert reports false when the section.key pair is already present, so a duplicate
        // fails here.
        EXPECT_TRUE(names.insert(std::string(e.section) + "." + e.key).second) << "declared twice";
        if (e.env_name) {
            EXPECT_EQ(std::strncmp(e.env_name, "RECOMP_", 7), 0);
        }
        switch (e.type) {
        case app::SettingType::Bool: EXPECT_TRUE(e.default_value == 0 || e.default_value == 1); break;
        case app::SettingType::Int:
            EXPECT_LE(e.minimum, e.default_value);
            EXPECT_LE(e.default_value, e.maximum);
            break;
        case app::SettingType::Choice: {
            int n = 0;
            while (e.choices && e.choices[n]) ++n;
            EXPECT_GE(e.default_value, 0);
            EXPECT_LT(e.default_value, n);
            break;
        }
        case app::SettingType::Text:
            EXPECT_LT(e.default_text ? std::strlen(e.default_text) : 0, size_t(app::kSettingTextSize));
            break;
        }
    }
}

TEST(Catalogue, LabelsCoverEveryEntryButTheBindings) {
    static app::SettingEntry table[app::kSettingsCatalogueSize];
    app::build_settings_catalogue(table);
    int labelled = 0;
    for (const app::SettingEntry& e : table) {
        // Gamepad Text entries and every keyboard entry are the ones expected to have no label.
        const bool binding = !std::strcmp(e.section, "gamepad") && e.type == app::SettingType::Text;
        const bool keyboard = !std::strcmp(e.section, "keyboard");
        const char* label = app::setting_label(e.section, e.key);
        // A missing label comes back as the key pointer itself, so this is a pointer comparison: a
        // label spelled like its key still counts as labelled.
        if (label != e.key) ++labelled;
        EXPECT_EQ(label == e.key, binding || keyboard) << e.section << "." << e.key;
    }
    // 75 of the 115 entries have labels, which leaves 40 bindings and keyboard keys.
    EXPECT_EQ(labelled, 75);

    EXPECT_STREQ(app::setting_label("display", "render_scale"), "Render resolution");
    EXPECT_STREQ(app::setting_label("cheats", "max_deveri"), "Max Deveri'");
    // Compared exactly: another spelling gets the key back.
    EXPECT_STREQ(app::setting_label("Display", "render_scale"), "render_scale");
    EXPECT_EQ(std::string(app::setting_label("songs", "restored")),
              std::string("Restored song: ") + app::kRestoredSongTitle + " - " + app::kRestoredSongPerformer);
}

}  // namespace
