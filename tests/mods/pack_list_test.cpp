/*
 * Tests the pack list, which merges the selection stored in settings with the folders found under
 * the mods directory. The free tests cover each stage on a temporary mods folder: splitting the
 * semicolon-separated selection, building entries and their problems, counting overridden
 * textures, grouping load-order rows and moving them. The PackListTest fixture opens a private
 * settings store and drives the global list through refresh, toggles, moves and saves. Each test
 * sets or clears the override variables and resets the globals afterwards, so no test sees
 * another's list or settings.
 */
#include "mods/pack_list.h"

#include <gtest/gtest.h>

#include <optional>

#include "mods/page_rules.h"
#include "settings/launcher_settings.h"
#include "settings/store.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::ScopedEnv;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Formats n as 64 lower-case hex digits padded with zeros, the key form used in [textures]
// sections; for example 10 gives 63 zeros followed by "a". The buffer holds the 64 digits plus the
// terminator.
std::string hex_key(int n) {
    char buf[65];
    std::snprintf(buf, sizeof buf, "%064x", n);
    return buf;
}

// A texture pack whose manifest replaces the textures numbered first..last.
void texture_pack(const fs::path& mods, const std::string& folder, int first = 0, int last = -1) {
    // With the defaults first=0 and last=-1 the loop runs zero times, so the pack is valid but has
    // an empty [textures] section.
    std::string manifest = "[pack]\nschema=1\n[textures]\n";
    for (int i = first; i <= last; ++i) manifest += hex_key(i) + "=t" + std::to_string(i) + ".png\n";
    write_file(mods / folder / "manifest.ini", manifest);
}

void language_pack(const fs::path& mods, const std::string& folder) {
    // The display name is the folder plus " language"; BuildPackEntries checks that "de" surfaces
    // as "de language".
    write_file(mods / folder / "language.ini", "[language]\nschema=1\nname=" + folder + " language\n");
}

// A component of the generated set for a recipe starting with `head` (12 hex digits).
std::string generated_component(const fs::path& mods, const std::string& head, const std::string& kind) {
    // The recipe id is the 12-digit head padded with 52 'a's to 64 characters. The merged row key
    // carries this full recipe, while the folder name carries only the head and the kind.
    std::string recipe = head + std::string(52, 'a');
    std::string folder = "faithful-hd-" + head + "-" + kind;
    // builder.json marks the folder as a generated component and names its recipe and png_mips
    // kind. The manifest repeats the kind so the folder is also a valid pack on its own.
    write_file(mods / folder / "builder.json", "{\"schema\":1,\"product\":\"TarvoFaithfulHD\",\"recipe_id\":\"" +
                                                   recipe + "\",\"png_mips\":\"" + kind + "\"}");
    write_file(mods / folder / "manifest.ini", "[pack]\nschema=1\npng_mips=" + kind + "\n");
    return folder;
}

// Folder names in list order, so a whole ordering can be compared in one expectation.
std::vector<std::string> folders(const std::vector<app::PackEntry>& entries) {
    std::vector<std::string> out;
    for (const app::PackEntry& e : entries) out.push_back(e.folder);
    return out;
}

// Linear search by folder name; the pointer is into `entries` and is valid only until that vector
// changes. Returns nullptr when no entry matches.
const app::PackEntry* find_entry(const std::vector<app::PackEntry>& entries, const std::string& folder) {
    for (const app::PackEntry& e : entries)
        if (e.folder == folder) return &e;
    return nullptr;
}

// The settings store opened on a private settings.ini, the mods folder in the same place, and
// no pack overrides from the test's own environment.
class PackListTest : public ::testing::Test {
protected:
    // Starting from an empty file means every test begins with no saved selection and no master
    // switch.
    void SetUp() override { open(""); }
    void TearDown() override {
        // Clears the global list and calls open_settings with an empty path, so later tests do not
        // start from this test's list or settings file.
        app::pack_list() = app::PackList{};
        app::open_settings("");
    }

