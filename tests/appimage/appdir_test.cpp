// What keeps the AppImage working on other machines: the AppDir check finds every link and ELF run
// path that leads out of the folder or any program that needs a newer C library than the oldest
// system the image is for, and the payload's interpreter picks the machine's certificate
// bundle (or the one SSL_CERT_FILE names).
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "support/test_support.h"

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

const std::map<std::string, std::string> kPlainEnv = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};

RunResult check_appdir(const fs::path& dir, const std::vector<std::string>& options_before = {},
                       const std::vector<std::string>& files_after = {}) {
    RunOptions options;
    options.env = kPlainEnv;
    std::vector<std::string> argv{(source_dir() / "scripts/check-appdir.sh").string()};
    argv.insert(argv.end(), options_before.begin(), options_before.end());
    argv.push_back(dir.string());
    argv.insert(argv.end(), files_after.begin(), files_after.end());
    return run_program(argv, options);
}

// An ELF program (the payload's interpreter) at `to` with the run path `runpath`.
void elf_with_runpath(const fs::path& to, const std::string& runpath) {
    fs::create_directories(to.parent_path());
    fs::copy_file(fs::canonical(payload_dir() / "python/bin/python3"), to);
    RunOptions options;
    options.env = kPlainEnv;
    auto set = run_program({"/usr/bin/patchelf", "--set-rpath", runpath, to.string()}, options);
    ASSERT_EQ(set.status, 0) << set.err;
}

}  // namespace

