// Readers, setters and savers on the store at once (run under ThreadSanitizer as well).
#include "settings/store.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "settings_fixture.h"

namespace {

using settings_test::StoreTest;

const std::string kLongPacks(1000, 'a');
const std::string kShortPacks = "b";

// True when `text` is one of the values the setters write, whole.
bool is_written_packs(const std::string& text) {
    return text == "faithful-hd" || text == kLongPacks || text == kShortPacks;
}

// Reads every entry once and checks each value against its declaration.
bool read_all_entries() {
    bool ok = true;
    char buffer[app::kSettingTextSize];
    for (int i = 0; i < app::settings_count(); ++i) {
        const app::SettingEntry* e = app::settings_entry_at(i);
        int32_t v = app::settings_get_int(e->section, e->key, -999);
        switch (e->type) {
        case app::SettingType::Bool: ok &= v == 0 || v == 1; break;
        case app::SettingType::Int: ok &= v >= e->minimum && v <= e->maximum; break;
        case app::SettingType::Choice: ok &= v >= 0 && e->choices[v] != nullptr; break;
        case app::SettingType::Text:
            app::settings_get_text(e->section, e->key, buffer, sizeof buffer, "");
            if (!std::strcmp(e->key, "packs")) ok &= is_written_packs(buffer);
            break;
        }
    }
    return ok;
}

// The packs line of a saved file must be one whole value, and every key must be there.
bool saved_file_is_whole(const std::string& file) {
    size_t at = file.find("\npacks = ");
    if (at == std::string::npos || file.find("\nstory_hero = -1\n") == std::string::npos) return false;
    size_t end = file.find('\n', at + 1);
    return is_written_packs(file.substr(at + 9, end - at - 9));
}

TEST_F(StoreTest, ReadersSettersAndSaversRunTogether) {
    std::atomic<bool> stop{false};
    std::atomic<int> bad_reads{0}, bad_files{0}, failed_saves{0};
    std::vector<std::thread> threads;
    for (int r = 0; r < 2; ++r)
        threads.emplace_back([&] {
            while (!stop.load()) bad_reads += read_all_entries() ? 0 : 1;
        });
    threads.emplace_back([&] {
        for (int i = 0; !stop.load(); ++i) {
            app::settings_set_int("display", "brightness", 50 + i % 150);
            app::settings_set_int("display", "aspect", i % 7);
            app::settings_set_int("display", "vsync", i & 1);
        }
    });
    threads.emplace_back([&] {
        for (int i = 0; !stop.load(); ++i) {
            app::settings_set_text("textures", "packs", (i & 1 ? kLongPacks : kShortPacks).c_str());
            if (i % 16 == 0) app::settings_reset("textures", "packs");
        }
    });
    std::vector<std::thread> savers;
    for (int s = 0; s < 2; ++s)
        savers.emplace_back([&] {
            for (int i = 0; i < 40; ++i) {
                failed_saves += app::settings_save(path().c_str()) == 0 ? 0 : 1;
                bad_files += saved_file_is_whole(testing_support::read_file(path())) ? 0 : 1;
            }
        });
    for (std::thread& t : savers) t.join();
    stop = true;
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(failed_saves.load(), 0);
    EXPECT_EQ(bad_files.load(), 0);
    EXPECT_EQ(bad_reads.load(), 0);
    // What the last save wrote is what the store holds.
    ASSERT_EQ(app::settings_save(path().c_str()), 0);
    const int32_t brightness = app::settings_get_int("display", "brightness", 0);
    ASSERT_EQ(app::settings_load(path().c_str()), count);
    EXPECT_EQ(app::settings_get_int("display", "brightness", 0), brightness);
}

}  // namespace