    // (Re)opens the store on settings.ini holding `ini`, and forgets the pack list.
    void open(const std::string& ini) {
        // The file is written before opening so the store reads exactly `ini`. Any stderr output
        // from opening is captured and discarded.
        write_file(settings, ini);
        ::testing::internal::CaptureStderr();
        app::open_settings(settings.string());
        ::testing::internal::GetCapturedStderr();
        // Emptying the list after reopening makes the next refresh_pack_list build from the new
        // settings.
        app::pack_list() = app::PackList{};
    }

    size_t group(const std::string& key) {
        const app::PackList& list = app::pack_list();
        for (size_t g = 0; g < list.groups.size(); ++g)
            if (list.groups[g].key == key) return g;
        // On no match it records a failure and returns groups.size(), an out-of-range index,
        // instead of ending the test.
        ADD_FAILURE() << "no group " << key;
        return list.groups.size();
    }

    // The settings_find result is dereferenced directly, so section and key must be ones the store
    // knows.
    std::string stored(const char* section, const char* key) { return app::settings_find(section, key)->stored_text; }

    // The value line of `key` in settings.ini as written.
    std::string file_value(const std::string& key) {
        std::string file = read_file(settings);
        // Only a line of the form "\n<key> = " matches, so a key on the file's first line or
        // written with other spacing reads as "<missing>".
        size_t at = file.find("\n" + key + " = ");
        if (at == std::string::npos) return "<missing>";
        // The 4 skipped bytes are the newline and " = "; for key "pack" the value starts 8 bytes
        // after the newline.
        size_t start = at + key.size() + 4;
        // When the value is on the last line with no newline, find returns npos and substr takes
        // the rest of the file.
        return file.substr(start, file.find('\n', start) - start);
    }

    TempDir dir;
    // Members initialise in declaration order: dir exists before mods and settings are derived
    // from it, and root can use mods.
    fs::path mods = dir / "mods";
    fs::path settings = dir / "settings.ini";
    // Points the global list at this test's mods folder and, while the fixture lives, clears any
    // overrides set in the test runner's environment.
    ScopedEnv root{"RECOMP_TEXTURE_ROOT", mods.string()};
    ScopedEnv packs_env{"RECOMP_TEXTURE_PACKS", std::nullopt};
    ScopedEnv language_env{"RECOMP_LANGUAGE_PACK", std::nullopt};
};

}  // namespace

