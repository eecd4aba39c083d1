// The mod helper against a local stand-in of the community site (tests/support/mods_site.py): the
// catalogue built from the site's package list, its cache, downloads and their failures, and
// changes after the site publishes a new version.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

#include "mods/helper_files.h"
#include "support/mods_site.h"
#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

// Full name of the package most tests use: it is the catalogue id looked up with entry(), the --id
// given to install, and the folder name the pack gets under data/mods.
constexpr const char* kCrisp = "DemoAuthors-Crisp_Menus";

// Each test gets its own temporary folder and its own running ModsSite, so no catalogue, cache or
// installed pack carries over from one test to the next.
class CommunityCatalogue : public ::testing::Test {
protected:
    // Runs the payload's mods.py with args[0] as the operation, placed right after the script, and
    // the rest of args after the shared --data-dir and --cancel-file options, so args must not be
    // empty. Entries of env pass through, but the three keys set below always replace any the
    // caller gave.
    testing_support::RunResult helper(std::vector<std::string> args, std::map<std::string, std::string> env = {}) {
        std::vector<std::string> argv = {"/usr/bin/python3",
                                         "-B",
                                         (testing_support::payload_dir() / "source/setup/mods.py").string(),
                                         args[0],
                                         "--data-dir",
                                         data.string(),
                                         "--cancel-file",
                                         (dir / "cancel").string()};
        // The remaining arguments go last, e.g. {"install", "--id", kCrisp} becomes "... install
        // --data-dir D --cancel-file C --id DemoAuthors-Crisp_Menus".
        argv.insert(argv.end(), args.begin() + 1, args.end());
        env["PATH"] = "/usr/bin:/bin";
        env["TARVO_MODS_SITE"] = site.url;
        // The site serves HTTPS under its own certificate authority, and SSL_CERT_FILE makes the
        // helper's Python trust it.
        env["SSL_CERT_FILE"] = site.ca.string();
        testing_support::RunOptions options;
        options.env = env;
        return testing_support::run_program(argv, options);
    }

    // Re-reads view.ini on every call, so it shows only what the latest helper run wrote.
    app::HelperView view() const { return app::read_helper_view(data / "mod-manager/view.ini"); }

    // Linear search that returns the first entry with this id, or nullptr. The pointer points into
    // v and is valid only while v lives.
    static const app::CatalogueEntry* entry(const app::HelperView& v, const std::string& id) {
        for (const app::CatalogueEntry& e : v.catalogue)
            if (e.id == id) return &e;
        return nullptr;
    }

    // Publishes another version of Crisp Menus: the next list has it first.
    void publish_crisp(const std::string& version) {
        // The new ZIP is a byte copy of the 1.1.0 archive, so its size equals that file's size.
        // Publishing one version twice makes copy_file throw, because the target already exists.
        const fs::path list = site.catalogue / "packages.json";
        std::string text = read_file(list);
        const std::string zip = std::string(kCrisp) + "-" + version + ".zip";
        fs::copy_file(site.catalogue / (std::string(kCrisp) + "-1.1.0.zip"), site.catalogue / zip);
        const std::string size = std::to_string(fs::file_size(site.catalogue / zip));
        // 13 is the length of "\"versions\": [", so the new version object goes in front of the
        // first entry of the first "versions" array in the file. Its trailing comma keeps the
        // following entry valid JSON.
        const size_t at = text.find("\"versions\": [") + 13;
        text.insert(at, "{\"name\": \"Crisp_Menus\", \"version_number\": \"" + version +
                            "\", \"description\": \"Newer.\", \"dependencies\": [], \"download_url\": "
                            "\"{site}/package/download/DemoAuthors/Crisp_Menus/" +
                            version + "/\", \"file_size\": " + size + ", \"is_active\": true},");
        write_file(list, text);
    }

    TempDir dir;
    // Built from dir, which is declared first and so is constructed first.
    fs::path data = dir / "data";
    testing_support::ModsSite site;
};

}  // namespace

