// The payload's mod helper run directly: a change killed after any of its steps and then
// recovered leaves the pack wholly as it was or wholly as the change makes it, two helpers never
// change mods at once, and a folder the user made is never taken over.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <map>

#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::TempDir;
using testing_support::write_file;

namespace {

using Snapshot = std::map<std::string, std::string>;  // relative path -> content ("/" for a folder)

// Runs mods.py directly, with no launcher code in between. Each test gets one temporary folder
// that holds both its ZIPs and its data folders.
class HelperChanges : public ::testing::Test {
protected:
    // The operation is inserted at index 3 and "--data-dir DATA" at index 4, so args[0] must be
    // the operation and the other args follow the data option. For example {"rollback", "--id",
    // "crisp"} gives "... rollback --data-dir D --id crisp". TARVO_MODS_SITE is set to kNoModsSite
    // for every run.
    testing_support::RunResult helper(const std::vector<std::string>& args, const fs::path& data,
                                      std::map<std::string, std::string> env = {}) {
        std::vector<std::string> argv = {"/usr/bin/python3", "-B",
                                         (testing_support::payload_dir() / "source/setup/mods.py").string()};
        argv.insert(argv.begin() + 3, args.begin(), args.end());
        argv.insert(argv.begin() + 4, {"--data-dir", data.string()});
        env["PATH"] = "/usr/bin:/bin";
        env["TARVO_MODS_SITE"] = testing_support::kNoModsSite;
        testing_support::RunOptions options;
        options.env = env;
        return testing_support::run_program(argv, options);
    }

    // Builds the ZIP with Python's zipfile at zips/<version>/<name>, so two versions can share a
    // file name. In the cases below, both "crisp.zip" files import as the pack id "crisp". A
    // fighter ZIP carries fighters.json with id "trio", any other ZIP a manifest.ini, and both
    // carry v-<version>.txt as a marker file.
    fs::path zip(const std::string& name, const std::string& version, bool fighter = false) {
        const fs::path path = dir / "zips" / version / name;
        fs::create_directories(path.parent_path());
        std::string script = "import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w')\n";
        if (fighter)
            script += "z.writestr('fighters.json', '{\"id\": \"trio\", \"version\": \"" + version +
                      "\", \"fighters\": [\"a\"]}')\n";
        else
            script += "z.writestr('manifest.ini', '[pack]\\nschema=1\\nversion=" + version + "\\n')\n";
        script += "z.writestr('v-" + version + ".txt', '" + version + "')\nz.close()\n";
        // Calling this again with the same name and version rewrites the same file.
        const auto made = testing_support::run_program({"/usr/bin/python3", "-c", script, path.string()}, {});
        EXPECT_EQ(made.status, 0) << made.err;
        return path;
    }

    // What a change may touch: the packs, the kept previous versions and the helper's state.
    static Snapshot snapshot(const fs::path& data) {
        // A missing folder sets ec and yields no entries, so an absent mods or previous folder
        // simply counts as empty. Keys are paths relative to data, so two snapshots are equal only
        // when paths, kinds and bytes all match.
        Snapshot out;
        for (const char* part : {"mods", "mod-manager/previous"}) {
            std::error_code ec;
            for (const auto& e : fs::recursive_directory_iterator(data / part, ec)) {
                const std::string rel = fs::relative(e.path(), data).string();
                out[rel] = e.is_directory() ? "/" : read_file(e.path());
            }
        }
        const std::string state = read_file(data / "mod-manager/state.json");
        out["state.json"] = state.empty() ? "{}" : state;  // no file: no pack installed yet
        return out;
    }

    // A journal, or anything left in staging or trash after recovery, counts as a leftover. A
    // missing folder counts as empty.
    static bool leftovers(const fs::path& data) {
        std::error_code ec;
        for (const char* part : {"mod-manager/staging", "mod-manager/trash"})
            for (const auto& e : fs::recursive_directory_iterator(data / part, ec)) {
                (void)e;
                return true;
            }
        return fs::exists(data / "mod-manager/journal.json");
    }

    TempDir dir;
};

}  // namespace