// Items are trimmed and empty ones dropped. A repeated name is kept only at its last position: "a;
// b ;;a" drops the first "a", giving b, a.
TEST(PackSelection, SplitKeepsLastOccurrence) {
    EXPECT_EQ(app::split_pack_selection("a; b ;;a"), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(app::split_pack_selection(" \t\r\n;;"), std::vector<std::string>{});
    // x appears at positions 0 and 2 and y at 1 and 4, so the survivors in order are x (2), z (3),
    // y (4).
    EXPECT_EQ(app::split_pack_selection("x;y;x;z;y"), (std::vector<std::string>{"x", "z", "y"}));
}

TEST(BuildPackEntries, SettingsFirstThenFoldersOnDisk) {
    TempDir dir;
    fs::path mods = dir / "mods";
    texture_pack(mods, "a");
    texture_pack(mods, "b");
    texture_pack(mods, "Zed");
    language_pack(mods, "fr");
    language_pack(mods, "de");
    // A folder holding fighters.json and no manifest.ini is listed as a fighter with no problem.
    write_file(mods / "fighters/fighters.json", "{}");
    write_file(mods / "loose-file", "");
    // The directory symlink is listed like a folder. The dangling link, the link to a file and the
    // plain file are not listed at all.
    fs::create_directory_symlink(mods / "b", mods / "b-link");
    fs::create_symlink("loop", mods / "loop");
    fs::create_symlink("loose-file", mods / "file-link");
    // A folder name with bytes outside ASCII is listed, but it carries pack_invalid_name.
    fs::create_directories(mods / "caf\xC3\xA9");

    // "de" is named in packs but is a language pack: on only because it is also the language.
    std::vector<app::PackEntry> entries = app::build_pack_entries("a; b ;;a;de;fr", " gone-language ", mods);
    // Order: the selection after removing duplicates, then the language setting's pack if it is
    // not there yet, then the remaining folders on disk in byte order ("Zed" before "b-link",
    // because upper case sorts first).
    EXPECT_EQ(folders(entries), (std::vector<std::string>{"b", "a", "de", "fr", "gone-language", "Zed", "b-link",
                                                          "caf\xC3\xA9", "fighters"}));
    struct Expect {
        std::string folder;
        bool enabled, language, fighter;
        std::string problem;
    } expected[] = {
        {"b", true, false, false, ""},
        {"a", true, false, false, ""},
        {"de", false, true, false, ""},
        {"fr", false, true, false, ""},
        {"gone-language", true, true, false, app::pack_not_installed},
        {"Zed", false, false, false, ""},
        {"b-link", false, false, false, ""},
        {"caf\xC3\xA9", false, false, false, app::pack_invalid_name},
        {"fighters", false, false, true, ""},
    };
    for (const Expect& x : expected) {
        const app::PackEntry* e = find_entry(entries, x.folder);
        ASSERT_NE(e, nullptr) << x.folder;
        EXPECT_EQ(e->enabled, x.enabled) << x.folder;
        EXPECT_EQ(e->language, x.language) << x.folder;
        EXPECT_EQ(e->fighter, x.fighter) << x.folder;
        EXPECT_EQ(e->problem, x.problem) << x.folder;
    }
    // A language pack named only by the language setting is enabled, and its name is read from its
    // language.ini.
    entries = app::build_pack_entries("", "de", mods);
    EXPECT_TRUE(find_entry(entries, "de")->enabled);
    EXPECT_EQ(find_entry(entries, "de")->name, "de language");
}

// 303 folders on disk plus the two unknown names from the selection give 305 entries. Each empty
// pack folder reports manifest_missing.
TEST(BuildPackEntries, ManyOddFoldersEachCarryTheirProblem) {
    TempDir dir;
    fs::path mods = dir / "mods";
    for (int i = 0; i < 300; ++i) fs::create_directories(mods / ("pack-" + std::to_string(i)));
    fs::create_directories(mods / "\xff\xfe");
    // The explicit length keeps the embedded NUL bytes, which would otherwise end the literal. The
    // entry expected for this manifest carries manifest_bad_schema.
    write_file(mods / "garbage/manifest.ini", std::string("\0\x01\xff[pack]\0schema=1\n\x80\x81", 20));
    // The header is valid, so a malformed texture key (63 'a's then a NUL) leaves the entry
    // without a problem.
    write_file(mods / "nul-key/manifest.ini", "[pack]\nschema=1\n[textures]\n" + std::string(63, 'a') + '\0' + "=x\n");
    std::string mods_before = testing_support::read_file(mods / "garbage/manifest.ini");

    std::vector<app::PackEntry> entries = app::build_pack_entries("nul-key;missing;../escape", "", mods);
    ASSERT_EQ(entries.size(), 300u + 5);
    for (const app::PackEntry& e : entries) {
        if (e.folder == "nul-key") {
            EXPECT_EQ(e.problem, "");
        } else if (e.folder == "missing") {
            EXPECT_EQ(e.problem, app::pack_not_installed);
        } else if (e.folder == "../escape" || e.folder == "\xff\xfe") {
            EXPECT_EQ(e.problem, app::pack_invalid_name);
        } else if (e.folder == "garbage") {
            EXPECT_EQ(e.problem, app::manifest_bad_schema);
        } else {
            ASSERT_EQ(e.problem, app::manifest_missing) << e.folder;
        }
    }
    // Only one selected pack has a [textures] section, so no texture is hidden and the notes are
    // empty.
    EXPECT_TRUE(app::compute_override_notes(mods, entries).empty());
    // Neither building nor computing notes rewrites a manifest.
    EXPECT_EQ(testing_support::read_file(mods / "garbage/manifest.ini"), mods_before);
}

// y is listed after x, so it is higher and hides x's keys 6 through 10: five textures.
TEST(OverrideNotes, CountHiddenTexturesPerHigherPack) {
    TempDir dir;
    fs::path mods = dir / "mods";
    texture_pack(mods, "x", 1, 10);
    texture_pack(mods, "y", 6, 10);
    auto notes = app::compute_override_notes(mods, app::build_pack_entries("x;y", "", mods));
    EXPECT_EQ(notes, (std::map<std::string, std::string>{{"x", "5 texture(s) overridden by y"}}));

    // Listed lowest first: low, mid, Upper. Notes name the hiding packs in byte order (U < m).
    texture_pack(mods, "low", 1, 10);
    texture_pack(mods, "mid", 1, 5);
    texture_pack(mods, "Upper", 4, 7);
    texture_pack(mods, "off", 1, 10);  // not selected: hides nothing
    write_file(mods / "broken/manifest.ini", "[pack]\nschema=2\n[textures]\n" + hex_key(1) + "=x\n");
    // Each hidden texture counts once, against the highest pack that has it. Upper hides low's
    // 4..7 (4); mid hides low's 1..5, but 4 and 5 already went to Upper, leaving 3; Upper hides
    // mid's 4 and 5 (2). broken, with schema=2, contributes nothing.
    notes = app::compute_override_notes(mods, app::build_pack_entries("low;mid;broken;Upper", "", mods));
    EXPECT_EQ(notes, (std::map<std::string, std::string>{
                         {"low", "4 texture(s) overridden by Upper; 3 texture(s) overridden by mid"},
                         {"mid", "2 texture(s) overridden by Upper"}}));
}

// big lists key 0 twice and then keys 0..69999. The duplicate must not take a slot: the first
// 65536 distinct keys are 0..65535. If it took a slot, 65535 would fall outside the counted set
// and no note would appear.
TEST(OverrideNotes, OnlyThePacksFirst65536DistinctKeysCount) {
    TempDir dir;
    fs::path mods = dir / "mods";
    std::string manifest = "[pack]\nschema=1\n[textures]\n" + hex_key(0) + "=x\n";
    for (int i = 0; i < 70000; ++i) manifest += hex_key(i) + "=x\n";  // key 0 twice
    write_file(mods / "big/manifest.ini", manifest);
    texture_pack(mods, "top", 65535, 65536);  // only 65535 is among big's keys
    auto notes = app::compute_override_notes(mods, app::build_pack_entries("big;top", "", mods));
    EXPECT_EQ(notes, (std::map<std::string, std::string>{{"big", "1 texture(s) overridden by top"}}));
}

// Only active texture packs get rows: lang is the language and w has no manifest. Rows run from
// the highest pack down, and the top row carries the largest number.
TEST(LoadOrder, RowsNumberedFromTheTop) {
    TempDir dir;
    fs::path mods = dir / "mods";
    for (const char* name : {"x", "y", "z"}) texture_pack(mods, name);
    language_pack(mods, "lang");
    fs::create_directories(mods / "w");
    std::vector<app::PackEntry> entries = app::build_pack_entries("x;y;z", "lang", mods);
    std::vector<app::PackGroup> groups = app::group_packs(mods, entries);
    std::vector<app::LoadOrderRow> rows = app::load_order_rows(entries, groups);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].key, "z");
    EXPECT_EQ(rows[0].priority, "3");
    EXPECT_EQ(rows[1].key, "y");
    EXPECT_EQ(rows[1].priority, "2");
    EXPECT_EQ(rows[2].key, "x");
    EXPECT_EQ(rows[2].priority, "1");

    // Inactive entries stay where they are while the active ones take their new order.
    std::swap(entries[1], entries[3]);  // x, lang, z, y: lang sits between active entries
    groups = app::group_packs(mods, entries);
    ASSERT_EQ(folders(entries), (std::vector<std::string>{"x", "lang", "z", "y", "w"}));
    // Row 0 has no row above it, and row 2 has none below, so both moves are refused and entries
    // stay as they are.
    EXPECT_FALSE(app::reorder_pack_entries(entries, groups, 0, -1));
    EXPECT_FALSE(app::reorder_pack_entries(entries, groups, 2, +1));
    // x trades places with z among the active packs. The new order z, x, y fills slots 0, 2 and 3,
    // while lang and w keep theirs.
    ASSERT_TRUE(app::reorder_pack_entries(entries, groups, 2, -1));  // "Higher" on x
    EXPECT_EQ(folders(entries), (std::vector<std::string>{"z", "lang", "x", "y", "w"}));
}

