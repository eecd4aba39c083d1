/*
 * Tests the launcher's readers for files the mod helper writes, on strings and temporary files,
 * without starting a helper. parse_helper_ini sets the line rules and caps. read_helper_ini adds
 * the refusals for links, oversized files, FIFOs, missing paths and folders. parse_helper_view and
 * read_helper_view build installed and catalogue entries on top of these, checking pages with
 * valid_mod_page. progress_view turns a [progress] section into a status text and a fraction, and
 * the fighter notice functions read the notice and mark it shown.
 */
#include "mods/helper_files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include "support/test_support.h"

namespace fs = std::filesystem;
using testing_support::TempDir;
using testing_support::write_file;

TEST(HelperIni, LineRules) {
    // In order: "top=1" comes before any header and lands in section "". "k=v=w" splits at the
    // first '='. "noequals" is skipped. "[b]\r" is not a header. "[]" opens section "" again, so
    // "x=1" lands there.
    const app::HelperIni ini =
        app::parse_helper_ini("top=1\n[a]\nk=v=w\nk=later\nkey =blank\r\nnoequals\n[b]\r\n[]\nx=1\n[c]\nempty=\n");
    EXPECT_EQ(app::ini_value(ini, "", "top"), "1");
    EXPECT_EQ(app::ini_value(ini, "a", "k"), "later");       // later line wins
    EXPECT_EQ(app::ini_value(ini, "a", "key "), "blank\r");  // nothing trimmed, CR kept
    EXPECT_EQ(app::ini_value(ini, "a", "key"), "");
    EXPECT_EQ(app::ini_value(ini, "", "x"), "1");  // "[]" opens the section ""
    EXPECT_EQ(ini.count("b\r"), 0u);               // "[b]\r" opens nothing
    EXPECT_TRUE(ini.at("c").count("empty"));
}

TEST(HelperIni, LongLinesAndLineCap) {
    const std::string head = "[manager]\nmessage=ok\n";
    // "v=" plus 8190 bytes is an 8192-byte line, the longest that is kept. One byte more and the
    // parse returns nothing at all.
    EXPECT_EQ(app::ini_value(app::parse_helper_ini(head + "v=" + std::string(8190, 'x') + "\n"), "manager", "message"),
              "ok");
    // An 8193-byte line empties everything read before it.
    EXPECT_TRUE(app::parse_helper_ini(head + "v=" + std::string(8191, 'x') + "\n").empty());

    std::string many;
    // 100000 sections fill the cap. "[past]" would be section 100001, so it is dropped along with
    // its key, while the sections before it stay.
    for (int i = 0; i < 100000; ++i) many += "[s" + std::to_string(i) + "]\n";
    many += "[past]\nk=1\n";
    const app::HelperIni capped = app::parse_helper_ini(many);
    EXPECT_EQ(capped.size(), 100000u);
    EXPECT_EQ(capped.count("past"), 0u);
}

TEST(HelperIni, FileRules) {
    TempDir dir;
    write_file(dir / "view.ini", "[manager]\nmessage=hi\n");
    EXPECT_EQ(app::ini_value(app::read_helper_ini(dir / "view.ini"), "manager", "message"), "hi");

    // A symlink is refused even though it points at a valid file.
    fs::create_symlink(dir / "view.ini", dir / "link.ini");
    EXPECT_TRUE(app::read_helper_ini(dir / "link.ini").empty());

    std::string big = "[manager]\nmessage=hi\n";
    // The file is one byte over kHelperIniMaxBytes and is refused whole, even though it starts
    // with a valid section.
    big.resize(app::kHelperIniMaxBytes + 1, '\n');
    write_file(dir / "big.ini", big);
    EXPECT_TRUE(app::read_helper_ini(dir / "big.ini").empty());

    ASSERT_EQ(::mkfifo((dir / "fifo.ini").c_str(), 0600), 0);
    EXPECT_TRUE(app::read_helper_ini(dir / "fifo.ini").empty());  // refused without blocking
    EXPECT_TRUE(app::read_helper_ini(dir / "missing.ini").empty());
    // A folder passed as the path also reads as empty.
    EXPECT_TRUE(app::read_helper_ini(dir.path()).empty());

    std::string binary(4096, '\0');
    // 4096 bytes of arbitrary values. Whatever the parse makes of them, no catalogue entry comes
    // out.
    for (size_t i = 0; i < binary.size(); ++i) binary[i] = char(i * 37);
    write_file(dir / "binary.ini", binary);
    EXPECT_TRUE(app::read_helper_view(dir / "binary.ini").catalogue.empty());
    write_file(dir / "view.ini", "[catalogue.a]\nid=a\n");
    // A lone section with an id is enough to make one catalogue entry.
    EXPECT_EQ(app::read_helper_view(dir / "view.ini").catalogue.size(), 1u);
    EXPECT_TRUE(app::read_helper_view(dir / "link.ini").catalogue.empty());
}