TEST_F(CommunityCatalogue, PackagesBecomeEntriesByCategoryChannelAndShape) {
    // Malformed packages beside the good ones: a bad version number, a size that is no number, a
    // full name that is no folder name.
    const fs::path list = site.catalogue / "packages.json";
    std::string text = read_file(list);
    const std::string bad =
        R"({"name": "A", "full_name": "X-A", "owner": "X", "package_url": "p", "is_deprecated": false,
            "categories": ["Texture Packs"], "versions": [{"version_number": "1.0", "download_url": "u",
            "file_size": 1, "is_active": true, "description": "", "dependencies": []}]},
           {"name": "B", "full_name": "X-B", "owner": "X", "package_url": "p", "is_deprecated": false,
            "categories": ["Texture Packs"], "versions": [{"version_number": "1.0.0", "download_url": "u",
            "file_size": "unknown", "is_active": true, "description": "", "dependencies": []}]},
           {"name": "C", "full_name": "X C", "owner": "X", "package_url": "p", "is_deprecated": false,
            "categories": ["Texture Packs"], "versions": []},)";
    // The three objects go right after the first '[' in the file, ahead of the real packages. The
    // trailing comma in bad joins them to the first original package.
    text.insert(text.find('[') + 1, bad);
    write_file(list, text);

    ASSERT_EQ(helper({"refresh"}).status, 0);
    app::HelperView v = view();
    std::set<std::string> ids;
    for (const app::CatalogueEntry& e : v.catalogue) ids.insert(e.id);
    // Deprecated and uncategorised packages are not offered.
    EXPECT_EQ(ids, (std::set<std::string>{kCrisp, "DemoAuthors-Fighter_Trio", "DemoAuthors-Night_Stages",
                                          "DemoAuthors-Sailor_Speak"}));
    // The three unreadable packages are counted here and left out of the catalogue, while the good
    // packages still load.
    EXPECT_EQ(v.catalogue_state, "3 community packages could not be read and are not shown.");
    const app::CatalogueEntry* crisp = entry(v, kCrisp);
    ASSERT_NE(crisp, nullptr);
    EXPECT_EQ(crisp->name, "Crisp Menus");
    EXPECT_EQ(crisp->authors, "DemoAuthors");
    EXPECT_EQ(crisp->latest, "1.1.0");
    EXPECT_EQ(crisp->category, "textures");
    // The size shown equals the size of the 1.1.0 archive on the site, 1.1.0 being the newest
    // release.
    EXPECT_EQ(crisp->bytes, fs::file_size(site.catalogue / (std::string(kCrisp) + "-1.1.0.zip")));
    // (The launcher keeps a page only below its own community page, which this process does not
    // point at the test site: look at the file.)
    EXPECT_NE(read_file(data / "mod-manager/view.ini")
                  .find("page=" + site.url + "/c/tarvo-recompiled/p/DemoAuthors/Crisp_Menus/\n"),
              std::string::npos);
    EXPECT_EQ(entry(v, "DemoAuthors-Sailor_Speak")->category, "language");
    // A dependency that is not installed is the package's note.
    EXPECT_NE(entry(v, "DemoAuthors-Fighter_Trio")
                  ->description.find("Also needs, not installed: DemoAuthors-Crisp_Menus 1.0.0."),
              std::string::npos);
    // "Testing": the newest version only with testing versions.
    EXPECT_EQ(entry(v, "DemoAuthors-Night_Stages")->latest, "1.0.0");
    EXPECT_EQ(entry(v, "DemoAuthors-Night_Stages")->channel, "release");
    // status reads the list cached by the refresh above (see the next test: status never asks the
    // site), so switching channel needs no new fetch.
    ASSERT_EQ(helper({"status", "--prerelease"}).status, 0);
    EXPECT_EQ(entry(view(), "DemoAuthors-Night_Stages")->latest, "2.0.0");
    EXPECT_EQ(entry(view(), "DemoAuthors-Night_Stages")->channel, "prerelease");
}

TEST_F(CommunityCatalogue, ConditionalRequestsAndTheCacheWhenTheSiteIsDown) {
    ASSERT_EQ(helper({"refresh"}).status, 0);
    ASSERT_EQ(helper({"check-updates"}).status, 0);
    const std::string requests = site.requests();
    // refresh followed by check-updates fetches the list twice. The request log must show the
    // second fetch sent with an if-none-match value, which makes it a conditional request.
    EXPECT_NE(requests.find("/api/v1/package/ if-none-match=\""), std::string::npos) << requests;

    // The site answers 500, then is gone: the cached list stays in use, with its age.
    for (bool down : {false, true}) {
        // First pass: the site answers 500 for the list. Second pass: the site is stopped. In both
        // passes the run exits 1, the four cached entries stay, and the state text starts with the
        // age sentence.
        if (down)
            site.stop();
        else
            site.control(R"({"list": "500"})");
        const auto run = helper({"refresh"});
        EXPECT_EQ(run.status, 1) << run.err;
        const app::HelperView v = view();
        EXPECT_EQ(v.catalogue.size(), 4u);
        // rfind(prefix, 0) == 0 checks that the text starts with the prefix.
        EXPECT_EQ(v.catalogue_state.rfind("Catalogue from less than a minute ago; the community site could not be "
                                          "reached",
                                          0),
                  0u)
            << v.catalogue_state;
    }
    // "status" never asks the site and still tells the age.
    ASSERT_EQ(helper({"status"}).status, 0);
    // After the failed refreshes status still exits 0, and it still reports that the site was
    // unreachable.
    EXPECT_NE(view().catalogue_state.find("could not be reached"), std::string::npos);
}

