/*
 * Tests the update check and the app download: first the key=value result parser, the checked-time
 * and cache rules, which versions are offered and the failure texts; then the check through its
 * cache file with a payload that cannot start an engine; then the check and download through the
 * setup engine against a local release server. Fixtures point the cache and log folders into a
 * temporary folder through environment variables and restore the process-wide entry, check and
 * update state when they end. Waiting loops poll every 10 ms for at most 3000 rounds (30 s) until
 * the check leaves state 1 or the download's pid becomes 0.
 */
#include "app/app_update.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <functional>
#include <regex>

#include "app/entry.h"
#include "app/self_install.h"
#include "settings/launcher_settings.h"
#include "settings/store.h"
#include "support/release_server.h"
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
    // The input covers a value kept untrimmed (leading space and "\r"), a line without "=" that is
    // skipped, a split only at the first "=" (url=a=b), a later key that wins (current 1.2.5) and
    // an empty key.
    auto result = app::parse_update_result("current=1.2.4\nversion= 1.3.0\r\nnoise\nurl=a=b\ncurrent=1.2.5\n=x\n");
    EXPECT_EQ(result["current"], "1.2.5");
    EXPECT_EQ(result["version"], " 1.3.0\r");
    EXPECT_EQ(result["url"], "a=b");
    EXPECT_EQ(result[""], "x");
    EXPECT_EQ(result.count("noise"), 0u);

    // Only line ends separate entries, so a space leaves the rest in the value.
    EXPECT_EQ(app::parse_update_result("current=1.2.4 version=1.3.0")["current"], "1.2.4 version=1.3.0");
    std::string many;
    // 10000 repeats of "checked": the last one, 10000, wins.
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
    // A fixed now keeps the ages exact. 11 hours is usable but exactly 12 hours is not, so the
    // window is strictly under 12 hours; another current version, a forced check, a future time or
    // no time make the cache unusable.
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
        // checked 0 stands for "never checked", so the key is left out.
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
    // The expected version drops a leading "v" (substr(1) when the first char is 'v'), so "v1.3.0"
    // expects "1.3.0"; two-part, suffixed, overflowing, equal and older versions expect an empty
    // version and an empty tag.
    for (const auto& c : cases) {
        app::ReleaseOffer offer = app::offer_of({{"version", c.version}, {"tag", "t"}, {"url", "u"}}, "1.2.4");
        EXPECT_EQ(offer.version, c.offered ? std::string(c.version).substr(c.version[0] == 'v') : "") << c.version;
        EXPECT_EQ(offer.tag.empty(), !c.offered) << c.version;
    }
    // An offer without a url key gets an empty url.
    EXPECT_EQ(app::offer_of({{"version", "1.3.0"}}, "1.2.4").url, "");
}

TEST(UpdateResult, CheckFailureStatus) {
    // A nonzero exit gives the could-not-check text; exit 0 with another current version or no
    // current gives the could-not-read text; exit 0 for this version gives no status.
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
    // Every "--updated" is removed and exactly one is appended at the end; the other arguments
    // keep their order, and no arguments still get one.
    EXPECT_EQ(app::updated_restart_command("/a/T.AppImage", {"--launcher", "--updated"}),
              (std::vector<std::string>{"/a/T.AppImage", "--launcher", "--updated"}));
    EXPECT_EQ(app::updated_restart_command("/a/T.AppImage", {"--updated", "--data", "/d", "--updated"}),
              (std::vector<std::string>{"/a/T.AppImage", "--data", "/d", "--updated"}));
    EXPECT_EQ(app::updated_restart_command("/a/T.AppImage", {}),
              (std::vector<std::string>{"/a/T.AppImage", "--updated"}));
}