TEST(HelperView, InstalledAndCatalogue) {
    const std::string page = std::string(app::community_page()) + "p/Some_One/Pack2/";
    const std::string ini = std::string(
        "[manager]\nmessage=done\ncatalogue=3 mods\n"
        "[installed.x]\nfolder=pack-a\nname=A\nversion=1.0\nrollback=1\ncategory=fighters\nenabled=1\nfighters=3\n"
        "[installed.bad]\nfolder=../up\n"
        "[catalogue.b]\nid=beta\nbytes=2500000\ncompatible=1\nupdate=1\npage=" +
        page +
        "\n"
        "[catalogue.A]\nid=alpha\ncompatible=true\nbytes=-5\npage=" +
        page +
        "x/\n"
        "[catalogue.c]\nid=bad id\n[catalogue.d]\nid =delta\n[catalogue.b]\nname=Beta\nname=Beta 2\n");
    // Expected: "installed.bad" is dropped because of its "../up" folder. "catalogue.c" is dropped
    // for an id with a space. "catalogue.d" has only the key "id " and so has no id. The second
    // "[catalogue.b]" adds to the first.
    const app::HelperView view = app::parse_helper_view(ini);
    ASSERT_EQ(view.installed.size(), 1u);
    EXPECT_EQ(view.installed[0].folder, "pack-a");
    EXPECT_TRUE(view.installed[0].rollback && view.installed[0].enabled);
    EXPECT_EQ(view.installed[0].fighters, 3u);
    ASSERT_EQ(view.catalogue.size(), 2u);  // byte order of section names: "catalogue.A" first
    EXPECT_EQ(view.catalogue[0].id, "alpha");
    EXPECT_FALSE(view.catalogue[0].compatible);  // only "1" is true
    // bytes=-5 reads as 0.
    EXPECT_EQ(view.catalogue[0].bytes, 0u);
    // This page has a third path segment "x/", fails valid_mod_page and so is emptied.
    EXPECT_EQ(view.catalogue[0].page, "");
    EXPECT_EQ(view.catalogue[1].page, page);
    EXPECT_EQ(view.catalogue[1].bytes, 2500000u);
    EXPECT_EQ(view.catalogue[1].name, "Beta 2");  // a section met twice, the later line wins
    EXPECT_EQ(view.message, "done");
    EXPECT_EQ(view.catalogue_state, "3 mods");
    // One over-long line empties the whole view, including the catalogue entry read before it.
    EXPECT_EQ(app::parse_helper_view("[catalogue.x]\nid=x\n" + std::string("v=") + std::string(8191, 'x') + "\n")
                  .catalogue.size(),
              0u);
}

TEST(HelperView, PageRule) {
    const std::string base = std::string(app::community_page()) + "p/";
    // Another site whose address is exactly as long as the community's.
    const std::string foreign = "https://" + std::string(base.size() - 2 - 9, 'e') + "/p/";
    struct Case {
        std::string page;
        bool valid;
    } cases[] = {
        {base + "Team/Mod_1/", true},
        {base + "Team/Mod/Extra/", false},
        {base + "Team/Mod-1/", false},
        {base + "Team/Mod", false},
        {base + "Team//", false},
        {base + "/Mod/", false},
        {"https://elsewhere.invalid/p/Team/Mod/", false},
        {foreign + "Team/Mod/", false},
        {base + "T\xc3\xa9/Mod/", false},
        {base + std::string(200, 'a') + "/" + std::string(400 - base.size() - 202, 'b') + "/", true},
        {base + std::string(200, 'a') + "/" + std::string(401 - base.size() - 202, 'b') + "/", false},
    };
    // Pages need exactly two segments, each ending in '/', and made of letters, digits and '_'.
    // The long cases are exactly 400 bytes (200 + 1 + (400 - base - 202) + 1 after base), which is
    // valid, and 401 bytes, which is refused.
    for (const Case& c : cases) EXPECT_EQ(app::valid_mod_page(c.page), c.valid) << c.page;
}

