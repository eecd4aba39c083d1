// A fresh catalogue installed in the store for each test, the store's messages captured, and a
// private folder for settings.ini.
#pragma once

#include "settings/catalogue.h"
#include "settings/store.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace settings_test {

inline std::vector<std::string>& store_messages() {
    static std::vector<std::string> messages;
    return messages;
}

inline void capture_store_message(const char* message) { store_messages().push_back(message); }

inline std::string fresh_settings_fixture() {
    return testing_support::read_file(testing_support::source_dir() / "tests/settings/fresh_settings.ini");
}

class StoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        store_messages().clear();
        app::settings_set_log_sink(capture_store_message);
        count = app::build_settings_catalogue(table.get());
        app::settings_install(table.get(), count);
    }
    void TearDown() override {
        app::settings_install(nullptr, 0);
        app::settings_set_log_sink(nullptr);
    }

    std::string path() const { return (dir / "settings.ini").string(); }

    // Writes `text` as settings.ini and loads it.
    int load(const std::string& text) {
        testing_support::write_file(path(), text);
        return app::settings_load(path().c_str());
    }

    // Saves to settings.ini and returns what was written ("<failed>" when the save failed).
    std::string save() {
        if (app::settings_save(path().c_str()) != 0) return "<failed>";
        return testing_support::read_file(path());
    }

    std::string stored(const char* section, const char* key) {
        const app::SettingEntry* e = app::settings_find(section, key);
        if (!e) return "<missing>";
        char buffer[app::kSettingTextSize];
        return app::settings_format_value(e, e->stored_value.load(), buffer, sizeof buffer);
    }

    std::unique_ptr<app::SettingEntry[]> table{new app::SettingEntry[app::kSettingsCatalogueSize]};
    int count = 0;
    testing_support::TempDir dir;
};

}  // namespace settings_test
