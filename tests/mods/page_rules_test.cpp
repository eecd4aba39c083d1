// The Mods pages' rules over a small pack list: which groups get a row on which tab, what a row's
// status says, and when a catalogue entry's action can be pressed.
#include "mods/page_rules.h"

#include <gtest/gtest.h>

namespace {

// Builds a PackEntry with only its folder, enabled flag and problem set. Every other field keeps
// PackEntry's defaults, which is why the fighter and language flags are set by hand after the list
// is built.
app::PackEntry pack(const std::string& folder, bool enabled, const std::string& problem = "") {
    app::PackEntry e;
    e.folder = folder;
    e.enabled = enabled;
    e.problem = problem;
    return e;
}

// Members are indexes into PackList::entries. The generated flag marks sets such as set-a/set-b,
// whose status the cases below expect to read as "Partly enabled" when only some members are on.
app::PackGroup group(std::vector<size_t> members, bool generated = false) {
    app::PackGroup g;
    g.members = std::move(members);
    g.generated = generated;
    return g;
}

}  // namespace

TEST(ModsPageRules, InstalledRowsAndTheirStatus) {
    app::PackList list;
    list.entries = {
        pack("crisp", true),                          // 0
        pack("gone", true, app::pack_not_installed),  // 1: named in textures.packs, no folder
        pack("set-a", true),
        pack("set-b", false),                                // 2, 3: a generated set, partly on
        pack("upscaled-a", false, app::pack_not_installed),  // 4: a generated set not built yet
        pack("trio", true),                                  // 5: a fighter pack
        pack("french", true),                                // 6: a language pack
        pack("plain", false),                                // 7
    };
    // pack() takes no kind flags, so entries 5 and 6 get theirs here. The fighter pack then shows
    // on neither tab, and the language pack shows only on the languages tab.
    list.entries[5].fighter = true;
    list.entries[6].language = true;
    // There is one group per case, in the same order. Group g is checked against cases[g], so
    // adding a group means adding a case at the same place.
    list.groups = {group({0}), group({1}), group({2, 3}, true), group({4}, true), group({5}), group({6}), group({7})};
    struct Case {
        const char* what;
        bool on_textures, on_languages;
        const char* status;               // textures switched on
        const char* status_globally_off;  // textures switched off
    } cases[] = {
        {"texture pack on", true, false, "On next launch", "Globally off"},
        {"not installed", false, false, "Needs attention", "Needs attention"},
        {"generated set, partly on", true, false, "Partly enabled", "Globally off"},
        {"generated set, not built", true, false, "Needs attention", "Needs attention"},
        {"fighter pack", false, false, "On next launch", "Globally off"},
        {"language pack", false, true, "On next launch", "On next launch"},
        {"texture pack off", true, false, "Installed - off", "Installed - off"},
    };
    // Keeps that pairing honest: without this check, an extra group would index past the end of
    // cases.
    ASSERT_EQ(std::size(cases), list.groups.size());
    for (size_t g = 0; g < list.groups.size(); ++g) {
        const Case& c = cases[g];
        EXPECT_EQ(app::installed_row_shown(list, g, app::ModsTab::textures), c.on_textures) << c.what;
        EXPECT_EQ(app::installed_row_shown(list, g, app::ModsTab::languages), c.on_languages) << c.what;
        // The third argument is whether textures are switched on globally. With it false, packs
        // that are on read "Globally off", but the language pack stays "On next launch" and
        // problems stay "Needs attention".
        EXPECT_STREQ(app::installed_status_text(list, g, true), c.status) << c.what;
        EXPECT_STREQ(app::installed_status_text(list, g, false), c.status_globally_off) << c.what;
    }
}

TEST(ModsPageRules, CatalogueAction) {
    struct Case {
        const char* what;
        std::string installed;
        bool compatible, update, helper_busy;
        const char* label;
        const char* operation;
        bool disabled;
    } cases[] = {
        {"new", "", true, false, false, "Install and enable", "install-enable", false},
        {"new, incompatible", "", false, false, false, "Install and enable", "install-enable", true},
        {"new, helper busy", "", true, false, true, "Install and enable", "install-enable", true},
        {"update offered", "1.0.0", true, true, false, "Update", "install", false},
        {"up to date", "1.0.0", true, false, false, "Update", "install", true},
        {"update incompatible", "1.0.0", false, true, false, "Update", "install", true},
    };
    // Each case builds a fresh CatalogueEntry with only installed, compatible and update set.
    // Label and operation follow only from whether anything is installed: "1.0.0" gives
    // Update/install. Disabled also weighs compatibility, whether an update is offered, and the
    // busy helper.
    for (const Case& c : cases) {
        app::CatalogueEntry entry;
        entry.installed = c.installed;
        entry.compatible = c.compatible;
        entry.update = c.update;
        EXPECT_STREQ(app::catalogue_action_label(entry), c.label) << c.what;
        EXPECT_STREQ(app::catalogue_action_operation(entry), c.operation) << c.what;
        EXPECT_EQ(app::catalogue_action_disabled(entry, c.helper_busy), c.disabled) << c.what;
    }
}
