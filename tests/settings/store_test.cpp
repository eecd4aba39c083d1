/*
 * Tests the settings store on the full catalogue that StoreTest installs for each test. One group
 * reads settings.ini lines into typed entries, validating and clamping them, and keeps the lines
 * the table cannot represent for the next save. Another covers environment overrides, which change
 * only the effective value while saves write the stored value. The rest cover setters, reset,
 * getters and formatting, and saving through a temporary sibling that is renamed into place. Most
 * checks are table-driven parameterized suites. A fanotify helper makes reads fail partway through
 * a file, and a last test runs lookups on a synthetic table with repeated names.
 */
#include "settings/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <unistd.h>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>

#include "settings_fixture.h"

namespace {

namespace fs = std::filesystem;
using settings_test::store_messages;
using settings_test::StoreTest;
using ::testing::HasSubstr;
using testing_support::ScopedEnv;

// The lines of the section `name` of a saved file, from its header to the line before the next
// header (or the end of the file).
std::string section_of(const std::string& file, const std::string& name) {
    // The header must match byte for byte as the store writes it, in lowercase with no spaces.
    // Otherwise the result is "<no section>".
    const std::string header = "[" + name + "]\n";
    size_t start = file.find(header);
    if (start == std::string::npos) return "<no section>";
    // end + 1 keeps the newline that ends the section's last line. That lets callers search for
    // "\n" + line + "\n" even for the final value.
    size_t end = file.find("\n[", start + header.size());
    return file.substr(start, end == std::string::npos ? std::string::npos : end + 1 - start);
}

// The value lines of a saved file (no comments, headers or empty lines).
std::vector<std::string> value_lines(const std::string& file) {
    std::vector<std::string> lines;
    size_t at = 0;
    while (at < file.size()) {
        // When there is no further newline, end is npos and substr takes the rest of the file.
        size_t end = file.find('\n', at);
        std::string line = file.substr(at, end - at);
        // Comments, headers and empty lines are dropped, so the count below is one line per saved
        // value.
        if (!line.empty() && line[0] != ';' && line[0] != '[') lines.push_back(line);
        // Stepping past the newline, or to the end when none is left, ends the loop after the last
        // line.
        at = end == std::string::npos ? file.size() : end + 1;
    }
    return lines;
}

//-------------------------------------------------------------------------------------------------
// Reading values from the file
//-------------------------------------------------------------------------------------------------

struct ReadCase {
    const char* name;
    const char* file;
    int read;  // the count settings_load returns
    const char* section;
    const char* key;
    const char* stored;      // stored value in text form after loading
    const char* saved_line;  // the entry's value line in the next save
    const char* message;     // a store message expected while loading, or nullptr
};

// The rows fix the read rules. Integers are clamped into range, even past 64 bits, but a unit
// suffix is invalid. Choices match a whole word in any case. Nothing after ";" is stripped from a
// value, and only the first "=" splits. Empty text is valid while an empty bool is not. A later
// line wins, and an invalid later line restores the default, not the earlier value. Only valid
// assignments count toward read. A broken header is ignored and the section before it stays
// current.
const ReadCase kReadCases[] = {
    {"case_insensitive_names", "[Display]\nFullscreen = YES\n", 1, "display", "fullscreen", "true", "fullscreen = true",
     nullptr},
    {"int_clamped_to_maximum", "[display]\nwindow_width = 99999\n", 1, "display", "window_width", "16384",
     "window_width = 16384", nullptr},
    {"int_clamped_to_minimum", "[display]\nwindow_width = -5\n", 1, "display", "window_width", "320",
     "window_width = 320", nullptr},
    {"int_with_suffix_invalid", "[display]\nwindow_width = 1920px\n", 0, "display", "window_width", "1920",
     "window_width = 1920", "settings: [display] window_width = 1920px is not valid; using the default"},
    {"int_huge_clamped", "[display]\nbrightness = 99999999999999999999999\n", 1, "display", "brightness", "200",
     "brightness = 200", nullptr},
    {"choice_partial_invalid", "[display]\naspect = widescreen\n", 0, "display", "aspect", "widescreen (auto)",
     "aspect = widescreen (auto)", "settings: [display] aspect = widescreen is not valid; using the default"},
    {"choice_exact_any_case", "[display]\naspect = 16:9\n", 1, "display", "aspect", "16:9", "aspect = 16:9", nullptr},
    {"choice_number_invalid", "[display]\nmsaa = 1\n", 0, "display", "msaa", "off", "msaa = off",
     "settings: [display] msaa = 1 is not valid; using the default"},
    {"choice_with_spaces", "[LANGUAGE]\nSubtitle_Size = EXTRA LARGE\n", 1, "language", "subtitle_size", "extra large",
     "subtitle_size = extra large", nullptr},
    {"no_trailing_comments", "[textures]\npacks = a;b ; note\n", 1, "textures", "packs", "a;b ; note",
     "packs = a;b ; note", nullptr},
    {"value_keeps_equals", "[ui]\noverlay_pad = a=b\n", 1, "ui", "overlay_pad", "a=b", "overlay_pad = a=b", nullptr},
    {"empty_text_is_valid", "[textures]\npacks =\n", 1, "textures", "packs", "", "packs = ", nullptr},
    {"empty_bool_invalid", "[display]\nvsync =\n", 0, "display", "vsync", "true", "vsync = true",
     "settings: [display] vsync =  is not valid; using the default"},
    {"key_twice_later_wins", "[display]\nbrightness = 60\nbrightness = 70\n", 2, "display", "brightness", "70",
     "brightness = 70", nullptr},
    {"invalid_later_line_means_the_default", "[display]\nbrightness = 60\nbrightness = bright\n", 1, "display",
     "brightness", "100", "brightness = 100",
     "settings: [display] brightness = bright is not valid; using the default"},
    {"header_with_trailing_text", "[ display ] ; screen\nfullscreen = on\n", 1, "display", "fullscreen", "true",
     "fullscreen = true", nullptr},
    {"header_without_bracket_ignored", "[display]\n[textures\nfullscreen = on\n", 1, "display", "fullscreen", "true",
     "fullscreen = true", nullptr},
    {"comments_and_junk_ignored", "; fullscreen = on\n# x\n[display]\nfullscreen\n  # vsync = off\n", 0, "display",
     "fullscreen", "false", "fullscreen = false", nullptr},
    {"negative_in_range", "[cheats]\nstory_hero = -1\n", 1, "cheats", "story_hero", "-1", "story_hero = -1", nullptr},
    {"last_line_without_newline", "[display]\nfullscreen = true", 1, "display", "fullscreen", "true",
     "fullscreen = true", nullptr},
    {"binding_text_kept_as_written", "[gamepad]\na = SOUTH\n", 1, "gamepad", "a", "SOUTH", "a = SOUTH", nullptr},
};

class ReadValues : public StoreTest, public ::testing::WithParamInterface<ReadCase> {};

TEST_P(ReadValues, LoadsValidatesAndSavesBack) {
    const ReadCase& c = GetParam();
    // read counts only valid assignments, so invalid rows expect 0 even though their line was
    // seen.
    EXPECT_EQ(load(c.file), c.read);
    EXPECT_EQ(stored(c.section, c.key), c.stored);
    if (c.message)
        EXPECT_THAT(store_messages(), ::testing::Contains(std::string(c.message)));
    else
        EXPECT_TRUE(store_messages().empty()) << store_messages().front();
    std::string saved = save();
    // The search is limited to the case's own section, so the same key in another section cannot
    // match.
    EXPECT_THAT(section_of(saved, c.section), HasSubstr(std::string("\n") + c.saved_line + "\n"));
}

// The row's name becomes the test name, so every name in kReadCases must be distinct and a valid
// identifier.
INSTANTIATE_TEST_SUITE_P(Store, ReadValues, ::testing::ValuesIn(kReadCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, MissingFileReadsNothingAndUnreadableFileIsRefused) {
    // A missing file and a null path both read nothing and return 0 without failing.
    EXPECT_EQ(app::settings_load(path().c_str()), 0);
    EXPECT_EQ(app::settings_load(nullptr), 0);

    // A folder in place of the file opens but cannot be read: refused, defaults kept.
    fs::create_directory(dir / "folder.ini");
    // A real value is loaded first so that the later refusal visibly puts it back to the default.
    ASSERT_EQ(load("[display]\nbrightness = 60\n"), 1);
    // A folder cannot be read, so the load returns -1. The values from the previous load are
    // dropped back to their defaults, with source Default, rather than kept.
    EXPECT_EQ(app::settings_load((dir / "folder.ini").c_str()), -1);
    EXPECT_EQ(stored("display", "brightness"), "100");
    EXPECT_EQ(app::settings_find("display", "brightness")->source.load(), app::SettingSource::Default);
}

// Lets the first `allowed` reads of a file through and refuses every later one, as a disk that fails
// part way through the file would. Uses fanotify's permission events; `watching` is false where
// they are not available.
struct FailingReads {
    FailingReads(const fs::path& path, int allowed) {
        // Permission events need the content class. Non-blocking reads keep the thread from
        // hanging after a poll. Without the needed privilege init fails and watching stays false.
        fan = ::fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY | O_LARGEFILE);
        if (fan < 0) return;
        // Only the given path is marked, so reads of other files are not held.
        if (::fanotify_mark(fan, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) return;
        watching = true;
        // Each read of the file waits until this thread answers its event, so it must run before
        // the store starts reading.
        answerer = std::thread([this, allowed] {
            int reads = 0;
            while (!stop) {
                pollfd p{fan, POLLIN, 0};
                // A 20 ms timeout lets the loop check stop regularly even when no event comes.
                if (::poll(&p, 1, 20) <= 0) continue;
                // The buffer is aligned so that casting it to the event structure is valid.
                alignas(fanotify_event_metadata) char buffer[4096];
                const ssize_t n = ::read(fan, buffer, sizeof buffer);
                auto* event = reinterpret_cast<fanotify_event_metadata*>(buffer);
                for (ssize_t left = n; FAN_EVENT_OK(event, left); event = FAN_EVENT_NEXT(event, left)) {
                    // Reads are counted across all events. The first `allowed` are let through and
                    // every later one is denied, which makes that read fail in the reader.
                    fanotify_response answer{event->fd, reads++ < allowed ? FAN_ALLOW : FAN_DENY};
                    (void)!::write(fan, &answer, sizeof answer);
                    ::close(event->fd);
                }
            }
        });
    }
    ~FailingReads() {
        // stop is atomic because the answering thread reads it. The thread is joined before fan is
        // closed so it never polls a closed descriptor.
        stop = true;
        if (answerer.joinable()) answerer.join();
        if (fan >= 0) ::close(fan);
    }
    int fan = -1;
    bool watching = false;
    std::atomic<bool> stop{false};
    std::thread answerer;
};

// A file whose reading fails after its first part was read and applied is not half-applied:
// every entry keeps its default.
TEST_F(StoreTest, ReadErrorMidwayKeepsEveryDefault) {
    // The brightness line sits at the start and the padding runs past 196608 bytes before the last
    // section. The test relies on the store reading the file in more than one call, so with one
    // read allowed a later read fails.
    std::string text = "[display]\nbrightness = 60\n";
    while (text.size() < 3 * 65536) text += "; a comment line that pads the file past the first read\n";
    testing_support::write_file(path(), text + "[textures]\npacks = late\n");
    FailingReads failing(path(), 1);
    // The skip comes after the file is written, so systems without fanotify still exercise the
    // setup.
    if (!failing.watching) GTEST_SKIP() << "no fanotify permission events here";
    // The brightness line was in the part already read, yet it stays at its default of 100. The
    // load applies nothing unless the whole file is read.
    EXPECT_EQ(app::settings_load(path().c_str()), -1);
    EXPECT_EQ(stored("display", "brightness"), "100");
    EXPECT_EQ(app::settings_find("display", "brightness")->source.load(), app::SettingSource::Default);
}

//-------------------------------------------------------------------------------------------------
// Lines the table cannot represent
//-------------------------------------------------------------------------------------------------

TEST_F(StoreTest, UnknownKeysAndSectionsComeBackInTheirPlaces) {
    // Only fullscreen is a known key. Unknown keys and sections do not count toward the returned
    // 1.
    ASSERT_EQ(load("early = 1\n"
                   "[display]\nmystery = 5\nfullscreen = true\n"
                   "[Extra]\nalpha = 1\n"
                   "[input]\ncustom_thing=  x y \n"
                   "[other]\nbeta = 2\n"
                   "[extra]\ngamma = 3\n"),
              1);
    // [Extra] and [extra] merge into one section under the first spelling, so unknown section
    // names are matched without regard to case.
    std::string saved = save();
    // Unknown keys of a table section follow its entries, before the next section's empty line.
    EXPECT_THAT(saved, HasSubstr("scratches = true\nmystery = 5\n\n[input]\n"));
    // The unknown line comes back as written, with its odd spacing around "=", but its trailing
    // spaces are gone.
    EXPECT_THAT(saved, HasSubstr("confine_cursor = true\ncustom_thing=  x y\n\n[gamepad]\n"));
    // Whole unknown sections come last, each once, in the order first seen; lines that stood
    // before any header come back under an empty pair of brackets.
    EXPECT_THAT(saved, ::testing::EndsWith("story_hero = -1\n"
                                           "\n[]\nearly = 1\n"
                                           "\n[Extra]\nalpha = 1\ngamma = 3\n"
                                           "\n[other]\nbeta = 2\n"));
    // A second round trip changes nothing.
    ASSERT_EQ(load(saved), count);
    // Reloading the saved file reads every one of count entries, and a second save is byte for
    // byte the same.
    EXPECT_EQ(save(), saved);
}

TEST_F(StoreTest, OversizeTextIsKeptUntilTheSettingChanges) {
    const std::string packs(1500, 'p');
    const std::string line = "packs =   " + packs;
    // 1500 characters exceed the 1023 a text entry holds. The line is not counted as read, and the
    // entry keeps its default.
    ASSERT_EQ(load("[textures]\n" + line + "\n"), 0);
    ASSERT_EQ(store_messages().size(), 1u);
    EXPECT_EQ(store_messages()[0],
              "settings: [textures] packs is 1500 characters, more than the 1023 it holds; using the "
              "default \"faithful-hd\" (the file keeps the text until the setting is changed)");
    char buffer[64];
    EXPECT_STREQ(app::settings_get_text("textures", "packs", buffer, sizeof buffer, "?"), "faithful-hd");

    // The line as read stands in place of the key, below the entry's comments, save after save.
    std::string saved = save();
    // The raw line, with its original spacing, stands between the entry's comments where its value
    // line would be.
    EXPECT_THAT(saved, HasSubstr("; takes effect at the next start\n" + line + "\n; Limits memory"));
    EXPECT_EQ(save(), saved);

    // Setting any other entry keeps it; setting packs (or resetting it) gives it up.
    EXPECT_EQ(app::settings_set_int("textures", "dump", 1), 1);
    EXPECT_THAT(save(), HasSubstr(line));
    // Reset returns 0 because packs already holds its default, yet it still drops the raw line, so
    // the next save writes the default.
    EXPECT_EQ(app::settings_reset("textures", "packs"), 0);
    saved = save();
    EXPECT_THAT(saved, ::testing::Not(HasSubstr(line)));
    EXPECT_THAT(saved, HasSubstr("\npacks = faithful-hd\n"));
}

// The later line wins here too: the default stands, the file keeps the long line, and reading
// the saved file gives the same value again.
TEST_F(StoreTest, OversizeLineAfterValidLineMeansTheDefault) {
    // The 1024 x's are one over capacity. Only "mine" counts as read, but the later line still
    // wins: the default stands and "mine" is not saved.
    const std::string line = "packs = " + std::string(1024, 'x');
    ASSERT_EQ(load("[textures]\npacks = mine\n" + line + "\n"), 1);
    char buffer[64];
    EXPECT_STREQ(app::settings_get_text("textures", "packs", buffer, sizeof buffer, "?"), "faithful-hd");
    const std::string saved = save();
    EXPECT_THAT(saved, HasSubstr("\n" + line + "\n"));
    EXPECT_THAT(saved, ::testing::Not(HasSubstr("mine")));
    // Loading the saved file gives the default again, so the saved text and the value stay
    // consistent.
    load(saved);
    EXPECT_STREQ(app::settings_get_text("textures", "packs", buffer, sizeof buffer, "?"), "faithful-hd");
}

TEST_F(StoreTest, ValidLineAfterOversizeLineReplacesIt) {
    // The valid later line wins and counts as the single read, and the oversize line is not kept.
    ASSERT_EQ(load("[textures]\npacks = " + std::string(1024, 'x') + "\npacks = mine\n"), 1);
    std::string saved = save();
    EXPECT_THAT(saved, HasSubstr("\npacks = mine\n"));
    EXPECT_THAT(saved, ::testing::Not(HasSubstr("xxxx")));
}

//-------------------------------------------------------------------------------------------------
// Environment overrides
//-------------------------------------------------------------------------------------------------

TEST_F(StoreTest, OverrideChangesOnlyTheEffectiveValue) {
    // The 4:3 override makes the effective index 0 while the file's 16:9 is stored as index 3, and
    // the save writes the stored side.
    ScopedEnv aspect("RECOMP_ASPECT", "4:3");
    ASSERT_EQ(load("[display]\naspect = 16:9\n"), 1);
    const app::SettingEntry* e = app::settings_find("display", "aspect");
    EXPECT_EQ(app::settings_get_int("display", "aspect", -7), 0);
    EXPECT_EQ(e->stored_value.load(), 3);
    EXPECT_EQ(e->source.load(), app::SettingSource::Environment);
    EXPECT_THAT(save(), HasSubstr("\naspect = 16:9\n"));

    // Setting the entry changes the stored side only.
    EXPECT_EQ(app::settings_set_int("display", "aspect", 1), 1);
    // Setting index 1, "stretch", reports a change the first time and 0 the second, because the
    // stored value is then already 1.
    EXPECT_EQ(app::settings_set_int("display", "aspect", 1), 0);
    // The effective value stays 0 from the override, and the source stays Environment.
    EXPECT_EQ(app::settings_get_int("display", "aspect", -7), 0);
    EXPECT_EQ(e->source.load(), app::SettingSource::Environment);
    EXPECT_THAT(save(), HasSubstr("\naspect = stretch\n"));
}

struct EnvCase {
    const char* variable;
    std::string value;
    const char* section;
    const char* key;
    const char* effective;  // effective value in text form (Text: the effective text)
    const char* message;    // or nullptr
};

// 1023 characters is the most a text entry holds, so this string fits with no room to spare.
const std::string kLongestText(1023, 'z');  // exactly what a text setting holds

class EnvOverrides : public StoreTest, public ::testing::WithParamInterface<EnvCase> {};

TEST_P(EnvOverrides, AppliedOrLoggedAndIgnored) {
    const EnvCase& c = GetParam();
    ScopedEnv variable(c.variable, c.value);
    // SetUp installed the catalogue before the variable was set. Installing again is what makes
    // the store read it.
    app::settings_install(table.get(), count);
    const app::SettingEntry* e = app::settings_find(c.section, c.key);
    char buffer[app::kSettingTextSize];
    // Text entries keep their effective text apart from the integer value, so they are read
    // through settings_get_text.
    std::string effective = e->type == app::SettingType::Text
                                ? app::settings_get_text(c.section, c.key, buffer, sizeof buffer, "?")
                                : app::settings_format_value(e, e->effective_value.load(), buffer, sizeof buffer);
    EXPECT_EQ(effective, c.effective);
    // A refused or empty variable leaves the entry at source Default. An empty variable is not an
    // override at all and logs nothing.
    EXPECT_EQ(e->source.load(),
              c.message || c.value.empty() ? app::SettingSource::Default : app::SettingSource::Environment);
    if (c.message)
        EXPECT_THAT(store_messages(), ::testing::ElementsAre(std::string(c.message)));
    else
        EXPECT_TRUE(store_messages().empty());
}

// Per the cases, an out-of-range integer is clamped (9 gives 4) and bool words match in any case.
// Text is kept untrimmed, with spaces and ";". An invalid choice, or a number with spaces, is
// logged and ignored. 1024 characters are refused. Variable names need not match the key:
// RECOMP_PRESENT_VSYNC sets display.vsync.
INSTANTIATE_TEST_SUITE_P(
    Store, EnvOverrides,
    ::testing::Values(
        EnvCase{"RECOMP_RENDER_SCALE", "9", "display", "render_scale", "4", nullptr},
        EnvCase{"RECOMP_PRESENT_VSYNC", "Off", "display", "vsync", "false", nullptr},
        EnvCase{"RECOMP_TEXTURE_PACKS", "  spaced ; kept ", "textures", "packs", "  spaced ; kept ", nullptr},
        EnvCase{"RECOMP_ASPECT", "", "display", "aspect", "widescreen (auto)", nullptr},
        EnvCase{"RECOMP_ASPECT", "wide", "display", "aspect", "widescreen (auto)",
                "settings: RECOMP_ASPECT=wide is not a valid value for display.aspect; ignored"},
        EnvCase{"RECOMP_RENDER_SCALE", " 3 ", "display", "render_scale", "2",
                "settings: RECOMP_RENDER_SCALE= 3  is not a valid value for display.render_scale; ignored"},
        EnvCase{"RECOMP_LANGUAGE_PACK", kLongestText, "language", "pack", kLongestText.c_str(), nullptr},
        EnvCase{"RECOMP_LANGUAGE_PACK", std::string(1024, 'l'), "language", "pack", "",
                "settings: RECOMP_LANGUAGE_PACK is 1024 characters, more than the 1023 language.pack "
                "holds; ignored"}));

//-------------------------------------------------------------------------------------------------
// Setters, reset, getters and formatting
//-------------------------------------------------------------------------------------------------

struct SetCase {
    const char* name;
    const char* section;
    const char* key;
    const char* text;  // set with settings_set_text when not null
    int32_t value;     // else with settings_set_int
    int result;
    const char* stored;  // stored value afterwards, in text form
};

// The rows fix the setter rules. Integers clamp, and a set to the current value returns 0. A
// choice index out of range is refused. A text entry refuses a number. Integer text allows a sign
// but no hex and no trailing space, while text entries are trimmed, so "  F2\t" stores "F2".
const SetCase kSetCases[] = {
    {"int_clamps", "display", "brightness", nullptr, 500, 1, "200"},
    {"int_same_is_unchanged", "display", "brightness", nullptr, 100, 0, "100"},
    {"bool_nonzero_is_true", "display", "fullscreen", nullptr, 7, 1, "true"},
    {"choice_negative_refused", "display", "aspect", nullptr, -1, -1, "widescreen (auto)"},
    {"choice_past_end_refused", "display", "aspect", nullptr, 7, -1, "widescreen (auto)"},
    {"choice_last", "display", "aspect", nullptr, 6, 1, "32:9 (experimental)"},
    {"text_entry_refuses_number", "textures", "packs", nullptr, 1, -1, "faithful-hd"},
    {"missing_entry", "display", "nothing", nullptr, 1, -1, "<missing>"},
    {"bool_words", "display", "vsync", "OFF", 0, 1, "false"},
    {"bool_word_unknown", "display", "vsync", "maybe", 0, -1, "true"},
    {"int_text_signed", "cheats", "story_hero", "+12", 0, 1, "12"},
    {"int_text_trailing_space", "cheats", "story_hero", "12 ", 0, -1, "-1"},
    {"int_text_hex_refused", "cheats", "story_hero", "0x10", 0, -1, "-1"},
    {"choice_text", "input", "keyboard_player", "Merge", 0, 1, "merge"},
    {"text_trimmed", "ui", "overlay_key", "  F2\t", 0, 1, "F2"},
    {"text_same_is_unchanged", "ui", "overlay_key", "F1", 0, 0, "F1"},
    {"text_longest", "language", "pack", kLongestText.c_str(), 0, 1, kLongestText.c_str()},
};

class Setters : public StoreTest, public ::testing::WithParamInterface<SetCase> {};

TEST_P(Setters, ValidateAndReport) {
    const SetCase& c = GetParam();
    int result =
        c.text ? app::settings_set_text(c.section, c.key, c.text) : app::settings_set_int(c.section, c.key, c.value);
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(stored(c.section, c.key), c.stored);
    if (const app::SettingEntry* e = app::settings_find(c.section, c.key)) {
        // Any accepted call sets the source to Set, even one that returns 0 because the value was
        // unchanged.
        EXPECT_EQ(e->source.load(), c.result >= 0 ? app::SettingSource::Set : app::SettingSource::Default);
        // With no override active, the effective value follows the stored value after a set.
        EXPECT_EQ(e->effective_value.load(), e->stored_value.load());
    }
}

INSTANTIATE_TEST_SUITE_P(Store, Setters, ::testing::ValuesIn(kSetCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(StoreTest, OversizeTextIsRefusedWithAMessage) {
    std::string text(1024, 'q');
    // Only this refusal logs a message. The null text and null section below fail silently, as
    // ElementsAre confirms.
    EXPECT_EQ(app::settings_set_text("language", "pack", text.c_str()), -1);
    EXPECT_THAT(
        store_messages(),
        ::testing::ElementsAre("settings: language.pack cannot hold 1024 characters (at most 1023); not changed"));
    EXPECT_EQ(app::settings_set_text("language", "pack", nullptr), -1);
    EXPECT_EQ(app::settings_set_text(nullptr, "pack", "x"), -1);
}

TEST_F(StoreTest, ResetGivesTheDefaultBack) {
    // All three lines are valid, so the load reports 3.
    ASSERT_EQ(load("[cheats]\nstory_hero = 40\n[display]\naspect = 4:3\n[ui]\noverlay_key = F3\n"), 3);
    // Reset returns 1 when it changes a value, 0 when the value is already the default, and -1
    // when the entry is missing.
    EXPECT_EQ(app::settings_reset("cheats", "story_hero"), 1);
    EXPECT_EQ(app::settings_reset("cheats", "story_hero"), 0);
    EXPECT_EQ(app::settings_reset("display", "aspect"), 1);
    EXPECT_EQ(app::settings_reset("ui", "overlay_key"), 1);
    EXPECT_EQ(app::settings_reset("ui", "nothing"), -1);
    std::string saved = save();
    EXPECT_THAT(saved, HasSubstr("\nstory_hero = -1\n"));
    EXPECT_THAT(saved, HasSubstr("\naspect = widescreen (auto)\n"));
    EXPECT_THAT(saved, HasSubstr("\noverlay_key = F1\n"));
}

TEST_F(StoreTest, GettersFindCaseInsensitivelyAndFallBack) {
    EXPECT_EQ(app::settings_get_int("DISPLAY", "Window_Width", -1), 1920);
    EXPECT_EQ(app::settings_get_int("display", "nothing", -9), -9);
    EXPECT_EQ(app::settings_find(nullptr, "fullscreen"), nullptr);
    EXPECT_EQ(app::settings_find("display", nullptr), nullptr);
    // settings_entry_at accepts 0 to count - 1. Entry 0 is the first in table order,
    // textures.enabled, which is why a saved file begins with [textures].
    EXPECT_EQ(app::settings_entry_at(count), nullptr);
    EXPECT_EQ(app::settings_entry_at(-1), nullptr);
    EXPECT_STREQ(app::settings_entry_at(0)->key, "enabled");
    EXPECT_EQ(app::settings_count(), 115);

    char buffer[8];
    const char* fallback = "fb";
    // An 8-byte buffer holds 7 characters and the terminator, so the default list is cut to
    // "guide, ".
    EXPECT_STREQ(app::settings_get_text("ui", "overlay_pad", buffer, sizeof buffer, fallback), "guide, ");
    // With a null buffer or a size of 0, the fallback pointer itself is returned, as the pointer
    // comparison checks.
    EXPECT_EQ(app::settings_get_text("ui", "overlay_pad", nullptr, 8, fallback), fallback);
    EXPECT_EQ(app::settings_get_text("ui", "overlay_pad", buffer, 0, fallback), fallback);
    // ui.scale is not a text entry, so get_text gives the fallback.
    EXPECT_EQ(app::settings_get_text("ui", "scale", buffer, sizeof buffer, fallback), fallback);
    EXPECT_EQ(app::settings_get_text("ui", "nothing", buffer, sizeof buffer, fallback), fallback);
}

TEST_F(StoreTest, FormatsValuesInTheirTypes) {
    char buffer[64];
    const app::SettingEntry* aspect = app::settings_find("display", "aspect");
    EXPECT_STREQ(app::settings_format_value(aspect, 3, buffer, sizeof buffer), "16:9");
    // Indices outside the choice list format as an empty string.
    EXPECT_STREQ(app::settings_format_value(aspect, 7, buffer, sizeof buffer), "");
    EXPECT_STREQ(app::settings_format_value(aspect, -1, buffer, sizeof buffer), "");
    EXPECT_STREQ(app::settings_format_value(app::settings_find("display", "vsync"), 0, buffer, sizeof buffer), "false");
    EXPECT_STREQ(app::settings_format_value(app::settings_find("cheats", "story_hero"), -1, buffer, sizeof buffer),
                 "-1");
    // A text entry ignores the value passed and formats its current text.
    EXPECT_STREQ(app::settings_format_value(app::settings_find("ui", "overlay_key"), 99, buffer, sizeof buffer), "F1");
    EXPECT_STREQ(app::settings_format_value(aspect, 3, nullptr, 0), "");
}

//-------------------------------------------------------------------------------------------------
// Saving
//-------------------------------------------------------------------------------------------------

TEST_F(StoreTest, SaveFailuresLeaveTheOldFileAndNoSibling) {
    // The old file must survive every failed save below.
    testing_support::write_file(path(), "old\n");
    // A null path, an empty path and a path in a missing folder are all refused with -1.
    EXPECT_EQ(app::settings_save(nullptr), -1);
    EXPECT_EQ(app::settings_save(""), -1);
    EXPECT_EQ(app::settings_save((dir / "missing" / "settings.ini").c_str()), -1);
    // A folder in the way of the rename: the temporary file is removed again.
    fs::create_directories(dir / "busy.ini" / "inside");
    EXPECT_EQ(app::settings_save((dir / "busy.ini").c_str()), -1);
    // The temporary file is named path + ".tmp" and is removed when the rename fails.
    EXPECT_FALSE(fs::exists(dir / "busy.ini.tmp"));
    EXPECT_EQ(testing_support::read_file(path()), "old\n");
}

// A path of exactly `length` characters under `root`, its folders created.
std::string path_of_length(const fs::path& root, size_t length) {
    fs::path p = root;
    while (length - p.string().size() > 201) p /= std::string(200, 'd');
    fs::create_directories(p);
    // The last name takes the rest minus one for its separator: 1019 - 824 - 1 = 194 characters,
    // for 1019 in all.
    return (p / std::string(length - p.string().size() - 1, 'f')).string();
}

TEST_F(StoreTest, TemporaryNameMustFitIn1023Characters) {
    std::string fits = path_of_length(dir.path(), 1019);
    std::string too_long = path_of_length(dir.path(), 1020);
    ASSERT_EQ(fits.size(), 1019u);
    ASSERT_EQ(too_long.size(), 1020u);
    // 1019 characters plus ".tmp" make 1023, which fits.
    EXPECT_EQ(app::settings_save(fits.c_str()), 0);
    // 1020 characters plus ".tmp" make 1024, so the save is refused before anything is created.
    EXPECT_EQ(app::settings_save(too_long.c_str()), -1);
    EXPECT_FALSE(fs::exists(too_long));
}

TEST_F(StoreTest, SavedValuesComeFromTheStoredSide) {
    ScopedEnv scale("RECOMP_RENDER_SCALE", "4");
    // The catalogue is installed again so the render scale override of 4 takes effect.
    app::settings_install(table.get(), count);
    ASSERT_EQ(app::settings_set_int("display", "brightness", 150), 1);
    std::string saved = save();
    // The saved file has the stored render scale of 2, not the override of 4, along with the set
    // brightness of 150.
    EXPECT_THAT(saved, HasSubstr("\nrender_scale = 2\n"));
    EXPECT_THAT(saved, HasSubstr("\nbrightness = 150\n"));
    EXPECT_FALSE(fs::exists(path() + ".tmp"));
    EXPECT_EQ(saved.rfind("[textures]\n", 0), 0u);
    // Exactly 115 value lines, one per catalogue entry.
    EXPECT_EQ(value_lines(saved).size(), 115u);
}

}  // namespace

namespace {

// Lookups on a table larger than the catalogue, with names given twice: the first entry in
// table order wins, whatever its place.
TEST(StoreLookup, FirstMatchInTableOrderInAnyTableSize) {
    // 700 entries go past the catalogue's size. Names repeat from entry 450 on, and because 450 is
    // even, entry i and entry i % 450 share a section.
    constexpr int kEntries = 700;
    // Static storage keeps the table and the key strings alive while installed, since lookups
    // return pointers into this table.
    static app::SettingEntry table[kEntries];
    static std::string keys[kEntries];
    for (int i = 0; i < kEntries; ++i) {
        keys[i] = "key" + std::to_string(i % 450);  // entries 450 and up repeat earlier names
        table[i].section = i % 2 ? "odd" : "even";
        table[i].key = keys[i].c_str();
        table[i].type = app::SettingType::Int;
        table[i].default_value = i;
        table[i].maximum = kEntries;
    }
    app::settings_install(table, kEntries);
    for (int i = 0; i < kEntries; ++i)
        EXPECT_EQ(app::settings_find(i % 2 ? "ODD" : "Even", keys[i].c_str()), &table[i % 450]) << i;
    // key450 never exists, because names only run to key449.
    EXPECT_EQ(app::settings_find("odd", "key450"), nullptr);
    // key1 exists only in the odd section, so the even section has no such key.
    EXPECT_EQ(app::settings_find("even", "key1"), nullptr);
    app::settings_install(nullptr, 0);
    // After uninstalling, no lookup finds anything.
    EXPECT_EQ(app::settings_find("even", "key0"), nullptr);
}

}  // namespace
