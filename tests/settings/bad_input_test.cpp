// settings.ini files that are damaged or hostile: they load without crashing, keep what the
// store keeps, and the next save writes a file that reads back whole.
#include "settings/store.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <fstream>
#include <random>
#include <string>

#include "settings_fixture.h"

namespace {

using settings_test::fresh_settings_fixture;
using settings_test::StoreTest;
using ::testing::HasSubstr;

class BadInput : public StoreTest {
protected:
    // The next save must read back with every key valid and settle: saving what was read
    // again writes the same bytes.
    void expect_next_save_is_valid() {
        std::string first = save();
        ASSERT_NE(first, "<failed>");
        EXPECT_EQ(first.find('\0'), std::string::npos);
        ASSERT_EQ(app::settings_load(path().c_str()), count);
        std::string second = save();
        ASSERT_EQ(app::settings_load(path().c_str()), count);
        EXPECT_EQ(save(), second);
    }

    // Applies `edit` to every line of the fresh file.
    template <typename Edit>
    std::string fresh_with(Edit edit) {
        std::string fresh = fresh_settings_fixture(), out;
        for (size_t at = 0; at < fresh.size();) {
            size_t end = fresh.find('\n', at);
            out += edit(fresh.substr(at, end - at));
            at = end + 1;
        }
        return out;
    }
};

TEST_F(BadInput, RandomBytes) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 random(seed);
        std::string bytes(65536, '\0');
        for (char& c : bytes) c = char(random() & 0xff);
        // Some of them shaped like settings lines, so that sections and keys occur too.
        for (int i = 0; i < 200; ++i) {
            size_t at = random() % bytes.size();
            const char* pieces[] = {"\n[display]\n", "\nbrightness = 7", "\n[", "=", "\n", "\xEF\xBB\xBF"};
            bytes.insert(at, pieces[random() % 6]);
        }
        EXPECT_GE(load(bytes), 0);
        expect_next_save_is_valid();
    }
}

TEST_F(BadInput, NulBytesEndTheTextOfALine) {
    using namespace std::string_literals;
    EXPECT_EQ(
        load("[display]\nwindow_width = 1280\0 junk\nfull\0screen = true\n\0\0\0\n[text\0ures]\nenabled = true\n"s), 1);
    EXPECT_EQ(app::settings_get_int("display", "window_width", 0), 1280);
    EXPECT_EQ(app::settings_get_int("display", "fullscreen", -1), 0);
    EXPECT_EQ(app::settings_get_int("textures", "enabled", -1), 0);  // "[text" is no header
    EXPECT_THAT(save(), HasSubstr("scratches = true\nenabled = true\n\n[input]\n"));
    expect_next_save_is_valid();
}

// A long line within the file's limit is read; a file over the limit is not read at all (a 100 MB
// line once took several times its size in memory) and counts as a file that cannot be read.
TEST_F(BadInput, LongLinesWithinTheLimitAndFilesOverIt) {
    for (const size_t megabytes : {3, 100}) {
        {
            std::ofstream out(path(), std::ios::binary);
            out << "[display]\n";
            const std::string chunk(1 << 20, 'x');
            for (size_t i = 0; i < megabytes; ++i) out << chunk;
            out << "\nfullscreen = true\n";
        }
        int read_error = 0;
        const bool fits = megabytes << 20 < app::kSettingsFileLimit;
        EXPECT_EQ(app::settings_load(path().c_str(), &read_error), fits ? 1 : -1) << megabytes;
        EXPECT_EQ(read_error, fits ? 0 : EFBIG) << megabytes;
        EXPECT_EQ(app::settings_get_int("display", "fullscreen", -1), fits ? 1 : 0) << megabytes;
    }
    expect_next_save_is_valid();
}

TEST_F(BadInput, TenThousandUnknownLinesKeepTheFirst256) {
    std::string file = "[display]\n";
    for (int i = 0; i < 10000; ++i) file += "unknown_" + std::to_string(i) + " = " + std::to_string(i) + "\n";
    EXPECT_EQ(load(file + "[input]\nrumble = 5\n"), 1);
    EXPECT_TRUE(settings_test::store_messages().empty());
    std::string saved = save();
    EXPECT_THAT(saved, HasSubstr("scratches = true\nunknown_0 = 0\nunknown_1 = 1\n"));
    EXPECT_THAT(saved, HasSubstr("\nunknown_255 = 255\n\n[input]\n"));
    EXPECT_THAT(saved, ::testing::Not(HasSubstr("unknown_256")));
    EXPECT_THAT(saved, HasSubstr("\nrumble = 5\n"));
    expect_next_save_is_valid();
}

TEST_F(BadInput, ByteOrderMarkOnEveryLine) {
    std::string file = fresh_with([](const std::string& line) { return "\xEF\xBB\xBF  " + line + "\n"; });
    EXPECT_EQ(load(file), count);
    EXPECT_EQ(save(), fresh_settings_fixture());
}

TEST_F(BadInput, CrlfLineEndings) {
    std::string file = fresh_with([](const std::string& line) { return line + "\r\n"; });
    file.replace(file.find("packs = faithful-hd"), 19, "packs = mine");
    EXPECT_EQ(load(file), count);
    char buffer[64];
    EXPECT_STREQ(app::settings_get_text("textures", "packs", buffer, sizeof buffer, "?"), "mine");
    EXPECT_EQ(save().find('\r'), std::string::npos);
}

TEST_F(BadInput, LongSectionHeaderIsCut) {
    EXPECT_EQ(load("[" + std::string(500, 's') + "]\nkey = 1\nfullscreen = true\n"), 0);
    EXPECT_THAT(save(),
                ::testing::EndsWith("story_hero = -1\n\n[" + std::string(63, 's') + "]\nkey = 1\nfullscreen = true\n"));
    expect_next_save_is_valid();
}

}  // namespace