TEST(LoadOrder, GeneratedComponentsTogetherOrApart) {
    TempDir dir;
    fs::path mods = dir / "mods";
    std::string opacity = generated_component(mods, "0123456789ab", "opacity");
    std::string channels = generated_component(mods, "0123456789ab", "channels");
    texture_pack(mods, "other");

    // Two components of one recipe that sit next to each other in the selection merge into one
    // row. The row is keyed by "recomp-hd-" plus the recipe, numbered "2 - 1" across both
    // positions, and lists both entry indices.
    std::vector<app::PackEntry> entries = app::build_pack_entries(channels + ";" + opacity, "", mods);
    std::vector<app::LoadOrderRow> rows = app::load_order_rows(entries, app::group_packs(mods, entries));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].key, "recomp-hd-0123456789ab" + std::string(52, 'a'));
    EXPECT_EQ(rows[0].title, "Upscaled Original Textures");
    EXPECT_EQ(rows[0].priority, "2 - 1");
    EXPECT_EQ(rows[0].members, (std::vector<size_t>{0, 1}));

    // With other between them, each component becomes its own row, titled by its png_mips kind.
    entries = app::build_pack_entries(channels + ";other;" + opacity, "", mods);
    std::vector<app::PackGroup> groups = app::group_packs(mods, entries);
    rows = app::load_order_rows(entries, groups);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].key, opacity);
    EXPECT_EQ(rows[0].title, "Upscaled Original Textures (transparency)");
    EXPECT_EQ(rows[1].title, "other");
    EXPECT_EQ(rows[2].key, channels);
    EXPECT_EQ(rows[2].title, "Upscaled Original Textures (material channels)");
    EXPECT_EQ(rows[2].priority, "1");

    // "Lower" on the transparency row brings the two components together again.
    ASSERT_TRUE(app::reorder_pack_entries(entries, groups, 0, +1));
    EXPECT_EQ(folders(entries)[0], channels);
    EXPECT_EQ(folders(entries)[1], opacity);
    EXPECT_EQ(folders(entries)[2], "other");
}

