/*
 * Exercises the pack-folder checks from mods/manifests: folder name validation, pack kind
 * detection from marker files, the manifest and language header checks, texture key reading,
 * recognition and grouping of generated components, and examine_pack, which applies them to one
 * entry. Each test writes files into a fresh TempDir and passes the folder, not the file, to the
 * function under test. Returned problems are compared against the exported message constants,
 * where an empty string means the check passed. The cases pin exact limits: 2048-byte lines, 128
 * header lines, 131072 key lines, 65536 keys and a 4096-byte builder.json.
 */
#include "mods/manifests.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <algorithm>
#include <chrono>
#include <set>

#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Repeats line count times, each copy followed by a newline, so lines(2, "x=y") gives "x=y\nx=y\n"
// and lines(0, ...) gives an empty string; used to push content up to or past the line limits.
std::string lines(int count, const std::string& line) {
    std::string out;
    for (int i = 0; i < count; ++i) out += line + "\n";
    return out;
}

// Formats n as exactly 64 zero-padded lower-case hex digits, the length a texture key needs;
// hex_key(0xabc) is 61 zeros then "abc". The 65-byte buffer holds the 64 digits plus the
// terminator, and upper turns the letters to upper case to test case folding.
std::string hex_key(int n, bool upper = false) {
    char buf[65];
    std::snprintf(buf, sizeof buf, "%064x", n);
    std::string key = buf;
    if (upper) std::transform(key.begin(), key.end(), key.begin(), ::toupper);
    return key;
}

// Converts each key back to text so results compare against hex_key strings regardless of order;
// the comparisons rely on texture_key_hex producing lower-case digits.
std::set<std::string> key_set(const fs::path& folder) {
    std::set<std::string> out;
    for (const app::TextureKey& key : app::read_texture_keys(folder)) out.insert(app::texture_key_hex(key));
    return out;
}

}  // namespace

// Only the empty name and the exact entries "." and ".." are rejected for their dots; "..."
// passes, while whitespace, a slash, bytes above ASCII, an embedded NUL and a tab all fail.
TEST(PackFolderName, AcceptsOnlyPlainAsciiNames) {
    struct Case {
        std::string name;
        bool valid;
    } cases[] = {
        {"faithful-hd", true},  {"My_Pack.v2", true},
        {"...", true},          {"", false},
        {".", false},           {"..", false},
        {"a b", false},         {"a/b", false},
        {"caf\xC3\xA9", false}, {std::string("a\0b", 3), false},
        {"a\tb", false},
    };
    // The name is streamed so a failing case shows which input it was.
    for (const Case& c : cases) EXPECT_EQ(app::valid_pack_folder_name(c.name), c.valid) << c.name;
}

// fighters.json is checked before language.ini, so a folder holding both is a fighter pack;
// language.ini counts even as a directory, and a dangling fighters.json link leaves the folder as
// a texture pack.
TEST(PackKind, DecidedByMarkersInOrder) {
    TempDir dir;
    write_file(dir / "both/fighters.json", "{}");
    write_file(dir / "both/language.ini", "[language]\nschema=1\n");
    write_file(dir / "lang/language.ini", "");
    fs::create_directories(dir / "odd/language.ini");  // anything under that name counts
    fs::create_directories(dir / "plain");
    fs::create_symlink("nowhere", dir / "plain/fighters.json");  // a dangling link is absent
    EXPECT_EQ(app::pack_kind(dir / "both"), app::PackKind::fighter);
    EXPECT_EQ(app::pack_kind(dir / "lang"), app::PackKind::language);
    EXPECT_EQ(app::pack_kind(dir / "odd"), app::PackKind::language);
    EXPECT_EQ(app::pack_kind(dir / "plain"), app::PackKind::texture);
}

