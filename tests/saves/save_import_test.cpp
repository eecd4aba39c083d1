#include "saves/save_import.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/test_support.h"
#include "ui/activity_table.h"

namespace fs = std::filesystem;
using namespace testing_support;
namespace txt = app::save_import_text;

namespace {

// Each number n becomes a [profile.n] section with name Pn and action import, the shape
// preview_rows_of reads rows from. For example, {0, 1, 3} gives three sections with a gap at 2.
std::string profile_sections(const std::vector<int>& numbers) {
    std::string text;
    for (int n : numbers)
        text += "[profile." + std::to_string(n) + "]\nname=P" + std::to_string(n) + "\nplatform=Xbox\naction=import\n";
    return text;
}

// A folder that cannot be read counts as not empty because the error code must stay clear; a
// missing folder sets an error and so also gives false.
bool folder_empty(const fs::path& folder) {
    std::error_code ec;
    return fs::is_empty(folder, ec) && !ec;
}

}  // namespace

//--------------------------------------------------------------------------------------------------
// [SECTION] result.ini
//--------------------------------------------------------------------------------------------------

TEST(ResultIni, LinesSectionsAndKeys) {
    // The lines cover CRLF and LF endings, a value that itself holds '=', a repeated key, a line
    // without '=', spaces inside the header and around the key and value, an unclosed header, an
    // empty header and an empty key. The expectations below pin what each of these becomes.
    const std::string text =
        "lead=before any section\r\n"
        "[import]\r\n"
        "message=a=b=c\r\n"
        "message=last wins\n"
        "no equals sign here\n"
        "[ spaced ]\n"
        " key = value \n"
        "[broken\n"
        "x=1\n"
        "[]\n"
        "empty=named\n"
        "=no key";  // the last line has no line feed
    const app::ResultIni ini = app::parse_result_ini(text);
    // The lines before any header, after "[]", and the "=no key" line all land in the section
    // looked up by the empty name. The last of these has an empty key.
    EXPECT_EQ(ini.at("").at("lead"), "before any section");
    EXPECT_EQ(ini.at("import").at("message"), "last wins");
    // Nothing is trimmed: the spaces in the header, the key and the value all survive.
    EXPECT_EQ(ini.at(" spaced ").at(" key "), " value ");
    // "[broken" is no section header, so its key lands in the section before it.
    EXPECT_EQ(ini.at(" spaced ").at("x"), "1");
    EXPECT_EQ(ini.at("").at("empty"), "named");
    EXPECT_EQ(ini.at("").at(""), "no key");
}

TEST(ResultIni, LongLineEndsTheReading) {
    // The 8184 'm' plus the 8 characters of "message=" make an 8192-character line, which is still
    // read. The \r\n after it does not push the line over the limit.
    const std::string fits(8192 - 8, 'm');  // "message=" + 8184 = 8192 characters
    app::ResultIni ini = app::parse_result_ini("[import]\nmessage=" + fits + "\r\nstatus=preview\n");
    EXPECT_EQ(ini["import"]["message"], fits);
    EXPECT_EQ(ini["import"]["status"], "preview");

    ini = app::parse_result_ini("[import]\nstatus=preview\nmessage=" + fits + "x\ntoken=ab\n");
    EXPECT_EQ(ini["import"]["status"], "preview");
    EXPECT_EQ(ini["import"].count("message"), 0u);
    EXPECT_EQ(ini["import"].count("token"), 0u);  // nothing after the long line is read
}

TEST(ResultIni, BinaryBytesStayInTheirValue) {
    // The literal is 22 bytes including an embedded NUL, so the (pointer, length) constructor
    // keeps all of it. The five bytes a, NUL, b, 0xff, 0x01 must come back unchanged as the value.
    const std::string text = std::string("[import]\nmessage=a\0b\xff\x01", 22) + "\nstatus=preview\n";
    const app::ResultIni ini = app::parse_result_ini(text);
    EXPECT_EQ(ini.at("import").at("message"), std::string("a\0b\xff\x01", 5));
    EXPECT_EQ(ini.at("import").at("status"), "preview");
}