TEST(HelperProgress, SizeSuffixAndFraction) {
    auto view = [](const std::string& done, const std::string& total, const std::string& message = "M") {
        return app::progress_view(
            app::parse_helper_ini("[progress]\nmessage=" + message + "\ndone=" + done + "\ntotal=" + total + "\n"),
            "before");
    };
    // 524288000 / 1048576 = 500.0 and 1048576000 / 1048576 = 1000.0, so one MB here is 1048576
    // bytes.
    app::ProgressView half = view("524288000", "1048576000");
    EXPECT_EQ(half.status, "M (500.0 of 1000.0 MB)");
    EXPECT_EQ(half.status_base, "M");
    EXPECT_DOUBLE_EQ(half.fraction, 0.5);
    // done above total is capped at a fraction of 1.0.
    EXPECT_DOUBLE_EQ(view("2000", "1000.5").fraction, 1.0);

    // A total that is zero, empty, negative, not a number, infinite or as large as 1e308 drops the
    // size suffix and gives the fraction -1. A done value in the same groups gives -1 as well.
    for (const char* total : {"0", "", "nan", "-1", "1e308", "text", "1.2.3", "inf"}) {
        app::ProgressView v = view("10", total);
        EXPECT_EQ(v.status, "M") << total;
        EXPECT_EQ(v.fraction, -1) << total;
    }
    for (const char* done : {"nan", "-1", "1e308", "", "x"}) EXPECT_EQ(view(done, "100").fraction, -1) << done;

    // Without a message the text before stays, and the suffix is not piled up frame after frame.
    app::ProgressView first = view("1048576", "2097152", "");
    EXPECT_EQ(first.status, "before (1.0 of 2.0 MB)");
    // Passing first.status_base back in gives a single suffix. 1 and 2 bytes both show as 0.0 MB.
    EXPECT_EQ(app::progress_view(app::parse_helper_ini("[progress]\ndone=1\ntotal=2\n"), first.status_base).status,
              "before (0.0 of 0.0 MB)");
}

TEST(FighterNotice, ShownOnce) {
    TempDir dir;
    write_file(dir / "notice.txt", "A fighter pack was switched off.\r\n\n");
    // Trailing CR and LF are trimmed from the notice text.
    EXPECT_EQ(app::read_fighter_notice(dir.path()), "A fighter pack was switched off.");
    EXPECT_TRUE(fs::exists(dir / "notice.txt"));  // kept until the user has seen it
    // Marking removes notice.txt and writes notice-shown.txt, and after that no notice is read.
    app::mark_fighter_notice_shown(dir.path());
    EXPECT_FALSE(fs::exists(dir / "notice.txt"));
    EXPECT_TRUE(fs::exists(dir / "notice-shown.txt"));
    EXPECT_EQ(app::read_fighter_notice(dir.path()), "");

    // A notice made only of line ends reads as empty.
    write_file(dir / "notice.txt", "\n\r\n\n");
    EXPECT_EQ(app::read_fighter_notice(dir.path()), "");
    EXPECT_TRUE(fs::exists(dir / "notice.txt"));  // left in place

    // A 4097-byte notice reads as empty, and so does a symlink, even one that points at a readable
    // file.
    write_file(dir / "notice.txt", std::string(4097, 'x'));
    EXPECT_EQ(app::read_fighter_notice(dir.path()), "");
    write_file(dir / "real.txt", "linked");
    fs::remove(dir / "notice.txt");
    fs::create_symlink(dir / "real.txt", dir / "notice.txt");
    EXPECT_EQ(app::read_fighter_notice(dir.path()), "");
}

// The community page comes from the one community file: the real site by default, another site
// (tests, demos) under the same community id.
TEST(CommunityPage, RealSiteByDefaultAnotherOnRequest) {
    // An empty site gives the default page. A site written with or without a trailing slash gives
    // the same address, with one slash before "c/".
    EXPECT_EQ(app::community_page_for(""), "https://thunderstore.io/c/tarvo-recompiled/");
    EXPECT_EQ(app::community_page_for("https://127.0.0.1:8443/"), "https://127.0.0.1:8443/c/tarvo-recompiled/");
    EXPECT_EQ(app::community_page_for("https://127.0.0.1:8443"), "https://127.0.0.1:8443/c/tarvo-recompiled/");
}