TEST(ManifestHeader, Rules) {
    // 2048 bytes is the longest accepted line; 2049 is one byte over.
    const std::string long2048(2048, 'x');
    const std::string long2049(2049, 'x');
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
    } cases[] = {
        {"byte-order mark", "\xEF\xBB\xBF[pack]\nschema = 1\n", ""},
        {"crlf lines", "[pack]\r\nschema=1\r\n", ""},
        {"ends at next section once valid", "[pack]\nschema=1\n[textures]\n" + long2049 + "\n", ""},
        {"last schema wins (valid)", "[pack]\nschema=2\nschema=1\n", ""},
        {"last schema wins (invalid)", "[pack]\nschema=1\nschema=2\n", app::manifest_bad_schema},
        {"second [pack] section", "[pack]\nschema=2\n[x]\n[pack]\nschema=1\n", ""},
        {"schema outside [pack]", "[Pack]\nschema=1\n", app::manifest_bad_schema},
        {"blanks inside brackets", "[ pack ]\nschema=1\n", app::manifest_bad_schema},
        {"comment", "[pack]\n# schema=1\n;schema=1\n", app::manifest_bad_schema},
        {"not exactly 1", "[pack]\nschema=01\n", app::manifest_bad_schema},
        {"key case matters", "[pack]\nSchema=1\n", app::manifest_bad_schema},
        {"pack after 128 lines", lines(128, "x=y") + "[pack]\nschema=1\n", app::manifest_bad_schema},
        {"schema on line 128", lines(126, "x=y") + "[pack]\nschema=1\n", ""},
        {"2048-byte line", long2048 + "\n[pack]\nschema=1\n", ""},
        {"2049-byte line", "[pack]\nschema=1\n" + long2049 + "\n", app::manifest_line_too_long},
        {"2049-byte last line", "[pack]\nschema=1\n" + long2049, app::manifest_line_too_long},
        {"long line after 128 lines", "[pack]\nschema=1\n" + lines(126, "") + long2049, ""},
        {"binary garbage", std::string("\0\xff\x01[pack\0]\n\xfe=\0\n", 11), app::manifest_bad_schema},
        {"empty", "", app::manifest_bad_schema},
    };
    // One folder serves every case; manifest.ini is overwritten each time, so each case sees only
    // its own text.
    TempDir dir;
    for (const Case& c : cases) {
        write_file(dir / "manifest.ini", c.text);
        EXPECT_EQ(app::check_manifest_header(dir.path()), c.expected) << c.what;
    }
}

// Anything that is not a readable regular file reports manifest_missing: no folder, a directory
// named manifest.ini, a FIFO, a symlink loop, and a link to the endless /dev/zero device.
TEST(ManifestHeader, UnreadableOrOddFiles) {
    TempDir dir;
    EXPECT_EQ(app::check_manifest_header(dir / "none"), app::manifest_missing);
    fs::create_directories(dir / "folder/manifest.ini");
    EXPECT_EQ(app::check_manifest_header(dir / "folder"), app::manifest_missing);
    fs::create_directories(dir / "fifo");
    // ASSERT rather than EXPECT, since the following check is meaningless if the FIFO was not
    // created; opening a FIFO with no writer can wait indefinitely, hence the requirement.
    ASSERT_EQ(::mkfifo((dir / "fifo/manifest.ini").c_str(), 0600), 0);  // must not block
    EXPECT_EQ(app::check_manifest_header(dir / "fifo"), app::manifest_missing);
    fs::create_directories(dir / "loop");
    fs::create_symlink("manifest.ini", dir / "loop/manifest.ini");
    EXPECT_EQ(app::check_manifest_header(dir / "loop"), app::manifest_missing);
    fs::create_directories(dir / "zero");
    fs::create_symlink("/dev/zero", dir / "zero/manifest.ini");
    EXPECT_EQ(app::check_manifest_header(dir / "zero"), app::manifest_missing);
}