TEST(ResultIni, FileRules) {
    TempDir dir;
    const std::string head = "[import]\nmessage=hi\n";
    // Newlines pad fits.ini to exactly 65536 bytes and over.ini to 65537. The first is read and
    // the second refused whole, which pins the size limit between them.
    write_file(dir / "fits.ini", head + std::string(65536 - head.size(), '\n'));
    write_file(dir / "over.ini", head + std::string(65537 - head.size(), '\n'));
    // A link to the readable fits.ini is still refused, so links are not followed. A FIFO, a
    // folder and a missing file also give an empty ini.
    fs::create_symlink(dir / "fits.ini", dir / "link.ini");
    ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    fs::create_directory(dir / "folder.ini");

    EXPECT_EQ(app::read_result_ini(dir / "fits.ini")["import"]["message"], "hi");
    for (const char* name : {"over.ini", "link.ini", "fifo.ini", "folder.ini", "missing.ini"})
        EXPECT_TRUE(app::read_result_ini(dir / name).empty()) << name;
}

TEST(ResultIni, TokenAndCountRules) {
    // Accepted tokens here are non-empty and use only 0-9 and a-f. An empty string, upper case, a
    // space, 'g', a line feed or a sign is refused.
    for (const char* token : {"0123456789abcdef", "a", "00"}) EXPECT_TRUE(app::is_preview_token(token)) << token;
    for (const char* token : {"", "ABC", "abC", "ab c", "abg", "ab\n", "-1"})
        EXPECT_FALSE(app::is_preview_token(token)) << token;

    const struct {
        const char* text;
        int count;
    } counts[] = {
        {"0", 0},   {"3", 3}, {"256", 256}, {"257", 256}, {"999", 256}, {"-1", 0}, {"+5", 5},
        {"007", 7}, {"", 0},  {"abc", 0},   {"3x", 0},    {" 3", 0},    {"-", 0},  {"99999999999999999999999", 256}};
    for (const auto& c : counts) EXPECT_EQ(app::preview_count_of(c.text), c.count) << c.text;
}

TEST(ResultIni, ProfileRowsStopAtTheFirstGap) {
    // Rows run profile.0, profile.1 and so on, stopping at the first missing number, so {0, 1, 3}
    // yields two rows and profile.3 is never read.
    auto rows = app::preview_rows_of(app::parse_result_ini(profile_sections({0, 1, 3})));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[1].profile, "P1");
    EXPECT_EQ(rows[1].from, "Xbox");
    EXPECT_EQ(rows[1].action, "import");

    std::vector<int> many;
    for (int i = 0; i < 300; ++i) many.push_back(i);
    // 300 consecutive sections are capped at 256 rows, the same ceiling preview_count_of applies.
    EXPECT_EQ(app::preview_rows_of(app::parse_result_ini(profile_sections(many))).size(), 256u);

    // A repeated section merges into one row; a row without keys still counts.
    rows =
        app::preview_rows_of(app::parse_result_ini("[profile.0]\nname=A\n[profile.0]\nname=B\naction=x\n"
                                                   "[profile.1]\n[profile.01]\nname=never\n"));
    // The two [profile.0] sections merge, and the later name B wins. profile.1 has no keys but
    // still makes a row with an empty name, and profile.01 does not stand in for profile.1.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].profile, "B");
    EXPECT_EQ(rows[1].profile, "");
}

