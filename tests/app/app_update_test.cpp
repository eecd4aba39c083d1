#include "app/app_update.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>

#include "app/entry.h"
#include "app/self_install.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::ScopedEnv;
using testing_support::ScopedRestore;
using testing_support::TempDir;
using testing_support::write_file;

//--------------------------------------------------------------------------------------------------
// [SECTION] The result file and the cache rule
//--------------------------------------------------------------------------------------------------

TEST(UpdateResult, KeyValueLinesUntrimmedLastWins) {
    auto result = app::parse_update_result("current=1.2.4\nversion= 1.3.0\r\nnoise\nurl=a=b\ncurrent=1.2.5\n=x\n");
    EXPECT_EQ(result["current"], "1.2.5");
    EXPECT_EQ(result["version"], " 1.3.0\r");
    EXPECT_EQ(result["url"], "a=b");
    EXPECT_EQ(result[""], "x");
    EXPECT_EQ(result.count("noise"), 0u);

    EXPECT_EQ(app::parse_update_result("current=1.2.4 version=1.3.0")["current"], "1.2.4 version=1.3.0");
    std::string many;
    for (int i = 1; i <= 10000; ++i) many += "checked=" + std::to_string(i) + "\n";
    EXPECT_EQ(app::checked_time_of(app::parse_update_result(many)), 10000);
}

TEST(UpdateResult, CheckedTime) {
    struct Case {
        const char* value;
        int64_t time;
    } cases[] = {{"1700000000", 1700000000}, {"-5", 0}, {"12x", 0}, {"", 0}, {"99999999999999999999999", 0}};
    for (const auto& c : cases) EXPECT_EQ(app::checked_time_of({{"checked", c.value}}), c.time) << c.value;
    EXPECT_EQ(app::checked_time_of({}), 0);
}

TEST(UpdateResult, CacheRule) {
    const int64_t now = 1'800'000'000;
    const int64_t hour = 3600;
    struct Case {
        const char* what;
        std::string current;
        int64_t checked;
        bool forced, usable;
    } cases[] = {
        {"11 hours old", "1.2.4", now - 11 * hour, false, true},
        {"13 hours old", "1.2.4", now - 13 * hour, false, false},
        {"exactly 12 hours", "1.2.4", now - 12 * hour, false, false},
        {"other setup files", "1.2.3", now - hour, false, false},
        {"forced", "1.2.4", now - hour, true, false},
        {"in the future", "1.2.4", now + hour, false, false},
        {"never checked", "1.2.4", 0, false, false},
    };
    for (const auto& c : cases) {
        std::map<std::string, std::string> result{{"current", c.current}};
        if (c.checked) result["checked"] = std::to_string(c.checked);
        EXPECT_EQ(app::cached_result_usable(result, "1.2.4", now, c.forced), c.usable) << c.what;
    }
}

TEST(UpdateResult, OfferOnlyForANewerThreePartVersion) {
    struct Case {
        const char* version;
        bool offered;
    } cases[] = {{"v1.3.0", true},
                 {"1.2.5", true},
                 {"1.2.4", false},
                 {"1.2.3", false},
                 {"1.3", false},
                 {"1.3.0-rc1", false},
                 {"v9999999999999999999.0.0", false},
                 {"", false}};
    for (const auto& c : cases) {
        app::ReleaseOffer offer = app::offer_of({{"version", c.version}, {"tag", "t"}, {"url", "u"}}, "1.2.4");
        EXPECT_EQ(offer.version, c.offered ? std::string(c.version).substr(c.version[0] == 'v') : "") << c.version;
        EXPECT_EQ(offer.tag.empty(), !c.offered) << c.version;
    }
    EXPECT_EQ(app::offer_of({{"version", "1.3.0"}}, "1.2.4").url, "");
}