TEST(AppDownloadRules, StatusStagingAndStoppedTexts) {
    // The status ends at the first "\r" or "\n"; text without a line end is kept whole.
    EXPECT_EQ(app::first_status_line("Downloading 40%\r\nold\n"), "Downloading 40%");
    EXPECT_EQ(app::first_status_line("no line end"), "no line end");
    // The staging folder is a hidden sibling named "." + file name + ".update".
    EXPECT_EQ(app::staging_dir_for("/home/u/Apps/TarvoRecompiled.AppImage"),
              "/home/u/Apps/.TarvoRecompiled.AppImage.update");
    // Exit 6 maps to the cancel text whatever the message says; another exit passes the message
    // through, and an empty message gives the generic text.
    EXPECT_EQ(app::download_stopped_text(6, "Cancelled"), "The update was cancelled. Nothing was changed.");
    EXPECT_EQ(app::download_stopped_text(1, "Checksum mismatch"), "Checksum mismatch");
    EXPECT_EQ(app::download_stopped_text(4, ""), "The update stopped.");
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The check through its files
//--------------------------------------------------------------------------------------------------

namespace {

// The payload folder has no interpreter, so any try to start the engine fails visibly instead of
// reaching the network.
struct CheckFixture : ::testing::Test {
    TempDir dir;
    ScopedEnv cache{"XDG_CACHE_HOME", (dir / "cache").string()};
    ScopedEnv logs{"TARVO_LOG_DIR", (dir / "logs").string()};
    ScopedRestore<app::EntryState> saved_entry{app::entry_state()};
    ScopedRestore<app::UpdateCheck> saved_check{app::update_check()};

    CheckFixture() {
        app::entry_state().setup_payload_dir = dir / "payload-without-interpreter";
        // The version cached results are compared with.
        app::entry_state().setup_files_version = "1.2.4";
    }
    // Writes a cache entry whose checked time is now minus `age` seconds and whose offer is
    // v1.3.0.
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
    // State 2 with pid 0: the result came from the cache and no engine was started.
    EXPECT_EQ(check.state, 2);
    EXPECT_EQ(check.pid, 0);
    EXPECT_EQ(check.status, "Showing last successful check");
    EXPECT_EQ(check.latest.version, "1.3.0");
    // 5 s of slack for time passing between writing the cache and reading it back.
    EXPECT_NEAR(double(check.last_checked), double(std::time(nullptr) - 11 * 3600), 5.0);
}

TEST_F(CheckFixture, AResultWithALineOverTheReadLimitIsStillCached) {
    // An engine whose result has a line longer than a start reads of the cache file.
    const fs::path payload = dir / "payload-long-result";
    // The payload's python3 is a shell script: it takes the path after --check-app-update and
    // writes a result whose url line is 1.2 million bytes long.
    write_file(payload / "python/bin/python3",
               "#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = --check-app-update ] && out=$2; shift; done\n"
               "{ printf 'current=1.2.4\\nversion=1.3.0\\ntag=v1.3.0\\nurl=file:///r/'; "
               "head -c 1200000 /dev/zero | tr '\\0' u; printf '\\n'; } > \"$out\"\n");
    fs::permissions(payload / "python/bin/python3", fs::perms(0755));
    app::entry_state().setup_payload_dir = payload;
    app::check_for_updates(true);
    for (int i = 0; i < 3000 && app::update_check().state == 1; ++i) {
        app::poll_update_check();
        usleep(10000);
    }
    ASSERT_EQ(app::update_check().status, "Update available");
    // The second, unforced check must use the cache despite the long line instead of starting the
    // engine again.
    app::check_for_updates(false);
    EXPECT_EQ(app::update_check().state, 2) << "the engine was started again";
    EXPECT_EQ(app::update_check().status, "Showing last successful check");
    EXPECT_EQ(app::update_check().latest.tag, "v1.3.0");
}

TEST_F(CheckFixture, ChangedSetupFilesOrAForcedCheckStartTheEngine) {
    // This payload has no interpreter, so "starting the engine" fails visibly.
    for (bool forced : {false, true}) {
        // A cache from other setup files (1.2.3) and a forced check both go to the engine, which
        // cannot start here.
        write_cache(forced ? "1.2.4" : "1.2.3", 3600);
        app::check_for_updates(forced);
        EXPECT_EQ(app::update_check().status, "Could not check for updates. You can still play.") << forced;
    }
    // With no payload folder at all, the development-copy text is shown instead.
    app::entry_state().setup_payload_dir.clear();
    app::check_for_updates(true);
    EXPECT_EQ(app::update_check().status, "This development copy has no update payload. Open the release page.");
}

// With "Check for updates" off, the check the update page starts by itself asks no engine, even
// when the cached answer is stale.
TEST_F(CheckFixture, SwitchedOffAutomaticCheckStartsNoEngine) {
    // The settings file switches automatic checks off; open_settings's stderr output is captured
    // and thrown away.
    write_file(dir / "settings.ini", "[launcher]\ncheck_updates = false\n");
    ::testing::internal::CaptureStderr();
    app::open_settings((dir / "settings.ini").string());
    ::testing::internal::GetCapturedStderr();
    ASSERT_EQ(app::settings_get_int("launcher", "check_updates", 1), 0);
    // This cache is from other setup files, so without the switch it would start the engine.
    write_cache("1.2.3", 3600);
    app::check_for_updates(false);
    EXPECT_EQ(app::update_check().status, "Automatic checks are off");
    EXPECT_EQ(app::update_check().pid, 0);
    // Resets the settings to an empty path so later tests do not read this test's file.
    app::open_settings("");
}

// No fixture here: app_update is saved and restored by hand, and an empty app path leads to the
// not-installed page.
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
// [SECTION] Through the engine and a local release service
//--------------------------------------------------------------------------------------------------

namespace {

// The release's AppImage: a script that passes the self-check (or ends it with
// RELEASE_SELF_CHECK_EXIT), padded to a download's size.
const std::string kRelease = "#!/bin/sh\n[ \"$1\" = --self-check ] && exit ${RELEASE_SELF_CHECK_EXIT:-0}\nexit 9\n#" +
                             std::string(600 * 1024, 'n') + "\n";

// The static TempDir lives for the whole process; the file is rewritten on each call.
fs::path release_file() {
    static TempDir files;
    write_file(files / "TarvoRecompiled-1.3.0.AppImage", kRelease);
    return files / "TarvoRecompiled-1.3.0.AppImage";
}

// One server for every test here: it makes a certificate authority when it starts.
testing_support::ReleaseServer& release_server() {
    // Built on the first call and shared by every release test.
    static testing_support::ReleaseServer server(release_file(), "v1.3.0");
    return server;
}

// Points the release API at the local server's "good" mode, trusts its certificate authority and
// sets a 1 s timeout, which the stall case reports as "1 s".
struct ReleaseFixture : CheckFixture {
    ScopedEnv api{"TARVO_RELEASES_API", release_server().api("good")};
    ScopedEnv trust{"SSL_CERT_FILE", release_server().ca_file().string()};
    ScopedEnv patience{"TARVO_RELEASES_TIMEOUT", "1"};
    app::AppUpdate saved_update = app::app_update();
    fs::path app_path = dir / "Apps/TarvoRecompiled.AppImage";

    ReleaseFixture() {
        app::entry_state().setup_payload_dir = testing_support::payload_dir();
        // The restart command is expected to be built from these arguments.
        app::entry_state().kept_arguments = {"--launcher", "--updated"};
        write_file(app_path, "the running app v1.2.4");
    }
    ~ReleaseFixture() override { app::app_update() = saved_update; }

    // Switches the server mode for the rest of the test; the api member restores the variable when
    // the fixture ends.
    static void serve(const std::string& mode) {
        ::setenv("TARVO_RELEASES_API", release_server().api(mode).c_str(), 1);
    }
    void finish_check() {
        for (int i = 0; i < 3000 && app::update_check().state == 1; ++i) {
            app::poll_update_check();
            usleep(10000);
        }
    }
    // Sets the offer directly, so no check has to run before the download.
    void download() {
        app::update_check().latest = {"1.3.0", "v1.3.0", "https://127.0.0.1/releases/v1.3.0"};
        app::start_app_download(app_path);
    }
    void finish_download() {
        for (int i = 0; i < 3000 && app::app_update().pid != 0; ++i) {
            app::poll_app_download();
            // A finished download goes on into the new app's self-check, so both are polled until
            // the pid is 0.
            app::poll_app_self_check();  // after the download, the new app's self-check
            usleep(10000);
        }
    }
    std::string check_log() { return testing_support::read_file(dir / "logs/update-check.log"); }
};

// The search restarts one character after each hit, so overlapping pieces are counted too.
size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

}  // namespace

TEST_F(ReleaseFixture, CheckFindsTheNewerReleaseCachesItAndAsksConditionallyNextTime) {
    app::check_for_updates(true);
    // A forced check starts the engine, leaving state 1 until it ends.
    ASSERT_EQ(app::update_check().state, 1);
    finish_check();
    EXPECT_EQ(app::update_check().status, "Update available") << check_log();
    EXPECT_EQ(app::update_check().latest.tag, "v1.3.0");
    EXPECT_EQ(app::update_check().latest.version, "1.3.0");
    auto cached = app::parse_update_result(testing_support::read_file(dir / "cache/TarvoRecompiled/app-update.txt"));
    EXPECT_EQ(cached["current"], "1.2.4");
    EXPECT_EQ(cached["url"], "https://127.0.0.1:" + std::to_string(release_server().port) +
                                 "/tarvo-recompiled/TarvoRecompiled/releases/tag/v1.3.0");
    // No app-update.txt.new file may be left beside the cache.
    EXPECT_FALSE(fs::exists(dir / "cache/TarvoRecompiled/app-update.txt.new"));

    // The second check sends the ETag back, gets "not modified" and still offers the release.
    size_t conditional = count_of(release_server().requests(), "If-None-Match");
    app::check_for_updates(true);
    finish_check();
    EXPECT_EQ(app::update_check().status, "Update available") << check_log();
    // The second check must send exactly one more If-None-Match request.
    EXPECT_EQ(count_of(release_server().requests(), "If-None-Match"), conditional + 1);
    EXPECT_NE(check_log().find("unchanged since the last check"), std::string::npos) << check_log();

    // The engine answers for the payload's version, which is not this app's any more.
    app::entry_state().setup_files_version = "1.2.3";
    app::check_for_updates(true);
    finish_check();
    EXPECT_EQ(app::update_check().status, "Could not read the update result. Try checking again.");
}

TEST_F(ReleaseFixture, CheckFailuresAndReleasesNotOffered) {
    struct Case {
        const char* mode;
        bool trusted;
        std::string status, logged;
    } cases[] = {
        {"ratelimit", true, "Could not check for updates. You can still play.",
         "The release service's request limit is used up. Try again after "},
        {"error500", true, "Could not check for updates. You can still play.", "(HTTP 500)"},
        {"good", false, "Could not check for updates. You can still play.", "the secure connection failed"},
        {"prerelease", true, "Up to date", "is not offered: it is a draft or a pre-release"},
    };
    for (const auto& c : cases) {
        serve(c.mode);
        // For the untrusted case the server's authority is not given and the certificate folder
        // points at a folder with no certificates.
        ScopedEnv trust("SSL_CERT_FILE", c.trusted ? std::optional(release_server().ca_file().string()) : std::nullopt);
        ScopedEnv store("SSL_CERT_DIR", c.trusted ? std::nullopt : std::optional((dir / "no-certificates").string()));
        app::check_for_updates(true);
        finish_check();
        EXPECT_EQ(app::update_check().status, c.status) << c.mode;
        // No case may leave an offered version.
        EXPECT_EQ(app::update_check().latest.version, "") << c.mode;
        EXPECT_NE(check_log().find(c.logged), std::string::npos) << c.mode << "\n" << check_log();
    }
}

TEST_F(ReleaseFixture, VerifiedDownloadReplacesTheAppAndRestartsWithUpdated) {
    ScopedEnv base("TARVO_APP_USER_BASE", dir.path().string());
    // Both server modes run in turn; the app file is rewritten each round so each one replaces the
    // old content.
    for (const char* mode : {"good", "digest"}) {
        serve(mode);
        write_file(app_path, "the running app v1.2.4");
        download();
        ASSERT_EQ(app::app_update().page, app::kUpdateDownloading) << app::app_update().stopped_text;
        finish_download();
        EXPECT_TRUE(app::app_update().restarting) << mode << ": " << app::app_update().stopped_text;
        EXPECT_TRUE(testing_support::read_file(app_path) == kRelease) << mode;
        // The new app must keep its owner execute bit.
        EXPECT_EQ(fs::status(app_path).permissions() & fs::perms::owner_exec, fs::perms::owner_exec) << mode;
        EXPECT_FALSE(fs::exists(app::staging_dir_for(app_path))) << mode;
        EXPECT_FALSE(fs::exists(app::app_update().work_dir)) << mode;
        // Cleared so the next round starts from a state that is not restarting.
        app::app_update().restarting = false;
    }
    // The app's path, then the kept arguments with a single "--updated" at the end.
    EXPECT_EQ(app::entry_state().restart_command,
              (std::vector<std::string>{app_path.string(), "--launcher", "--updated"}));
    EXPECT_EQ(app::read_app_record()["version"], "1.3.0");

    // The asset came from the other host the download redirected to, without the API's headers.
    std::string requests = release_server().requests();
    EXPECT_NE(requests.find("\"host\": \"localhost:"), std::string::npos);
    // Each request line naming the redirect host is searched up to its line end for the API's
    // media type, which must not appear.
    for (size_t at = requests.find("\"host\": \"localhost:"); at != std::string::npos;
         at = requests.find("\"host\": \"localhost:", at + 1))
        EXPECT_EQ(requests.substr(at, requests.find('\n', at) - at).find("vnd.github"), std::string::npos);
}

TEST_F(ReleaseFixture, ADownloadedAppThatDoesNotStartIsNotPutInPlace) {
    ScopedEnv base("TARVO_APP_USER_BASE", dir.path().string());
    ScopedEnv broken("RELEASE_SELF_CHECK_EXIT", "127");  // what a cut-short AppImage's runtime ends with
    download();
    ASSERT_EQ(app::app_update().page, app::kUpdateDownloading) << app::app_update().stopped_text;
    finish_download();
    EXPECT_EQ(app::app_update().page, app::kUpdateStopped);
    EXPECT_EQ(app::app_update().stopped_text,
              "The downloaded app does not start (its self-check ended with exit 127), so it was not put in place. "
              "This version is still installed.");
    EXPECT_FALSE(app::app_update().restarting);
    // The running app, the staging folder and the app record are all left as they were.
    EXPECT_EQ(testing_support::read_file(app_path), "the running app v1.2.4");
    EXPECT_FALSE(fs::exists(app::staging_dir_for(app_path)));
    EXPECT_TRUE(app::read_app_record().empty());
}

TEST_F(ReleaseFixture, FailedDownloadsLeaveTheAppAndNoStagingFolder) {
    // Matches, for example, "Downloading v1.3.0: 40 % (0.2 of 0.6 MB)".
    const std::regex progress(R"(Downloading v1\.3\.0: \d+ % \(\d+\.\d of 0\.6 MB\))");
    auto wait_for_progress = [&progress] {
        // At most 1000 rounds of 10 ms until the status starts with "Downloading".
        for (int i = 0; i < 1000 && app::app_update().status_text.rfind("Downloading", 0) != 0; ++i) {
            app::poll_app_download();
            usleep(10000);
        }
        EXPECT_TRUE(std::regex_match(app::app_update().status_text, progress)) << app::app_update().status_text;
    };
    struct Case {
        const char* mode;
        std::function<void()> during;
        std::string stopped;  // the start of the stopped page's text
    } cases[] = {
        {"badsum", [] {}, "The downloaded app does not match the release's checksum. Nothing was changed."},
        {"nosum", [] {}, "Release v1.3.0 publishes no checksum for its app, so it was not downloaded."},
        {"short", [] {}, "The download ended early (0.3 of 0.6 MB). Nothing was changed."},
        {"stall", [] {}, "The download stalled: no data arrived for 1 s. Nothing was changed."},
        {"ratelimit", [] {}, "The release service's request limit is used up. Try again after "},
        {"error500", [] {}, "The release service had a problem (HTTP 500). Try again later."},
        {"slow", [&] { wait_for_progress(), app::app_update_request_cancel(); },
         "The update was cancelled. Nothing was changed."},
        {"slow", [&] { wait_for_progress(), ::kill(app::app_update().pid, SIGKILL); }, "Downloading v1.3.0: "},
    };
    for (const auto& c : cases) {
        serve(c.mode);
        download();
        ASSERT_EQ(app::app_update().page, app::kUpdateDownloading) << c.mode;
        c.during();
        finish_download();
        EXPECT_EQ(app::app_update().page, app::kUpdateStopped) << c.mode;
        EXPECT_EQ(app::app_update().stopped_text.rfind(c.stopped, 0), 0u)
            << c.mode << ": " << app::app_update().stopped_text;
        EXPECT_FALSE(app::app_update().restarting) << c.mode;
        // Every failure must leave the app's old content and no staging folder.
        EXPECT_TRUE(testing_support::read_file(app_path) == "the running app v1.2.4") << c.mode;
        EXPECT_FALSE(fs::exists(app::staging_dir_for(app_path))) << c.mode;
    }
}

// Runs the system python3 with the engine folder on its path and both certificate variables
// pointing at missing places; a count above 0 means some authorities were loaded from elsewhere.
TEST(ReleaseTrust, UsualCaBundlesAreProbedWhenTheDefaultStoreIsEmpty) {
    // Nothing at the places the interpreter would look: the module finds the distribution's bundle.
    std::string code =
        "import sys; sys.path.insert(0, sys.argv[1]); import web; "
        "print(web.ssl_context().cert_store_stats()['x509_ca'])";
    testing_support::RunOptions options;
    options.env = {{"SSL_CERT_FILE", "/nonexistent/ca.pem"}, {"SSL_CERT_DIR", "/nonexistent"}};
    auto result = testing_support::run_program(
        {"/usr/bin/python3", "-B", "-c", code, (testing_support::payload_dir() / "engine").string()}, options);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_GT(std::atoi(result.out.c_str()), 0) << result.out;
}