// A 50,000,000-byte file with no newline must still give line_too_long, and the texture key reader
// finds no [textures] line before its own line limit, so it returns nothing.
TEST(ManifestHeader, HugeOneLineManifestStopsEarly) {
    TempDir dir;
    write_file(dir / "manifest.ini", std::string(50 * 1000 * 1000, 'k'));
    EXPECT_EQ(app::check_manifest_header(dir.path()), app::manifest_line_too_long);
    EXPECT_TRUE(app::read_texture_keys(dir.path()).empty());
}

// name is an output parameter. A 200-byte name keeps its first 96 bytes, and any later section
// header ends reading, even another [language]. So in the third case [other] stops the scan before
// schema=1, giving bad schema with name First, and in the fourth schema=2 is never read.
TEST(LanguageHeader, Rules) {
    struct Case {
        const char* what;
        std::string text;
        std::string expected;
        std::string name;
    } cases[] = {
        {"valid", "\xEF\xBB\xBF[language]\nname = Suomi\nschema=1\n", "", "Suomi"},
        {"200-byte name keeps 96", "[language]\nschema=1\nname=" + std::string(200, 'n') + "\n", "",
         std::string(96, 'n')},
        {"second [language] not read", "[language]\nname=First\n[other]\nx=1\n[language]\nschema=1\nname=Second\n",
         app::language_bad_schema, "First"},
        {"reading ends at any header", "[language]\nschema=1\n[language]\nschema=2\n", "", ""},
        {"name kept on failure", "[language]\nname=Kept\nschema=2\n", app::language_bad_schema, "Kept"},
        {"2049-byte line", "[language]\nschema=1\n" + std::string(2049, 'x'), app::language_line_too_long, ""},
        {"2048-byte line", "[language]\nschema=1\n" + std::string(2048, 'x'), "", ""},
    };
    TempDir dir;
    for (const Case& c : cases) {
        write_file(dir / "language.ini", c.text);
        // A fresh name per case keeps one case's result from leaking into the next.
        std::string name;
        EXPECT_EQ(app::check_language_header(dir.path(), name), c.expected) << c.what;
        EXPECT_EQ(name, c.name) << c.what;
    }
    std::string name;
    // A missing folder gives language_missing; name is not checked here.
    EXPECT_EQ(app::check_language_header(dir / "none", name), app::language_missing);
}

// Only lines inside [textures] count, and the key before '=' must be exactly 64 hex digits with
// surrounding tabs or blanks trimmed. The upper-case copy of a folds into the same key; 63 or 65
// digits, a 'g', an embedded NUL or a missing '=' drop the line, and the key before [textures] is
// ignored. The b line has an empty value and ends in CRLF yet still counts, leaving exactly {a,
// b}.
TEST(TextureKeys, ReadsDistinctLowerCaseKeysOfTexturesSection) {
    TempDir dir;
    const std::string a = hex_key(0xabc), b = hex_key(0xdef);
    write_file(dir / "manifest.ini", "[pack]\nschema=1\n" + hex_key(1) +
                                         "=outside\n"
                                         "[textures]\n" +
                                         a + " = one.png\n" + hex_key(0xabc, true) + "=same key upper case\n" +
                                         hex_key(2).substr(1) + "=63 digits\n" + hex_key(3) + "0=65 digits\n" + "g" +
                                         hex_key(4).substr(1) + "=not hex\n" + std::string("ab\0", 3) +
                                         hex_key(5).substr(3) + "=nul\n" + "\t" + b + "\t=\r\n" + hex_key(6) +
                                         " no equals sign\n");
    EXPECT_EQ(key_set(dir.path()), (std::set<std::string>{a, b}));
    // A missing folder yields an empty list rather than an error.
    EXPECT_TRUE(app::read_texture_keys(dir / "missing").empty());
}