TEST(UpdateResult, CheckFailureStatus) {
    EXPECT_EQ(app::check_failure_status(1, {{"current", "1.2.4"}}, "1.2.4"),
              "Could not check for updates. You can still play.");
    EXPECT_EQ(app::check_failure_status(0, {{"current", "1.2.3"}}, "1.2.4"),
              "Could not read the update result. Try checking again.");
    EXPECT_EQ(app::check_failure_status(0, {}, "1.2.4"), "Could not read the update result. Try checking again.");
    EXPECT_EQ(app::check_failure_status(0, {{"current", "1.2.4"}}, "1.2.4"), "");
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The download's rules
//--------------------------------------------------------------------------------------------------

TEST(AppDownloadRules, RestartGetsOneUpdatedAtTheEnd) {
    EXPECT_EQ(app::updated_restart_command("/a/T.AppImage", {"--launcher", "--updated"}),
              (std::vector<std::string>{"/a/T.AppImage", "--launcher", "--updated"}));
    EXPECT_EQ(app::updated_restart_command("/a/T.AppImage", {"--updated", "--data", "/d", "--updated"}),
              (std::vector<std::string>{"/a/T.AppImage", "--data", "/d", "--updated"}));
    EXPECT_EQ(app::updated_restart_command("/a/T.AppImage", {}),
              (std::vector<std::string>{"/a/T.AppImage", "--updated"}));
}

TEST(AppDownloadRules, StatusStagingAndStoppedTexts) {
    EXPECT_EQ(app::first_status_line("Downloading 40%\r\nold\n"), "Downloading 40%");
    EXPECT_EQ(app::first_status_line("no line end"), "no line end");
    EXPECT_EQ(app::staging_dir_for("/home/u/Apps/TarvoRecompiled.AppImage"),
              "/home/u/Apps/.TarvoRecompiled.AppImage.update");
    EXPECT_EQ(app::download_stopped_text(6, "Cancelled"), "The update was cancelled. Nothing was changed.");
    EXPECT_EQ(app::download_stopped_text(1, "Checksum mismatch"), "Checksum mismatch");
    EXPECT_EQ(app::download_stopped_text(4, ""), "The update stopped.");
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The check through its files
//--------------------------------------------------------------------------------------------------

namespace {

struct CheckFixture : ::testing::Test {
    TempDir dir;
    ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").string()};
    ScopedEnv logs{"TARVO_LOG_DIR", (dir / "logs").string()};
    ScopedRestore<app::EntryState> saved_entry{app::entry_state()};
    ScopedRestore<app::UpdateCheck> saved_check{app::update_check()};

    CheckFixture() {
        app::entry_state().setup_payload_dir = dir / "payload-without-interpreter";
        app::entry_state().setup_files_version = "1.2.4";
    }
    void write_cache(const std::string& current, int64_t age) {
        write_file(dir / "cache/TarvoRecompiled/app-update.txt",
                   "current=" + current + "\nversion=v1.3.0\ntag=v1.3.0\nurl=file:///r\nchecked=" +
                       std::to_string(int64_t(std::time(nullptr)) - age) + "\n");
    }
};

}  // namespace

TEST_F(CheckFixture, ElevenHourCacheIsShownWithoutAnEngine) {
    write_cache("1.2.4", 11 * 3600);
    app::check_for_updates(false);
    const app::UpdateCheck& check = app::update_check();
    EXPECT_EQ(check.state, 2);
    EXPECT_EQ(check.pid, 0);
    EXPECT_EQ(check.status, "Showing last successful check");
    EXPECT_EQ(check.latest.version, "1.3.0");
    EXPECT_NEAR(double(check.last_checked), double(std::time(nullptr) - 11 * 3600), 5.0);
}

TEST_F(CheckFixture, ChangedSetupFilesOrAForcedCheckStartTheEngine) {
    // This payload has no interpreter, so "starting the engine" fails visibly.
    for (bool forced : {false, true}) {
        write_cache(forced ? "1.2.4" : "1.2.3", 3600);
        app::check_for_updates(forced);
        EXPECT_EQ(app::update_check().status, "Could not check for updates. You can still play.") << forced;
    }
    app::entry_state().setup_payload_dir.clear();
    app::check_for_updates(true);
    EXPECT_EQ(app::update_check().status, "This development copy has no update payload. Open the release page.");
}

TEST(AppDownloadState, PagesWithoutAnInstalledApp) {
    app::AppUpdate saved = app::app_update();
    app::open_update_offer();
    EXPECT_EQ(app::app_update().page, app::kUpdateOffer);
    app::start_app_download(fs::path());
    EXPECT_EQ(app::app_update().page, app::kUpdateNotInstalled);
    app::close_update_page();
    EXPECT_EQ(app::app_update().page, app::kUpdateNone);
    app::app_update() = saved;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Through the stand-in engine and its local release feed
//--------------------------------------------------------------------------------------------------

namespace {

std::string sha256_of(const fs::path& path) {
    auto result = testing_support::run_program({"/usr/bin/sha256sum", path.string()}, {});
    return result.out.substr(0, 64);
}

struct FeedFixture : CheckFixture {
    ScopedEnv releases{"TARVO_STAND_IN_RELEASES", (dir / "releases").string()};
    ScopedEnv pace{"TARVO_STAND_IN_DOWNLOAD_MS", std::nullopt};
    app::AppUpdate saved_update = app::app_update();
    fs::path app_path = dir / "Apps/TarvoRecompiled.AppImage";

    FeedFixture() {
        app::entry_state().setup_payload_dir = testing_support::payload_dir();
        app::entry_state().kept_arguments = {"--launcher", "--updated"};
        write_file(app_path, "the running app v1.2.4");
        write_feed(std::string(600 * 1024, 'n'), "");
    }
    ~FeedFixture() override { app::app_update() = saved_update; }

    void write_feed(const std::string& bytes, std::string sha) {
        write_file(dir / "releases/TarvoRecompiled-1.3.0.AppImage", bytes);
        if (sha.empty()) sha = sha256_of(dir / "releases/TarvoRecompiled-1.3.0.AppImage");
        write_file(dir / "releases/feed.txt",
                   "version=1.3.0\ntag=v1.3.0\nurl=file:///releases/v1.3.0\n"
                   "file=TarvoRecompiled-1.3.0.AppImage\nsha256=" +
                       sha + "\n");
    }
    void finish_check() {
        for (int i = 0; i < 3000 && app::update_check().state == 1; ++i) {
            app::poll_update_check();
            usleep(10000);
        }
    }
    void download() {
        app::update_check().latest = {"1.3.0", "v1.3.0", "file:///releases/v1.3.0"};
        app::start_app_download(app_path);
    }
    void finish_download() {
        for (int i = 0; i < 3000 && app::app_update().pid != 0; ++i) {
            app::poll_app_download();
            usleep(10000);
        }
    }
};

}  // namespace

TEST_F(FeedFixture, CheckFindsTheNewerReleaseAndCachesIt) {
    app::check_for_updates(true);
    ASSERT_EQ(app::update_check().state, 1);
    finish_check();
    EXPECT_EQ(app::update_check().status, "Update available");
    EXPECT_EQ(app::update_check().latest.tag, "v1.3.0");
    auto cached = app::parse_update_result(testing_support::read_file(dir / "cache/TarvoRecompiled/app-update.txt"));
    EXPECT_EQ(cached["current"], "1.2.4");
    EXPECT_NEAR(double(app::checked_time_of(cached)), double(std::time(nullptr)), 60.0);
    EXPECT_FALSE(fs::exists(dir / "cache/TarvoRecompiled/app-update.txt.new"));

    // The engine answers for the payload's version, which is not this app's any more.
    app::entry_state().setup_files_version = "1.2.3";
    app::check_for_updates(true);
    finish_check();
    EXPECT_EQ(app::update_check().status, "Could not read the update result. Try checking again.");
}

TEST_F(FeedFixture, VerifiedDownloadReplacesTheAppAndRestartsWithUpdated) {
    ScopedEnv base("TARVO_APP_USER_BASE", dir.path().string());
    download();
    ASSERT_EQ(app::app_update().page, app::kUpdateDownloading) << app::app_update().stopped_text;
    finish_download();
    EXPECT_TRUE(app::app_update().restarting) << app::app_update().stopped_text;
    EXPECT_EQ(testing_support::read_file(app_path), std::string(600 * 1024, 'n'));
    EXPECT_FALSE(fs::exists(app::staging_dir_for(app_path)));
    EXPECT_FALSE(fs::exists(app::app_update().work_dir));
    EXPECT_EQ(app::entry_state().restart_command,
              (std::vector<std::string>{app_path.string(), "--launcher", "--updated"}));
    auto record = app::read_app_record();
    EXPECT_EQ(record["app"], app_path.string());
    EXPECT_EQ(record["version"], "1.3.0");
}

TEST_F(FeedFixture, FailedDownloadsLeaveTheAppAndNoStagingFolder) {
    struct Case {
        const char* what;
        std::function<void()> during;
        std::string stopped;
    } cases[] = {
        {"checksum mismatch", [] {}, "The downloaded app does not match the release's checksum. Nothing was changed."},
        {"cancelled", [] { app::cancel_app_update(); }, "The update was cancelled. Nothing was changed."},
        {"killed", [] { ::kill(app::app_update().pid, SIGKILL); }, ""},
    };
    ScopedEnv slow("TARVO_STAND_IN_DOWNLOAD_MS", "150");
    for (const auto& c : cases) {
        write_feed(std::string(600 * 1024, 'n'),
                   std::string(c.what) == "checksum mismatch" ? std::string(64, '0') : "");
        download();
        ASSERT_EQ(app::app_update().page, app::kUpdateDownloading) << c.what;
        c.during();
        finish_download();
        EXPECT_EQ(app::app_update().page, app::kUpdateStopped) << c.what;
        if (!c.stopped.empty())
            EXPECT_EQ(app::app_update().stopped_text, c.stopped) << c.what;
        else
            EXPECT_FALSE(app::app_update().stopped_text.empty()) << c.what;
        EXPECT_FALSE(app::app_update().restarting) << c.what;
        EXPECT_EQ(testing_support::read_file(app_path), "the running app v1.2.4") << c.what;
        EXPECT_FALSE(fs::exists(app::staging_dir_for(app_path))) << c.what;
    }
}