TEST(ResultIni, Outcome) {
    const std::string preview =
        "[import]\nmessage=Two found\nstatus=preview\ntoken=abc123\ncount=2\n" + profile_sections({0, 1});
    // The second argument is whether the run exited successfully. With true and status=preview,
    // the token, the count and both rows are taken.
    app::ImportOutcome out = app::import_outcome(app::parse_result_ini(preview), true);
    EXPECT_EQ(out.message, "Two found");
    EXPECT_FALSE(out.failed);
    EXPECT_EQ(out.token, "abc123");
    EXPECT_EQ(out.count, 2);
    EXPECT_EQ(out.rows.size(), 2u);

    // A failed run shows the script's message in red and keeps no preview.
    out = app::import_outcome(app::parse_result_ini(preview), false);
    EXPECT_EQ(out.message, "Two found");
    EXPECT_TRUE(out.failed);
    EXPECT_TRUE(out.token.empty());
    EXPECT_EQ(out.count, 0);
    EXPECT_TRUE(out.rows.empty());

    // Only a preview has a preview; an upper-case token is dropped but the rows stay.
    out = app::import_outcome(
        app::parse_result_ini("[import]\nmessage=Done\nstatus=imported\ntoken=ab\ncount=1\n" + profile_sections({0})),
        true);
    // With status=imported, the token and rows are dropped even though the text carries them.
    EXPECT_TRUE(out.token.empty());
    EXPECT_TRUE(out.rows.empty());
    out = app::import_outcome(
        app::parse_result_ini("[import]\nmessage=M\nstatus=preview\ntoken=ABCD\ncount=-1\n" + profile_sections({0})),
        true);
    // The upper-case token fails is_preview_token and count -1 becomes 0, yet the one row still
    // comes through, so rows do not depend on token or count.
    EXPECT_TRUE(out.token.empty());
    EXPECT_EQ(out.count, 0);
    EXPECT_EQ(out.rows.size(), 1u);

    // An empty text, an empty message, and a message outside any [import] section all give
    // kNoResult marked as failed, even though the run succeeded.
    for (const char* text : {"", "[import]\nmessage=\nstatus=preview\ntoken=ab\ncount=1\n", "message=outside\n"}) {
        out = app::import_outcome(app::parse_result_ini(text), true);
        EXPECT_EQ(out.message, txt::kNoResult) << text;
        EXPECT_TRUE(out.failed) << text;
    }
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Finding the importer and its command line
//--------------------------------------------------------------------------------------------------

TEST(SaveImporterLookup, Order) {
    TempDir dir;
    const fs::path payload = dir / "payload", built = dir / "checkout/payload/source", cwd = dir / "cwd";
    const fs::path payload_script = payload / "source/scripts/save-import.py";
    const fs::path payload_python = payload / "python/bin/python3";
    const fs::path built_script = built / "scripts/save-import.py";
    const fs::path cwd_script = cwd / "scripts/save-import.py";
    fs::create_directories(cwd);

    // Starts with no script in any of the three places and no interpreter override.
    app::ImporterPlaces places{cwd, payload, built, "", false};
    // Nothing anywhere.
    EXPECT_STREQ(app::find_save_importer(places).error, txt::kMissing);

    // The built-in source folder, with no interpreter of its own: python3 from PATH.
    write_file(built_script, "#");
    app::ImporterChoice choice = app::find_save_importer(places);
    EXPECT_EQ(choice.error, nullptr);
    EXPECT_EQ(choice.script, built_script);
    EXPECT_EQ(choice.interpreter, "python3");

    // TARVO_SAVE_PYTHON comes before PATH; an installed copy without either is unavailable.
    places.save_python = "/opt/py/bin/python3";
    EXPECT_EQ(app::find_save_importer(places).interpreter, "/opt/py/bin/python3");
    places.save_python.clear();
    places.installed_copy = true;
    choice = app::find_save_importer(places);
    // With installed_copy set and no override, python3 from PATH is not offered, so a script alone
    // is not enough.
    EXPECT_STREQ(choice.error, txt::kUnavailable);

    // The payload's source folder wins, with the payload's own interpreter when it has one.
    write_file(payload_script, "#");
    // The payload's script now wins over the built one. With no interpreter inside the payload,
    // the installed copy is still unavailable.
    choice = app::find_save_importer(places);
    EXPECT_EQ(choice.script, payload_script);
    EXPECT_STREQ(choice.error, txt::kUnavailable);
    write_file(payload_python, "#");
    places.save_python = "/opt/py/bin/python3";
    // The payload's own python3 wins even over a save_python override.
    choice = app::find_save_importer(places);
    EXPECT_EQ(choice.error, nullptr);
    EXPECT_EQ(choice.interpreter, payload_python.string());

    // A folder in the script's place does not count; without a payload the working folder is the root.
    fs::remove(payload_script);
    fs::create_directory(payload_script);
    // Once the payload's script is a folder, the lookup falls back to the built script.
    EXPECT_EQ(app::find_save_importer(places).script, built_script);
    places.payload.clear();
    write_file(cwd_script, "#");
    // With the payload cleared, the working folder's script wins over the built one, which still
    // exists.
    EXPECT_EQ(app::find_save_importer(places).script, cwd_script);
}

TEST(SaveImporterCommand, ArgumentOrder) {
    const app::ImporterChoice importer{"/p/source/scripts/save-import.py", "/p/python/bin/python3", nullptr};
    // The fixed head is the interpreter, -B, the script, the source as one argument even though it
    // starts with '-', --save-dir with the save folder, and --report with result.ini inside the
    // work folder. The tail adds --include-options, then --force, then either --dry-run or
    // --expect with the token.
    const std::vector<std::string> head = {"/p/python/bin/python3",
                                           "-B",
                                           "/p/source/scripts/save-import.py",
                                           "-my saves",
                                           "--save-dir",
                                           "/d/save",
                                           "--report",
                                           "/t/w/result.ini"};
    const struct {
        bool options, replace, apply;
        std::vector<std::string> tail;
    } cases[] = {
        {false, false, false, {"--dry-run"}},
        {true, false, false, {"--include-options", "--dry-run"}},
        {false, true, false, {"--force", "--dry-run"}},
        {true, true, true, {"--include-options", "--force", "--expect", "beef"}},
        {false, false, true, {"--expect", "beef"}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> expected = head;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(
            app::save_import_command(importer, "-my saves", "/d/save", "/t/w", c.options, c.replace, c.apply, "beef"),
            expected);
    }
    // The prefix and the two numbers are joined with '-', so a negative second number yields a
    // double dash.
    EXPECT_EQ(app::save_import_work_name(1234, -56), "tarvo-save-import-1234--56");
}

TEST(SaveImportWorkFolder, NewAndPrivate) {
    TempDir dir;
    // 0077 ^ 0777 is 0700, a mask that strips every owner bit. The folder still comes out 0700, so
    // its mode does not come from the umask.
    const mode_t old_mask = ::umask(0077 ^ 0777);  // a umask that would give a folder no owner rights
    const char* problem = nullptr;
    const fs::path work = app::make_save_work_folder(dir.path(), "work", problem);
    ::umask(old_mask);
    // The umask is restored on the line above, before any assertion here can return early.
    ASSERT_EQ(work, dir / "work");
    struct stat st {};
    ASSERT_EQ(::lstat(work.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // A name already taken, by a folder, a file or a link, is never used or followed: a fresh one is.
    fs::create_directory(dir / "target");
    fs::create_directory_symlink(dir / "target", dir / "link");
    write_file(dir / "file", "x");
    fs::create_symlink(dir / "nowhere", dir / "dangling");
    // Each taken name yields a new sibling named "<name>-..." that is a real folder, not a link.
    // The link's target stays empty, and the dangling link's target is never created.
    for (const char* name : {"work", "link", "file", "dangling"}) {
        const fs::path fresh = app::make_save_work_folder(dir.path(), name, problem);
        EXPECT_EQ(fresh.parent_path(), dir.path()) << name;
        EXPECT_EQ(fresh.filename().string().rfind(std::string(name) + "-", 0), 0u) << fresh;
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(fresh))) << name;
    }
    EXPECT_TRUE(folder_empty(dir / "target"));
    EXPECT_FALSE(fs::exists(dir / "nowhere"));

    // A parent that is a regular file gives an empty path and sets problem to kNoWorkFolder.
    EXPECT_TRUE(app::make_save_work_folder(dir / "file", "work", problem).empty());
    EXPECT_STREQ(problem, txt::kNoWorkFolder);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Starting and polling real importers
//--------------------------------------------------------------------------------------------------

class SaveImportRun : public ::testing::Test {
protected:
    TempDir dir;
    fs::path tmp = dir / "tmp";
    fs::path payload = dir / "payload";
    fs::path save_dir = dir / "save";
    // TMPDIR points at the test's own tmp, so the work folder's parent is known and its cleanup
    // can be checked with folder_empty(tmp).
    ScopedEnv tmpdir{"TMPDIR", (dir / "tmp").string()};
    app::SaveImportState state;
    app::ImporterPlaces places;

    SaveImportRun() {
        fs::create_directories(tmp);
        places.working_folder = dir.path();
        places.payload = payload;
    }

    // A payload whose "interpreter" is the given shell script; $7 is the report, $3 the source.
    void fake_importer(const std::string& body) {
        write_file(payload / "source/scripts/save-import.py", "# not run\n");
        // The script receives the save_import_command line after the interpreter: $1 is -B, $2 the
        // script, $3 the source, $5 the save folder and $7 the report path.
        write_file(payload / "python/bin/python3", "#!/bin/sh\nreport=\"$7\"\n" + body);
        make_executable(payload / "python/bin/python3");
    }

    // include_options and replace_profiles are read from state, so a test sets those fields before
    // calling start.
    bool start(bool apply, const std::string& source = "export") {
        return app::start_save_import(state, places, save_dir, source, state.include_options, state.replace_profiles,
                                      apply);
    }

    void finish() {
        // import_running changes only through polling here, so a child that never exits would hang
        // this loop.
        while (state.import_running) {
            app::poll_save_import(state);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
};

TEST_F(SaveImportRun, CheckThenImportWithTheStandIn) {
    places.payload = payload_dir();
    const fs::path source = build_dir() / "sample-saves/ps2-export.zip";
    ASSERT_TRUE(fs::is_regular_file(source));
    state.include_options = true;

    ASSERT_TRUE(start(false, source.string()));
    EXPECT_TRUE(state.import_running);
    EXPECT_EQ(state.import_message, txt::kChecking);
    EXPECT_TRUE(fs::is_directory(state.import_work_dir));
    // During the run the work folder sits under tmp; the folder_empty(tmp) checks below show it is
    // removed once the run ends.
    EXPECT_EQ(state.import_work_dir.parent_path(), tmp);
    finish();
    EXPECT_FALSE(state.import_failed) << state.import_message;
    EXPECT_EQ(state.preview_count, 2);
    EXPECT_EQ(state.preview_token.size(), 64u);
    ASSERT_EQ(state.preview_rows.size(), 2u);
    EXPECT_EQ(state.preview_rows[0].profile, "Tovan");
    EXPECT_EQ(state.preview_rows[0].from, "PS2");
    EXPECT_EQ(state.preview_rows[1].action, "import");
    EXPECT_TRUE(folder_empty(tmp));
    EXPECT_FALSE(fs::exists(save_dir));  // a check changes nothing

    // The apply run passes on the token from the check, and start clears preview_token at once.
    ASSERT_TRUE(start(true, source.string()));
    EXPECT_EQ(state.import_message, txt::kImporting);
    EXPECT_TRUE(state.preview_token.empty());
    finish();
    EXPECT_FALSE(state.import_failed) << state.import_message;
    EXPECT_TRUE(fs::is_regular_file(save_dir / "Tovan/profile.dat"));
    EXPECT_TRUE(fs::is_regular_file(save_dir / "Options/options.dat"));
    EXPECT_TRUE(folder_empty(tmp));

    // The same token again no longer matches what the importer sees: refused, nothing changes.
    state.preview_token = std::string(64, 'a');
    state.preview_count = 2;
    ASSERT_TRUE(start(true, source.string()));
    finish();
    EXPECT_TRUE(state.import_failed);
    EXPECT_NE(state.import_message.find("nothing was imported"), std::string::npos) << state.import_message;
}

TEST_F(SaveImportRun, GuardsBeforeStarting) {
    fake_importer("exit 0\n");
    // An empty source is refused, and so is apply without a token, or with a token but a count of
    // 0. None of these sets a message or a failure.
    EXPECT_FALSE(start(false, ""));
    EXPECT_FALSE(start(true));  // no preview to apply
    state.preview_token = "ab";
    EXPECT_FALSE(start(true));  // a token but a count of 0
    EXPECT_TRUE(state.import_message.empty());
    EXPECT_FALSE(state.import_failed);

    ASSERT_TRUE(start(false));
    const int pid = state.import_pid;
    // A second start during a run returns false and leaves the running pid alone.
    EXPECT_FALSE(start(false));  // nothing happens while it runs
    EXPECT_EQ(state.import_pid, pid);
    // During a run, reset_save_preview keeps kChecking; after the run, it clears both the message
    // and the failure.
    app::reset_save_preview(state);
    EXPECT_EQ(state.import_message, txt::kChecking);
    finish();
    EXPECT_EQ(state.import_message, txt::kNoResult);
    app::reset_save_preview(state);
    EXPECT_TRUE(state.import_message.empty());
    EXPECT_FALSE(state.import_failed);
}

TEST_F(SaveImportRun, FailuresAndTheResultFolder) {
    const struct {
        const char* name;
        std::string script;
        const char* message;
    } cases[] = {
        {"signal", "printf '[import]\\nmessage=half\\n' > \"$report\"\nkill -9 $$\n", "half"},
        {"no result", "exit 0\n", txt::kNoResult},
        {"status 1",
         "printf '[import]\\nmessage=Bad export\\nstatus=preview\\ntoken=ab\\ncount=1\\n' > \"$report\"\n"
         "exit 1\n",
         "Bad export"},
        {"result is a link", "ln -s /etc/hostname \"$report\"\n", txt::kNoResult},
        {"litter",
         "mkdir -p \"${report%/*}/a/b\"; for i in 1 2 3 4 5; do echo x > \"${report%/*}/a/b/$i\"; done\n"
         "ln -s \"$3\" \"${report%/*}/outside\"\n"
         "printf '[import]\\nmessage=ok\\nstatus=preview\\ntoken=ab\\ncount=1\\n' > \"$report\"\n",
         "ok"},
    };
    write_file(dir / "export/keep.txt", "kept");
    // Each case runs in turn. The signal case keeps the message written before the kill but fails.
    // The status-1 case keeps the message and drops the preview. A linked result gives kNoResult.
    // The litter case leaves nested files and a link to the source and still succeeds with a count
    // of 1.
    for (const auto& c : cases) {
        fake_importer(c.script);
        ASSERT_TRUE(start(false, (dir / "export").string())) << c.name;
        finish();
        EXPECT_EQ(state.import_message, c.message) << c.name;
        EXPECT_EQ(state.import_failed, std::string(c.name) != "litter") << c.name;
        EXPECT_EQ(state.preview_count, std::string(c.name) == "litter" ? 1 : 0) << c.name;
        EXPECT_EQ(state.import_pid, -1);
        // The whole work folder is removed after every case, including the nested folders and the
        // link the litter case left.
        EXPECT_TRUE(folder_empty(tmp)) << c.name;
    }
    EXPECT_EQ(read_file(dir / "export/keep.txt"), "kept");  // the link in the result folder was not followed
}

TEST_F(SaveImportRun, LauncherFailures) {
    // No interpreter that can start: the folder made for it is removed again.
    write_file(payload / "source/scripts/save-import.py", "#");
    // An interpreter path that does not exist fails with kNotStarted. It still clears the earlier
    // token and removes the work folder it made.
    places.save_python = (dir / "no-such-python").string();
    state.preview_token = "ab";
    EXPECT_FALSE(start(false));
    EXPECT_EQ(state.import_message, txt::kNotStarted);
    EXPECT_TRUE(state.import_failed);
    EXPECT_TRUE(state.preview_token.empty());
    EXPECT_TRUE(folder_empty(tmp));

    places.save_python.clear();
    places.installed_copy = true;
    // An installed copy with neither a payload interpreter nor an override fails with
    // kUnavailable.
    EXPECT_FALSE(start(false));
    EXPECT_EQ(state.import_message, txt::kUnavailable);

    fake_importer("exit 0\n");
    {
        // A TMPDIR naming a missing folder fails with kNoTempFolder. ScopedEnv restores the test's
        // TMPDIR at the closing brace.
        ScopedEnv no_tmp("TMPDIR", (dir / "not-a-folder").string());
        EXPECT_FALSE(start(false));
        EXPECT_EQ(state.import_message, txt::kNoTempFolder);
    }
    EXPECT_FALSE(state.import_running);
}

TEST_F(SaveImportRun, ClosingTheWindowMidRunRemovesTheResultFolder) {
    // The sleep keeps the child alive past abandon_save_import, which ends the run at once, clears
    // the pid and removes the work folder. A poll afterwards changes nothing, so the message stays
    // kChecking.
    fake_importer("sleep 0.3\nprintf '[import]\\nmessage=late\\n' > \"$report\"\n");
    ASSERT_TRUE(start(false));
    app::abandon_save_import(state);
    EXPECT_FALSE(state.import_running);
    EXPECT_EQ(state.import_pid, -1);
    EXPECT_TRUE(folder_empty(tmp));
    app::poll_save_import(state);  // nothing left to poll
    EXPECT_EQ(state.import_message, txt::kChecking);
}

TEST_F(SaveImportRun, ChildInheritsNoLauncherDescriptor) {
    fake_importer(
        "if [ -e /proc/$$/fd/57 ]; then m=open; else m=closed; fi\n"
        "printf '[import]\\nmessage=%s\\n' \"$m\" > \"$report\"\n");
    const int fd = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(fd, 0);
    // dup2 leaves descriptor 57 without close-on-exec. The child sees it unless the launcher
    // closes it, and the script reports "open" or "closed" by looking in /proc.
    ASSERT_EQ(::dup2(fd, 57), 57);  // inheritable on purpose
    ::close(fd);
    // Descriptor 57 is closed right after start, so it is open only while the child is spawned.
    const bool started = start(false);
    ::close(57);
    ASSERT_TRUE(started);
    finish();
    EXPECT_EQ(state.import_message, "closed");
}

TEST_F(SaveImportRun, SourceReachesTheImporterAsOneArgument) {
    // The fake importer writes its third argument, as it got it, into the result's message line.
    fake_importer(
        "printf '[import]\\nmessage=<%s>\\n' \"$(printf '%s' \"$3\" | od -An -c | tr -s ' \\n' ' ')\" "
        "> \"$report\"\n");
    // Quotes, a line feed, $HOME and backticks would split or expand if the source passed through
    // a shell. od prints each character spaced out, so the expected text shows the argument
    // arrived byte for byte.
    const std::string source = "-my \"saves\"\n'x' $HOME;`id`";
    ASSERT_TRUE(start(false, source));
    finish();
    EXPECT_EQ(state.import_message, "< - m y \" s a v e s \" \\n ' x ' $ H O M E ; ` i d ` >");
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Pick slot
//--------------------------------------------------------------------------------------------------

TEST(SaveImportBusy, BlocksPlayWhileRunning) {
    // play_blocked reads this shared state, so the test sets import_running on it and clears it
    // again before finishing.
    app::SaveImportState& state = app::save_import_state();
    state.import_running = true;
    EXPECT_STREQ(app::play_blocked(), "Finishing save import. Play will be available when it finishes.");
    state.import_running = false;
    EXPECT_EQ(app::play_blocked(), nullptr);
}

TEST(SavePickSlot, TakenOnceCutAndHeldWhileRunning) {
    app::SavePickSlot slot;
    app::SaveImportState state;
    state.import_message = "old";
    state.preview_token = "ab";
    state.preview_count = 1;

    app::store_picked_save_path(slot, nullptr);
    const char* none[] = {nullptr};
    // Neither a null list nor a list holding only the terminator stores anything, so take finds
    // nothing.
    app::store_picked_save_path(slot, none);
    EXPECT_FALSE(app::take_picked_save_path(slot, state));

    const std::string long_path(40000, 'p');
    const char* paths[] = {long_path.c_str(), "/second", nullptr};
    app::store_picked_save_path(slot, paths);
    state.import_running = true;
    // While a run is going, take returns false and keeps the path for later.
    EXPECT_FALSE(app::take_picked_save_path(slot, state));  // waits for the run to end
    state.import_running = false;
    EXPECT_TRUE(app::take_picked_save_path(slot, state));
    // The first picked path is cut to 32767 characters.
    EXPECT_EQ(std::string(state.import_source), long_path.substr(0, 32767));
    // Taking a path clears the old message and preview. The slot is then empty, so the next take
    // returns false.
    EXPECT_TRUE(state.import_message.empty());
    EXPECT_TRUE(state.preview_token.empty());
    EXPECT_EQ(state.preview_count, 0);
    EXPECT_FALSE(app::take_picked_save_path(slot, state));
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The payload's stand-in importer on its own
//--------------------------------------------------------------------------------------------------

namespace {

struct StandIn {
    TempDir dir;
    fs::path save = dir / "save";
    fs::path report = dir / "result.ini";
    std::map<std::string, std::string> env{{"PATH", "/usr/bin:/bin"}};

    app::ResultIni run(const std::string& source, std::vector<std::string> flags, int expected_status = 0) {
        std::vector<std::string> argv = {(payload_dir() / "python/bin/python3").string(),
                                         "-B",
                                         (payload_dir() / "source/scripts/save-import.py").string(),
                                         source,
                                         "--save-dir",
                                         save.string(),
                                         "--report",
                                         report.string()};
        argv.insert(argv.end(), flags.begin(), flags.end());
        RunOptions options;
        options.env = env;
        const RunResult result = run_program(argv, options);
        EXPECT_EQ(result.status, expected_status) << result.err;
        return app::read_result_ini(report);
    }
};

}  // namespace

TEST(StandInImporter, ReplaceBacksUpTheOldProfileFirst) {
    StandIn s;
    const std::string source = (build_dir() / "sample-saves/xbox-export").string();
    write_file(s.save / "Kel/profile.dat", "old Kel");

    // Without --force, the existing Kel is skipped, so only one profile counts.
    app::ResultIni ini = s.run(source, {"--dry-run"});
    EXPECT_EQ(ini["import"]["count"], "1");
    EXPECT_EQ(ini["profile.0"]["action"], "skip: exists");
    EXPECT_EQ(ini["profile.1"]["action"], "import");

    ini = s.run(source, {"--force", "--dry-run"});
    EXPECT_EQ(ini["import"]["count"], "2");
    EXPECT_EQ(ini["profile.0"]["action"], "replace after backup");
    const std::string token = ini["import"]["token"];
    EXPECT_TRUE(app::is_preview_token(token));

    // The token of a check without --force does not fit an import with it.
    const std::string other = s.run(source, {"--dry-run"})["import"]["token"];
    EXPECT_NE(other, token);
    // The unforced check's token is refused with exit status 3. The old Kel stays and Ria is not
    // written.
    s.run(source, {"--force", "--expect", other}, 3);
    EXPECT_EQ(read_file(s.save / "Kel/profile.dat"), "old Kel");
    EXPECT_FALSE(fs::exists(s.save / "Ria"));

    ini = s.run(source, {"--force", "--expect", token});
    EXPECT_EQ(ini["import"]["status"], "imported");
    EXPECT_NE(read_file(s.save / "Kel/profile.dat"), "old Kel");
    EXPECT_TRUE(fs::is_regular_file(s.save / "Ria/profile.dat"));
    int backups = 0;
    for (const auto& entry : fs::directory_iterator(s.save)) {
        if (entry.path().filename().string().rfind("import-backup-", 0) != 0) continue;
        ++backups;
        EXPECT_EQ(read_file(entry.path() / "Kel/profile.dat"), "old Kel");
    }
    // Exactly one import-backup- folder exists, and it holds the old Kel.
    EXPECT_EQ(backups, 1);
}

TEST(StandInImporter, AFailedReplacePutsTheOldProfileBackAndLeftoversAreCleared) {
    StandIn s;
    const std::string source = (build_dir() / "sample-saves/xbox-export").string();
    write_file(s.save / "Kel/profile.dat", "old Kel");
    // A killed import left its staging folder behind.
    write_file(s.save / ".import-Kel.new/profile.dat", "half written");
    // The token comes from a forced check made before the fault is switched on.
    const std::string token = s.run(source, {"--force", "--dry-run"})["import"]["token"];

    s.env["TARVO_STAND_IN_SAVE_FAULT"] = "write:Kel";
    // The fault makes writing Kel fail: the run exits 1, the old profile is restored, the staging
    // folder is gone, and no backup folder stays.
    app::ResultIni failed = s.run(source, {"--force", "--expect", token}, 1);
    EXPECT_NE(failed["import"]["message"].find("The old Kel profile was put back."), std::string::npos)
        << failed["import"]["message"];
    s.env.erase("TARVO_STAND_IN_SAVE_FAULT");
    EXPECT_EQ(read_file(s.save / "Kel/profile.dat"), "old Kel");
    EXPECT_FALSE(fs::exists(s.save / ".import-Kel.new"));
    for (const auto& entry : fs::directory_iterator(s.save))
        EXPECT_NE(entry.path().filename().string().rfind("import-backup-", 0), 0u) << "an empty backup folder stays";

    // The next run replaces it; another leftover is cleared first instead of standing in the way.
    write_file(s.save / ".import-Kel.new/profile.dat", "half written");
    // A leftover staging folder is cleared first, and the replace then succeeds.
    app::ResultIni ini = s.run(source, {"--force", "--expect", token});
    EXPECT_EQ(ini["import"]["status"], "imported");
    EXPECT_NE(read_file(s.save / "Kel/profile.dat"), "old Kel");
    EXPECT_FALSE(fs::exists(s.save / ".import-Kel.new"));
}

TEST(StandInImporter, UnusableSources) {
    StandIn s;
    write_file(s.dir / "empty/readme.txt", "no exports here");
    write_file(s.dir / "bad.zip", "PK\x03\x04 not really");
    write_file(s.dir / "odd/a.tarvo-export", "TARVO STAND-IN EXPORT 1\nplatform=dreamcast\nkind=profile\nname=A\n\nx");
    write_file(s.dir / "odd/b.tarvo-export", "TARVO STAND-IN EXPORT 1\nplatform=xbox\nkind=profile\nname=../up\n\nx");
    for (const char* source : {"missing", "empty", "bad.zip"}) {
        const app::ResultIni ini = s.run((s.dir / source).string(), {"--dry-run"}, 2);
        EXPECT_NE(ini.at("import").at("message").find("stand-in"), std::string::npos) << source;
    }
    // Exports it cannot use are listed and skipped; nothing else is written.
    app::ResultIni ini = s.run((s.dir / "odd").string(), {"--dry-run"});
    // An export from an unknown platform and one whose name holds "../" are both skipped. No save
    // folder is created and nothing appears outside it.
    EXPECT_EQ(ini["import"]["count"], "0");
    EXPECT_EQ(ini["profile.0"]["action"], "skip: not a stand-in export");
    EXPECT_EQ(ini["profile.1"]["action"], "skip: not a stand-in export");
    EXPECT_FALSE(fs::exists(s.save));
    EXPECT_FALSE(fs::exists(s.dir / "up"));
}