TEST(TextureKeys, LimitsOnLinesAndKeys) {
    TempDir dir;
    // A too-long line ends reading but keeps what was read; the header BOM rule does not apply.
    write_file(dir / "long/manifest.ini",
               "[textures]\n" + hex_key(1) + "=a\n" + std::string(2049, 'x') + "\n" + hex_key(2) + "=b\n");
    // The 2049-byte line stops reading, so hex_key(1), read before it, stays and hex_key(2) after
    // it is lost.
    EXPECT_EQ(key_set(dir / "long"), std::set<std::string>{hex_key(1)});
    write_file(dir / "bom/manifest.ini", "\xEF\xBB\xBF[textures]\n" + hex_key(1) + "=a\n");
    EXPECT_TRUE(key_set(dir / "bom").empty());

    // Line 131072 is read, line 131073 is not.
    write_file(dir / "lines/manifest.ini",
               "[textures]\n" + lines(131070, "") + hex_key(7) + "=last read\n" + hex_key(8) + "=beyond\n");
    EXPECT_EQ(key_set(dir / "lines"), std::set<std::string>{hex_key(7)});

    // At most 65536 distinct keys; repeats do not count towards the limit.
    std::string many = "[textures]\n" + hex_key(0) + "=x\n" + hex_key(0) + "=x\n";
    // Key 0 appears twice and keys 1 to 69999 follow, giving 70000 distinct keys; the cap keeps
    // keys 0 to 65535 in first-seen order, so the last element is hex_key(65535).
    for (int i = 1; i < 70000; ++i) many += hex_key(i) + "=x\n";
    write_file(dir / "many/manifest.ini", many);
    std::vector<app::TextureKey> keys = app::read_texture_keys(dir / "many");
    // ASSERT so back() is never called on a vector of the wrong size.
    ASSERT_EQ(keys.size(), 65536u);
    EXPECT_EQ(app::texture_key_hex(keys.back()), hex_key(65535));
}

namespace {

// Builds an entry with only folder and problem set; every other field keeps its default.
app::PackEntry entry(const std::string& folder, const std::string& problem = "") {
    app::PackEntry e;
    e.folder = folder;
    e.problem = problem;
    return e;
}

// A 64-digit lower-case recipe id shared by the generated-component tests.
const std::string recipe = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// Produces builder.json in one exact layout: members in the order schema, product, recipe_id,
// png_mips, two-space indent, trailing newline. The cases below show that reordering the members
// or adding a leading blank stops recognition.
std::string builder_json(const std::string& id, const std::string& kind) {
    return "{\n  \"schema\": 1,\n  \"product\": \"TarvoFaithfulHD\",\n  \"recipe_id\": \"" + id +
           "\",\n  \"png_mips\": \"" + kind + "\"\n}\n";
}

// Writes a generated component the way setup does, with `manifest_kind` as its manifest's png_mips.
std::string write_component(const fs::path& mods, const std::string& id, const std::string& kind,
                            const std::string& manifest_kind) {
    // The folder name embeds the first 12 characters of the id and the kind, which must agree with
    // builder.json for recognition.
    std::string folder = "faithful-hd-" + id.substr(0, 12) + "-" + kind;
    write_file(mods / folder / "builder.json", builder_json(id, kind));
    write_file(mods / folder / "manifest.ini", "[pack]\nschema=1\npng_mips=" + manifest_kind + "\n");
    return folder;
}

}  // namespace