TEST(TextureSummary, Texts) {
    auto entry = [](std::string problem, bool enabled, bool language) {
        app::PackEntry e;
        e.folder = "p";
        e.problem = std::move(problem);
        e.enabled = enabled;
        e.language = language;
        return e;
    };
    struct Case {
        std::vector<app::PackEntry> entries;
        bool master;
        std::string text;
    } cases[] = {
        {{}, true, "Texture mods: Not installed (optional)"},
        {{entry("", true, true), entry("Missing manifest.ini", true, false)},
         true,
         "Texture mods: Not installed (optional)"},
        {{entry("", false, false)}, true, "Texture mods: Installed - off"},
        {{entry("", true, false)}, false, "Texture mods: Installed - off"},
        {{entry("", true, false)}, true, "Texture mods: On next launch"},
        {{entry("", false, false), entry("Not installed", true, false)}, true, "Texture mods: Installed - off"},
    };
    for (const Case& c : cases) EXPECT_EQ(app::texture_mods_summary(c.entries, c.master), c.text);
}

TEST_F(PackListTest, FollowsSettingsThroughTheCacheKey) {
    texture_pack(mods, "a");
    texture_pack(mods, "b");
    open("[textures]\npacks = a; b ;;a\nenabled = true\n[language]\npack = missing-lang\n");

    std::string settings_before = read_file(settings);
    // refresh_pack_list returns true when it rebuilt the list. The duplicate "a" collapses as in
    // split_pack_selection, and the missing language is appended as an enabled entry.
    EXPECT_TRUE(app::refresh_pack_list());
    const app::PackList& list = app::pack_list();
    EXPECT_EQ(folders(list.entries), (std::vector<std::string>{"b", "a", "missing-lang"}));
    EXPECT_EQ(read_file(settings), settings_before);  // building writes nothing
    EXPECT_EQ(list.entries[2].problem, app::pack_not_installed);
    EXPECT_TRUE(list.entries[2].language && list.entries[2].enabled);
    EXPECT_EQ(app::texture_mods_summary(), "Texture mods: On next launch");

    // Unchanged settings: nothing is examined again, so a vanished folder goes unnoticed...
    fs::remove_all(mods / "a");
    // Returns false because the settings behind the list are unchanged, and the entry keeps its
    // stale empty problem.
    EXPECT_FALSE(app::refresh_pack_list());
    EXPECT_EQ(list.entries[1].problem, "");
    // ...until a setting changes or a rebuild is forced.
    app::force_pack_list_rebuild();
    EXPECT_TRUE(app::refresh_pack_list());
    EXPECT_EQ(list.entries[1].problem, app::pack_not_installed);
    app::settings_set_text("textures", "packs", "b");
    // Changing a setting through the store is enough to trigger a rebuild; a second refresh with
    // nothing changed returns false.
    EXPECT_TRUE(app::refresh_pack_list());
    EXPECT_EQ(folders(list.entries), (std::vector<std::string>{"b", "missing-lang"}));
    EXPECT_FALSE(app::refresh_pack_list());
}