TEST(AppDirCheck, PassesAFolderThatStaysInsideAndNamesEveryWayOut) {
    if (!fs::exists("/usr/bin/patchelf")) GTEST_SKIP() << "patchelf is not installed";
    // Each case starts from the same clean folder: links that stay inside, run paths relative to the file.
    auto clean = [](const fs::path& dir) {
        write_file(dir / "usr/share/note.txt", "note\n");
        fs::create_symlink("usr/share/note.txt", dir / "note");
        fs::create_symlink("../../note", dir / "usr/share/back");
        elf_with_runpath(dir / "python/bin/python3", "$ORIGIN/../lib");
        elf_with_runpath(dir / "python/lib/deep/mod.so", "$ORIGIN/../..:$ORIGIN");
    };
    struct Case {
        const char* what;
        std::function<void(const fs::path&)> spoil;
        std::string reported;  // empty: the folder passes
    };
    const std::vector<Case> cases = {
        {"clean", [](const fs::path&) {}, ""},
        {"absolute link", [](const fs::path& d) { fs::create_symlink("/usr/bin/python3", d / "python/bin/py"); },
         "link python/bin/py -> /usr/bin/python3"},
        {"link that climbs out", [](const fs::path& d) { fs::create_symlink("../../etc", d / "usr/etc"); },
         "link usr/etc -> ../../etc"},
        {"absolute run path",
         [](const fs::path& d) { elf_with_runpath(d / "python/lib/bad.so", "$ORIGIN:/usr/lib/x86_64-linux-gnu"); },
         "run path of python/lib/bad.so: /usr/lib/x86_64-linux-gnu"},
        {"run path that climbs out",
         [](const fs::path& d) { elf_with_runpath(d / "python/bin/python3.9", "$ORIGIN/../../../lib"); },
         "run path of python/bin/python3.9: $ORIGIN/../../../lib"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        fs::path appdir = dir / "AppDir";
        clean(appdir);
        c.spoil(appdir);
        auto checked = check_appdir(appdir);
        if (c.reported.empty()) {
            EXPECT_EQ(checked.status, 0) << checked.out;
            EXPECT_EQ(checked.out, "");
        } else {
            EXPECT_EQ(checked.status, 1) << checked.out;
            EXPECT_EQ(checked.out, "outside the AppDir: " + c.reported + "\n");
        }
    }
}

// The development build's launcher is linked against this machine's C library (2.34 or newer here);
// the payload's interpreter comes from Debian 11 and asks for nothing above GLIBC_2.29.
TEST(AppDirCheck, GlibcLimitNamesEveryProgramThatAsksForANewerVersion) {
    if (!fs::exists("/usr/bin/patchelf")) GTEST_SKIP() << "patchelf is not installed";
    TempDir dir;
    fs::path appdir = dir / "AppDir";
    elf_with_runpath(appdir / "python/bin/python3", "$ORIGIN/../lib");
    fs::copy_file(launcher_path(), appdir / "TarvoRecompiled");
    fs::path runtime = dir / "runtime";
    fs::copy_file(launcher_path(), runtime);
    const std::string launcher_needs = "needs a newer C library: TarvoRecompiled asks for GLIBC_2.3";

    auto checked = check_appdir(appdir, {"--glibc", "2.31"});
    EXPECT_EQ(checked.status, 1);
    EXPECT_EQ(checked.out.rfind(launcher_needs, 0), 0u) << checked.out;
    EXPECT_EQ(std::count(checked.out.begin(), checked.out.end(), '\n'), 1) << checked.out;

    // A file named after the folder (the runtime at the head of the image) is checked too; a static
    // program (the development build's runtime) asks for no version at all.
    fs::path static_runtime = build_dir() / "appimage-runtime";
    checked = check_appdir(appdir, {"--glibc", "2.31"}, {runtime.string(), static_runtime.string()});
    EXPECT_NE(checked.out.find("needs a newer C library: " + runtime.string() + " asks for GLIBC_2.3"),
              std::string::npos)
        << checked.out;
    EXPECT_EQ(std::count(checked.out.begin(), checked.out.end(), '\n'), 2) << checked.out;

    // Versions compare by number (2.29 is older than 2.3x), and the limit itself is allowed.
    fs::remove(appdir / "TarvoRecompiled");
    const struct {
        const char* limit;
        std::string reported;
    } cases[] = {
        {"2.31", ""},
        {"2.29", ""},
        {"2.28", "needs a newer C library: python/bin/python3 asks for GLIBC_2.29 (at most 2.28)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit);
        checked = check_appdir(appdir, {"--glibc", c.limit});
        EXPECT_EQ(checked.status, c.reported.empty() ? 0 : 1);
        EXPECT_EQ(checked.out, c.reported);
    }
    // Without the option only the paths are checked.
    fs::copy_file(launcher_path(), appdir / "TarvoRecompiled");
    EXPECT_EQ(check_appdir(appdir).status, 0);
}

TEST(PayloadInterpreter, TakesAnExplicitCertificateFileElseTheFirstBundleTheMachineHas) {
    fs::path python = payload_dir() / "python/bin/python3";
    if (fs::is_symlink(python)) GTEST_SKIP() << "this build links the machine's Python";
    struct Case {
        std::string explicit_file;  // SSL_CERT_FILE, empty: unset
        std::string present;        // the one bundle path that exists
        std::string chosen;
    };
    const std::vector<Case> cases = {
        {"", "/etc/ssl/certs/ca-certificates.crt", "/etc/ssl/certs/ca-certificates.crt"},  // Debian, Ubuntu
        {"", "/etc/pki/tls/certs/ca-bundle.crt", "/etc/pki/tls/certs/ca-bundle.crt"},      // Fedora
        {"", "/etc/ssl/ca-bundle.pem", "/etc/ssl/ca-bundle.pem"},                          // openSUSE
        {"", "/etc/ssl/cert.pem", "/etc/ssl/cert.pem"},                                    // Arch
        {"", "/nowhere", "None"},
        {"/home/me/my.pem", "/etc/ssl/cert.pem", "/home/me/my.pem"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.present + " " + c.explicit_file);
        RunOptions options;
        options.env = kPlainEnv;
        auto chosen = run_program({python.string(), "-B", "-c",
                                   "import sys, sitecustomize as s\n"
                                   "env = {'SSL_CERT_FILE': sys.argv[1]} if sys.argv[1] else {}\n"
                                   "print(s.choose_cert_file(env, exists=lambda p: p == sys.argv[2]))\n",
                                   c.explicit_file, c.present},
                                  options);
        EXPECT_EQ(chosen.status, 0) << chosen.err;
        EXPECT_EQ(chosen.out, c.chosen + "\n");
    }
}