// An entry that already has a problem is never recognised. In the manifest only the first png_mips
// inside a [pack] section decides, even after a 3000-byte line. builder.json may be up to 4096
// bytes, and its recipe must be lower case and match the folder name, as must its kind.
TEST(GeneratedComponent, RecognisedOnlyWhenEveryRuleHolds) {
    TempDir mods;
    std::string opacity = write_component(mods.path(), recipe, "opacity", "opacity");
    EXPECT_EQ(app::generated_recipe_id(mods.path(), entry(opacity)), recipe);
    EXPECT_EQ(app::generated_recipe_id(mods.path(), entry(opacity, "x")), "");

    struct Case {
        const char* what;
        std::string json;
        std::string manifest;
        bool generated;
    } cases[] = {
        {"png_mips differs in manifest", builder_json(recipe, "opacity"), "[pack]\nschema=1\npng_mips=channels\n",
         false},
        {"first png_mips decides", builder_json(recipe, "opacity"),
         "[pack]\nschema=1\npng_mips=opacity\npng_mips=channels\n", true},
        {"png_mips outside [pack]", builder_json(recipe, "opacity"), "[pack]\nschema=1\n[x]\npng_mips=opacity\n",
         false},
        {"png_mips after a long line", builder_json(recipe, "opacity"),
         "[pack]\nschema=1\n[t]\n" + std::string(3000, 'x') + "\n[pack]\npng_mips=opacity\n", true},
        {"4096 bytes",
         builder_json(recipe, "opacity") + std::string(4096 - builder_json(recipe, "opacity").size(), ' '),
         "[pack]\npng_mips=opacity\n", true},
        {"4097 bytes",
         builder_json(recipe, "opacity") + std::string(4097 - builder_json(recipe, "opacity").size(), ' '),
         "[pack]\npng_mips=opacity\n", false},
        {"upper-case recipe", builder_json("0123456789ABCDEF" + recipe.substr(16), "opacity"),
         "[pack]\npng_mips=opacity\n", false},
        {"members reordered",
         "{\"product\":\"TarvoFaithfulHD\",\"schema\":1,\"recipe_id\":\"" + recipe + "\",\"png_mips\":\"opacity\"}",
         "[pack]\npng_mips=opacity\n", false},
        {"leading blank", " " + builder_json(recipe, "opacity"), "[pack]\npng_mips=opacity\n", false},
        {"kind differs from folder", builder_json(recipe, "channels"), "[pack]\npng_mips=channels\n", false},
        {"recipe differs from folder", builder_json("f" + recipe.substr(1), "opacity"), "[pack]\npng_mips=opacity\n",
         false},
        {"nul inside", std::string("{\0}", 3), "[pack]\npng_mips=opacity\n", false},
    };
    // Both files of the same folder are overwritten per case, and the entry is examined afresh
    // each time.
    for (const Case& c : cases) {
        write_file(mods / opacity / "builder.json", c.json);
        write_file(mods / opacity / "manifest.ini", c.manifest);
        EXPECT_EQ(app::generated_recipe_id(mods.path(), entry(opacity)), c.generated ? recipe : "") << c.what;
    }
}

// 3800 blanks before the first member still match within the 4096-byte limit; an opening brace
// followed by 4095 tabs, 4096 bytes with no members, is rejected.
TEST(GeneratedComponent, WorstCaseWhitespaceDoesNotExhaustTheMatcher) {
    TempDir mods;
    std::string folder = write_component(mods.path(), recipe, "channels", "channels");
    std::string json = "{" + std::string(3800, ' ') + "\"schema\":1,\"product\":\"TarvoFaithfulHD\",\"recipe_id\":\"" +
                       recipe + "\",\"png_mips\":\"channels\"}";
    write_file(mods / folder / "builder.json", json);
    EXPECT_EQ(app::generated_recipe_id(mods.path(), entry(folder)), recipe);
    write_file(mods / folder / "builder.json", "{" + std::string(4095, '\t'));
    EXPECT_EQ(app::generated_recipe_id(mods.path(), entry(folder)), "");
}