TEST_F(PackListTest, SwitchingGroupsSaves) {
    texture_pack(mods, "tex");
    language_pack(mods, "fr");
    language_pack(mods, "de");
    open("[textures]\npacks =\nenabled = false\n[language]\npack = fr\n");
    app::refresh_pack_list();
    app::PackList& list = app::pack_list();

    // Enabling one language pack turns the other off and stores its folder as the language.
    app::set_pack_group_enabled(group("de"), true);  // only one language at a time
    EXPECT_EQ(file_value("pack"), "de");
    EXPECT_FALSE(find_entry(list.entries, "fr")->enabled);
    EXPECT_EQ(list.notice, app::pack_notice_saved);

    // Enabling a texture pack writes packs and also sets the master switch to true.
    app::set_pack_group_enabled(group("tex"), true);  // a texture pack turns the master switch on
    EXPECT_EQ(file_value("packs"), "tex");
    EXPECT_EQ(file_value("enabled"), "true");
    // The save recorded the settings it stored, so the next refresh sees nothing new and does not
    // rebuild.
    EXPECT_FALSE(app::refresh_pack_list());  // the save remembered what it stored

    app::set_pack_group_enabled(group("de"), false);
    // Switching the language off stores an empty pack and leaves packs untouched.
    EXPECT_EQ(file_value("pack"), "");
    EXPECT_EQ(file_value("packs"), "tex");
}

TEST_F(PackListTest, MovingARowRewritesPacks) {
    for (const char* name : {"x", "y", "z"}) texture_pack(mods, name);
    language_pack(mods, "lang");
    // lang is both listed in packs and the language, so it gets no row. The rows are z, y, x, and
    // row 2 is x.
    open("[textures]\npacks = x;lang;y;z\n[language]\npack = lang\n");
    app::refresh_pack_list();
    app::move_load_order_row(2, -1);  // "Higher" on x
    // Moving x above y gives y, x, z lowest first. The save leaves lang out of packs because it is
    // the language.
    EXPECT_EQ(file_value("packs"), "y;x;z");
    // The list is rebuilt from the saved settings at once, so its groups follow the new order.
    EXPECT_EQ(folders(app::pack_list().entries), (std::vector<std::string>{"y", "x", "z", "lang"}));
    EXPECT_EQ(app::load_order_rows(app::pack_list().entries, app::pack_list().groups)[1].key, "x");
}