TEST_F(CommunityCatalogue, DownloadFailuresLeaveNothingInstalled) {
    ASSERT_EQ(helper({"refresh"}).status, 0);
    // Each case pairs the answer the site is told to give for downloads with a text that must then
    // appear in progress.ini.
    struct Case {
        const char* answer;
        const char* message;
    } cases[] = {
        {"404", "the site answered 404"},
        {"500", "the site answered 500"},
        {"short", "its list says"},
        {"stall", "stalled"},
    };
    for (const Case& c : cases) {
        site.control(std::string(R"({"download": ")") + c.answer + "\"}");
        // TARVO_MODS_STALL_MS is passed for every case. Only the "stall" answer is expected to end
        // with "stalled".
        const auto run = helper({"install", "--id", kCrisp}, {{"TARVO_MODS_STALL_MS", "1000"}});
        EXPECT_EQ(run.status, 1) << c.answer;
        EXPECT_NE(read_file(data / "mod-manager/progress.ini").find(c.message), std::string::npos)
            << c.answer << ": " << read_file(data / "mod-manager/progress.ini");
        EXPECT_FALSE(fs::exists(data / "mods" / kCrisp)) << c.answer;
        // is_empty throws when the folder is missing, so this also requires that the downloads
        // folder exists after the failure and holds no partial file.
        EXPECT_TRUE(fs::is_empty(data / "mod-manager/downloads")) << c.answer;
    }
}

// A slow download reports its bytes as it goes and stops when cancelled.
TEST_F(CommunityCatalogue, SlowDownloadShowsProgressAndCancels) {
    ASSERT_EQ(helper({"refresh"}).status, 0);
    site.control(R"({"download": "slow"})");
    std::set<std::string> seen;
    // Polls progress.ini every 20 ms for at most 3000 rounds (60 s) and collects distinct nonzero
    // "done" values. Once it has two, it writes the file that helper() passes as --cancel-file,
    // and that file's existence also ends the loop.
    std::thread watch([&] {
        for (int i = 0; i < 3000 && !fs::exists(dir / "cancel"); ++i) {
            const app::HelperIni ini = app::read_helper_ini(data / "mod-manager/progress.ini");
            const std::string& done = app::ini_value(ini, "progress", "done");
            if (!done.empty() && done != "0") seen.insert(done);
            if (seen.size() >= 2) write_file(dir / "cancel", "cancel\n");
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    });
    const auto run = helper({"install", "--id", kCrisp});
    // Joined before the checks because the thread writes seen by reference.
    watch.join();
    EXPECT_GE(seen.size(), 2u);
    // A cancelled install exits 6, which sets it apart from the status 1 of the download failures.
    EXPECT_EQ(run.status, 6) << run.err;
    EXPECT_NE(read_file(data / "mod-manager/progress.ini").find("Cancelled"), std::string::npos);
    EXPECT_FALSE(fs::exists(data / "mods" / kCrisp));
}

// The site publishes a newer version: the update is offered and installed, rolled back, removed;
// a version withdrawn from the site shows as revoked.
TEST_F(CommunityCatalogue, UpdateRollbackAndRemoveAfterTheCatalogueChanges) {
    ASSERT_EQ(helper({"refresh"}).status, 0);
    ASSERT_EQ(helper({"install", "--id", kCrisp}).status, 0);
    EXPECT_TRUE(fs::exists(data / "mods" / kCrisp / "manifest.ini"));
    EXPECT_FALSE(entry(view(), kCrisp)->update);

    publish_crisp("1.2.0");
    ASSERT_EQ(helper({"check-updates"}).status, 0);
    // Kept in a named variable because offered points into it. A pointer taken from a temporary
    // view() would dangle after the statement.
    const app::HelperView after_check = view();
    const app::CatalogueEntry* offered = entry(after_check, kCrisp);
    EXPECT_TRUE(offered->update);
    EXPECT_EQ(offered->latest, "1.2.0");
    EXPECT_EQ(offered->installed, "1.1.0");

    // With 1.2.0 on offer, a second install is the update. The single installed entry then keeps a
    // previous version to roll back to.
    ASSERT_EQ(helper({"install", "--id", kCrisp}).status, 0);
    EXPECT_EQ(entry(view(), kCrisp)->installed, "1.2.0");
    ASSERT_EQ(view().installed.size(), 1u);
    EXPECT_TRUE(view().installed[0].rollback);

    ASSERT_EQ(helper({"rollback", "--id", kCrisp}).status, 0);
    EXPECT_EQ(entry(view(), kCrisp)->installed, "1.1.0");
    // After the rollback 1.1.0 is installed again, so 1.2.0 counts as an update once more.
    EXPECT_TRUE(entry(view(), kCrisp)->update);

    // 1.1.0 is withdrawn (inactive): the installed version is revoked.
    const fs::path list = site.catalogue / "packages.json";
    std::string text = read_file(list);
    // Finds the first "is_active": true after 1.1.0's version_number. publish_crisp placed 1.2.0
    // before it, so the match is 1.1.0's own flag. 17 is the length of "\"is_active\": true".
    const size_t at = text.find("\"is_active\": true", text.find("\"version_number\": \"1.1.0\""));
    text.replace(at, 17, "\"is_active\": false");
    write_file(list, text);
    ASSERT_EQ(helper({"refresh"}).status, 0);
    EXPECT_TRUE(entry(view(), kCrisp)->revoked);

    ASSERT_EQ(helper({"remove", "--id", kCrisp}).status, 0);
    EXPECT_FALSE(fs::exists(data / "mods" / kCrisp));
    // After remove the package stays in the catalogue, with an empty installed version.
    EXPECT_EQ(entry(view(), kCrisp)->installed, "");
}