// Groups follow the order in which each key first appears in list. Both components with the same
// recipe join one group whose members are their indices, 1 and 3. The mismatched one, whose
// manifest says channels while builder.json says opacity, is not generated and forms its own group
// keyed by its folder name.
TEST(GroupPacks, GeneratedComponentsShareOneGroup) {
    TempDir mods;
    // Differs from recipe in its first 16 characters, so its folder name differs too.
    const std::string other = "fedcba9876543210" + recipe.substr(16);
    std::string channels = write_component(mods.path(), recipe, "channels", "channels");
    std::string opacity = write_component(mods.path(), recipe, "opacity", "opacity");
    std::string mismatched = write_component(mods.path(), other, "opacity", "channels");
    write_file(mods / "plain/manifest.ini", "[pack]\nschema=1\n");
    std::vector<app::PackEntry> list = {entry("plain"), entry(opacity), entry(mismatched), entry(channels)};

    std::vector<app::PackGroup> groups = app::group_packs(mods.path(), list);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].key, "plain");
    EXPECT_EQ(groups[0].title, "plain");
    EXPECT_FALSE(groups[0].generated);
    EXPECT_EQ(groups[1].key, "recomp-hd-" + recipe);
    EXPECT_EQ(groups[1].title, "Upscaled Original Textures");
    EXPECT_TRUE(groups[1].generated);
    EXPECT_EQ(groups[1].members, (std::vector<size_t>{1, 3}));
    EXPECT_EQ(groups[2].key, mismatched);
    EXPECT_FALSE(groups[2].generated);

    // The label comes from the folder's kind suffix and begins with a space.
    EXPECT_STREQ(app::generated_component_label(opacity), " (transparency)");
    EXPECT_STREQ(app::generated_component_label(channels), " (material channels)");
}

// Invalid names and folders that are missing, plain files or self-looping links keep enabled with
// their problem. The fighter pack and both failing language packs are switched off. lang-images
// reports its manifest problem prefixed by "Its images: ", while lang-broken reports the language
// problem instead of its empty manifest's. A folder with no marker and no manifest stays enabled
// with manifest_missing.
TEST(ExaminePack, ProblemAndKindOfEachEntry) {
    TempDir mods;
    write_file(mods / "fighter/fighters.json", "{}");
    write_file(mods / "fighter/language.ini", "[language]\nschema=1\n");
    write_file(mods / "lang/language.ini", "[language]\nschema=1\nname=Suomi\n");
    write_file(mods / "lang-images/language.ini", "[language]\nschema=1\n");
    write_file(mods / "lang-images/manifest.ini", "[pack]\nschema=2\n");
    write_file(mods / "lang-broken/language.ini", "[language]\nschema=2\n");
    write_file(mods / "lang-broken/manifest.ini", "");
    write_file(mods / "tex/manifest.ini", "[pack]\nschema=1\n");
    fs::create_directories(mods / "empty");
    write_file(mods / "a-file", "");
    // A relative link to tex is examined like tex; linked-loop points at itself and so never
    // resolves.
    fs::create_directory_symlink("tex", mods / "linked");
    fs::create_directory_symlink("linked-loop", mods / "linked-loop");

    struct Case {
        std::string folder;
        std::string problem;
        bool enabled, language, fighter;
        std::string name;
    } cases[] = {
        {"a b", app::pack_invalid_name, true, false, false, ""},
        {"..", app::pack_invalid_name, true, false, false, ""},
        {"gone", app::pack_not_installed, true, false, false, ""},
        {"a-file", app::pack_not_installed, true, false, false, ""},
        {"linked-loop", app::pack_not_installed, true, false, false, ""},
        {"fighter", "", false, false, true, ""},
        {"lang", "", true, true, false, "Suomi"},
        {"lang-images", "Its images: Unsupported manifest schema (expected 1)", false, true, false, ""},
        {"lang-broken", app::language_bad_schema, false, true, false, ""},
        {"tex", "", true, false, false, ""},
        {"linked", "", true, false, false, ""},
        {"empty", app::manifest_missing, true, false, false, ""},
    };
    for (const Case& c : cases) {
        app::PackEntry e = entry(c.folder);
        // enabled starts true for every case, so the expected column shows which entries
        // examine_pack switches off.
        e.enabled = true;
        app::examine_pack(mods.path(), e, "lang");
        EXPECT_EQ(e.problem, c.problem) << c.folder;
        EXPECT_EQ(e.enabled, c.enabled) << c.folder;
        EXPECT_EQ(e.language, c.language) << c.folder;
        EXPECT_EQ(e.fighter, c.fighter) << c.folder;
        EXPECT_EQ(e.name, c.name) << c.folder;
    }
}