TEST_F(PackListTest, SaveLimitIs1023Bytes) {
    // Four names of 255 bytes joined by three ';' make exactly 1023 bytes.
    std::string a(255, 'a'), b(255, 'b'), c(255, 'c'), d(255, 'd');
    // a;b;c is 767 bytes; the extra entry brings the joined selection to 1023.
    open("[textures]\npacks = " + a + ";" + b + ";" + c + "\n");
    app::refresh_pack_list();
    app::PackList& list = app::pack_list();
    app::PackEntry extra;
    extra.folder = d;
    extra.enabled = true;
    list.entries.push_back(extra);
    ASSERT_TRUE(app::save_pack_selection());
    EXPECT_EQ(file_value("packs"), a + ";" + b + ";" + c + ";" + d);
    EXPECT_EQ(list.notice, app::pack_notice_saved);

    // One more byte makes 1024, over the limit. The save is refused with pack_notice_too_long, and
    // the file and store keep the 1023-byte value.
    list.entries.back().folder = d + "d";  // 1024 bytes: refused, settings untouched, list rebuilt
    std::string before = read_file(settings);
    EXPECT_FALSE(app::save_pack_selection());
    EXPECT_EQ(list.notice, app::pack_notice_too_long);
    EXPECT_EQ(read_file(settings), before);
    EXPECT_EQ(stored("textures", "packs").size(), 1023u);
    // The refused save leaves the list due for a rebuild, and rebuilding from the stored settings
    // brings back folder d.
    EXPECT_TRUE(app::refresh_pack_list());
    EXPECT_EQ(list.entries.back().folder, d);
}

TEST_F(PackListTest, FailedWriteKeepsSelectionInMemory) {
    texture_pack(mods, "tex");
    open("[textures]\npacks =\n");
    app::refresh_pack_list();
    fs::remove(settings);
    // settings.ini is replaced by a directory, so writing the file fails; stderr from the failed
    // save is captured and discarded.
    write_file(settings / "blocker", "");  // settings.ini is now a folder: the rename fails
    ::testing::internal::CaptureStderr();
    app::set_pack_group_enabled(0, true);
    ::testing::internal::GetCapturedStderr();
    // The notice reports the failure, yet the store's value and the entry stay switched on in
    // memory.
    EXPECT_EQ(app::pack_list().notice, app::pack_notice_save_failed);
    EXPECT_EQ(stored("textures", "packs"), "tex");
    EXPECT_TRUE(app::pack_list().entries[0].enabled);
}