// Each operation is killed after every one of its steps in turn and then recovered. Same-state
// changes are among them: a third import of the same ZIP, and a rollback after a re-import, leave
// state.json (and here every file) as it was, although folders move on the way.
TEST_F(HelperChanges, KilledAfterAnyStepThenRecoveredIsWhollyOldOrWhollyNew) {
    const fs::path a = zip("crisp.zip", "1.0.0"), b = zip("crisp.zip", "2.0.0"), trio = zip("trio.zip", "1.0", true);
    using Steps = std::vector<std::vector<std::string>>;
    struct Case {
        const char* what;
        Steps setup;
        std::vector<std::string> change;
    } cases[] = {
        {"first import", {}, {"install-local", "--archive", a.string()}},
        {"update", {{"install-local", "--archive", a.string()}}, {"install-local", "--archive", b.string()}},
        {"third import of the same ZIP",
         {{"install-local", "--archive", a.string()}, {"install-local", "--archive", a.string()}},
         {"install-local", "--archive", a.string()}},
        {"rollback",
         {{"install-local", "--archive", a.string()}, {"install-local", "--archive", b.string()}},
         {"rollback", "--id", "crisp"}},
        {"rollback after a same-version re-import",
         {{"install-local", "--archive", a.string()}, {"install-local", "--archive", a.string()}},
         {"rollback", "--id", "crisp"}},
        {"remove",
         {{"install-local", "--archive", a.string()}, {"install-local", "--archive", b.string()}},
         {"remove", "--id", "crisp"}},
        {"fighter enable", {{"install-local", "--archive", trio.string()}}, {"fighter-enable", "--id", "trio"}},
    };
    // For each case, setup runs on a fresh "before" folder. That folder is then copied to "clean"
    // and the change runs there without a crash, which gives the wholly-new snapshot.
    for (const Case& c : cases) {
        const fs::path before = dir / "before";
        fs::remove_all(before);
        fs::create_directories(before);
        for (const auto& step : c.setup) ASSERT_EQ(helper(step, before).status, 0) << c.what;
        const fs::path clean = dir / "clean";
        fs::remove_all(clean);
        fs::copy(before, clean, fs::copy_options::recursive);
        ASSERT_EQ(helper(c.change, clean).status, 0) << c.what;
        const Snapshot old_files = snapshot(before), new_files = snapshot(clean);

        int crashes = 0;
        // Step n makes the helper crash after its n-th step, each time on a fresh copy of before.
        // 100 only bounds the loop: the loop ends at the first step number the change never
        // reaches.
        for (int step = 1; step < 100; ++step) {
            const fs::path data = dir / "crash";
            fs::remove_all(data);
            fs::copy(before, data, fs::copy_options::recursive);
            const auto run = helper(c.change, data, {{"TARVO_MOD_HELPER_CRASH_AFTER", std::to_string(step)}});
            if (run.status == 0) break;  // the change has fewer steps
            // 128 + 9 is the status expected when the helper kills itself with SIGKILL (signal 9)
            // at the crash point.
            ASSERT_EQ(run.status, 128 + 9) << c.what << " step " << step << run.err;
            ++crashes;
            ASSERT_EQ(helper({"recover"}, data).status, 0) << c.what << " step " << step;
            const Snapshot now = snapshot(data);
            EXPECT_TRUE(now == old_files || now == new_files) << c.what << ": step " << step << " mixed the pack";
            EXPECT_FALSE(leftovers(data)) << c.what << ": step " << step;
        }
        // Each case must crash at two points or more, so that a change with several steps is
        // tested at more than one of them.
        EXPECT_GE(crashes, 2) << c.what;
    }
}

TEST_F(HelperChanges, ASecondHelperWaitsForTheLockThenGivesUp) {
    const fs::path data = dir / "data";
    fs::create_directories(data / "mod-manager");
    // The test holds the helper's lock file with an exclusive flock during the whole refusal
    // check.
    const int fd = ::open((data / "mod-manager/lock").c_str(), O_RDWR | O_CREAT, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    // The helper waits only 200 ms for the lock, then gives up with status 1 and leaves mods
    // untouched.
    const auto refused = helper({"install-local", "--archive", zip("crisp.zip", "1.0.0").string()}, data,
                                {{"TARVO_MOD_HELPER_LOCK_WAIT_MS", "200"}});
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(read_file(data / "mod-manager/progress.ini").find("Another mod helper is changing mods"),
              std::string::npos);
    EXPECT_FALSE(fs::exists(data / "mods/crisp"));
    // Reading needs no lock.
    EXPECT_EQ(helper({"status"}, data).status, 0);
    ::close(fd);
    // Closing the only descriptor released the flock, so this install gets the lock.
    EXPECT_EQ(helper({"install-local", "--archive", zip("crisp.zip", "1.0.0").string()}, data).status, 0);
    EXPECT_TRUE(fs::exists(data / "mods/crisp/v-1.0.0.txt"));
}

TEST_F(HelperChanges, AHandMadeFolderIsNeverTakenOver) {
    const fs::path data = dir / "data";
    // Both folders exist before any import and the helper has no record of them. So both the local
    // import of crisp.zip and the catalogue install of "demo" must refuse.
    write_file(data / "mods/crisp/mine.txt", "made by hand");
    write_file(data / "mods/demo/mine.txt", "made by hand");
    const std::vector<std::vector<std::string>> imports = {
        {"install-local", "--archive", zip("crisp.zip", "1.0.0").string()}, {"install", "--id", "demo"}};
    for (const auto& run_args : imports) {
        const auto run = helper(run_args, data);
        EXPECT_EQ(run.status, 1) << run_args[0];
        EXPECT_NE(read_file(data / "mod-manager/view.ini").find("that the mod helper did not install is in the way"),
                  std::string::npos)
            << run_args[0];
    }
    EXPECT_EQ(read_file(data / "mods/crisp/mine.txt"), "made by hand");
    EXPECT_EQ(read_file(data / "mods/demo/mine.txt"), "made by hand");
    // No previous copy was made, so the refusal came before the hand-made folder could be moved
    // aside.
    EXPECT_FALSE(fs::exists(data / "mod-manager/previous/crisp"));
}