TEST_F(PackListTest, EnvironmentOverridesNeverReachTheFile) {
    texture_pack(mods, "env-pack");
    texture_pack(mods, "saved-pack");
    language_pack(mods, "fr");
    language_pack(mods, "de");
    {
        // With RECOMP_TEXTURE_PACKS set, packs is locked: the environment selects env-pack and the
        // stored saved-pack is off. The language stays unlocked, so de's checkbox is usable while
        // env-pack's is disabled.
        ScopedEnv packs{"RECOMP_TEXTURE_PACKS", "env-pack"};
        open("[textures]\npacks = saved-pack\n[language]\npack = fr\n");
        app::refresh_pack_list();
        app::PackLocks locks = app::pack_locks();
        EXPECT_TRUE(locks.packs);
        EXPECT_FALSE(locks.language);
        const app::PackList& list = app::pack_list();
        EXPECT_TRUE(find_entry(list.entries, "env-pack")->enabled);
        EXPECT_FALSE(find_entry(list.entries, "saved-pack")->enabled);
        EXPECT_FALSE(app::pack_group_checkbox_disabled(list, group("de"), locks, false));
        EXPECT_TRUE(app::pack_group_checkbox_disabled(list, group("env-pack"), locks, false));

        // Saving under a packs lock writes the new language and writes packs back as it was
        // stored, not as the environment gave it.
        app::set_pack_group_enabled(group("de"), true);  // the language may change; packs stays as stored
        EXPECT_EQ(file_value("pack"), "de");
        EXPECT_EQ(file_value("packs"), "saved-pack");
    }
    {
        // RECOMP_LANGUAGE_PACK locks the language: fr is on from the environment and de's checkbox
        // is disabled.
        ScopedEnv language{"RECOMP_LANGUAGE_PACK", "fr"};
        open("[textures]\npacks =\n[language]\npack = de\n");
        app::refresh_pack_list();
        EXPECT_TRUE(app::pack_locks().language);
        EXPECT_TRUE(find_entry(app::pack_list().entries, "fr")->enabled);
        EXPECT_TRUE(app::pack_group_checkbox_disabled(app::pack_list(), group("de"), app::pack_locks(), false));
        // Under a language lock, enabling a texture pack saves packs, while the stored language
        // stays de.
        app::set_pack_group_enabled(group("env-pack"), true);  // saves packs, not the language
        EXPECT_EQ(file_value("packs"), "env-pack");
        EXPECT_EQ(file_value("pack"), "de");
    }
}

TEST_F(PackListTest, BrokenPackCanOnlyBeSwitchedOff) {
    fs::create_directories(mods / "broken");
    open("[textures]\npacks = broken\n");
    app::refresh_pack_list();
    app::PackList& list = app::pack_list();
    ASSERT_EQ(list.entries[0].problem, app::manifest_missing);
    // With the last argument false, the enabled broken pack's checkbox stays usable; with it true,
    // the checkbox is disabled.
    EXPECT_FALSE(app::pack_group_checkbox_disabled(list, 0, {}, false));
    EXPECT_TRUE(app::pack_group_checkbox_disabled(list, 0, {}, true));
    // Once the broken pack is switched off, packs is saved empty and its checkbox is disabled, so
    // it cannot be turned back on.
    app::set_pack_group_enabled(0, false);
    EXPECT_EQ(file_value("packs"), "");
    EXPECT_TRUE(app::pack_group_checkbox_disabled(list, 0, {}, false));
}

// With RECOMP_TEXTURE_PACKS the stored master switch does not decide: the pack list from the
// environment does, and the texts follow it.
TEST_F(PackListTest, EnvironmentPackListDecidesWhetherTexturesAreOn) {
    texture_pack(mods, "env-pack");
    struct Case {
        const char* env;
        const char* ini;
        bool on;
    } cases[] = {
        {"env-pack", "[textures]\nenabled = false\n", true},
        {" ", "[textures]\nenabled = true\npacks = env-pack\n", true},  // " " names no pack, but is not empty
        {nullptr, "[textures]\nenabled = false\npacks = env-pack\n", false},
        {nullptr, "[textures]\nenabled = true\npacks = env-pack\n", true},
    };
    for (const Case& c : cases) {
        // A null env in the table becomes nullopt, which unsets the variable for that case.
        ScopedEnv packs{"RECOMP_TEXTURE_PACKS", c.env ? std::optional<std::string>(c.env) : std::nullopt};
        open(c.ini);
        app::refresh_pack_list();
        EXPECT_EQ(app::textures_effectively_on(), c.on) << c.ini;
        // " " names no pack, so env-pack is not selected and its status text is not checked. The
        // summary then reads off even though textures are effectively on.
        const bool listed = c.env == nullptr || std::string(c.env) == "env-pack";
        if (listed) {
            EXPECT_STREQ(
                app::installed_status_text(app::pack_list(), group("env-pack"), app::textures_effectively_on()),
                c.on ? "On next launch" : "Globally off")
                << c.ini;
        }
        EXPECT_EQ(app::texture_mods_summary(),
                  std::string("Texture mods: ") + (c.on && listed ? "On next launch" : "Installed - off"))
            << c.ini;
    }
}
