// The real AppImage under the virtual display: installing itself from a download folder and
// handing over, updating an older installed copy, and updating itself from a local release
// service. The runtime mounts with FUSE where it can and extracts otherwise, so these run either way.
#include <sys/stat.h>
#include <unistd.h>

#include "app/flat_json.h"
#include "support/release_server.h"
#include "ui_fixture.h"

namespace ui_e2e {

namespace {

fs::path app_image() { return build_dir() / "TarvoRecompiled.AppImage"; }

size_t count_of(const std::string& text, const std::string& piece) {
    size_t n = 0;
    for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
    return n;
}

class AppImageRun : public LauncherWindow {
protected:
    fs::path downloads = home / "Downloads";
    fs::path installed = home / "Applications/TarvoRecompiled.AppImage";
    fs::path record = home / ".local/share/TarvoRecompiled/location.json";

    // The same build packed as if its setup files were 1.3.0: the release the release service offers.
    static fs::path newer_image() {
        static TempDir dir;
        static fs::path image = [] {
            fs::path out = dir / "TarvoRecompiled-1.3.0.AppImage";
            RunOptions plain;
            plain.env = {{"PATH", "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"}};
            run_program({(source_dir() / "scripts/appimage.sh").string(), "--pack-only", "--build-dir",
                         build_dir().string(), "--version", "1.3.0", "--out", out.string()},
                        plain);
            return out;
        }();
        return image;
    }

    AppImageRun() {
        env.erase("TARVO_APP_USER_BASE");  // the default installed app lives under HOME
        env["TMPDIR"] = (home / "tmp").string();
        env["TARVO_STAND_IN_STEP_MS"] = "40";
        fs::create_directories(home / "tmp");
        fs::create_directories(downloads);
        fs::copy_file(app_image(), downloads / "TarvoRecompiled.AppImage");
    }

    const RunResult& run_image(const fs::path& image, const std::string& script,
                               const std::vector<std::string>& args = {}) {
        fs::remove_all(home / "logs");
        env["RECOMP_LAUNCHER_SCRIPT"] = script;
        RunOptions options;
        options.env = env;
        options.cwd = downloads;
        options.timeout = std::chrono::seconds(90);
        std::vector<std::string> argv{image.string()};
        argv.insert(argv.end(), args.begin(), args.end());
        result = run_program(argv, options);
        return result;
    }

    // The local release service in `mode` (see tests/support/release_server.py).
    void offer_release(const std::string& mode) {
        static testing_support::ReleaseServer server(newer_image(), "v1.3.0");
        env["TARVO_RELEASES_API"] = server.api(mode);
        env["SSL_CERT_FILE"] = server.ca_file().string();
    }
};

}  // namespace

TEST_F(AppImageRun, InstallsFromADownloadFolderAndHandsOverWithTheSameArguments) {
    ASSERT_TRUE(fs::exists(app_image())) << "build the appimage target first";
    env["RECOMP_LAUNCHER_SCRIPT_AFTER_UPDATE"] = "1500:quit";
    run_image(downloads / "TarvoRecompiled.AppImage", "800:uiwait:install.start;30000:quit",
              {"--launcher", "--install", (home / "Game").string()});
    EXPECT_EQ(result.status, 0) << log();
    ASSERT_TRUE(fs::exists(installed)) << log();
    EXPECT_EQ(read_file(installed), read_file(downloads / "TarvoRecompiled.AppImage"));
    struct stat st {};
    ::stat(installed.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    EXPECT_FALSE(fs::exists(installed.string() + ".new"));
    auto written = app::parse_flat_json(read_file(record));
    EXPECT_EQ(written["app"], installed.string());
    EXPECT_EQ(written["version"], "1.2.4");

    EXPECT_TRUE(logged("[APP] installed the app as " + installed.string() + "\n")) << log();
    EXPECT_TRUE(logged("[APP] starting the updated app: " + installed.string() + "\n")) << log();
    // Both starts saw the same --install; the second one ran as the installed copy.
    EXPECT_EQ(count_of(log(), "install " + (home / "Game").string() + " (not installed)"), 2u) << log();
    EXPECT_FALSE(logged("handing over")) << log();
    // The mount or extraction folders are gone.
    EXPECT_TRUE(fs::is_empty(home / "tmp")) << log();
}

TEST_F(AppImageRun, AnOlderInstalledCopyIsUpdatedThenHandedOver) {
    write_file(installed, "an older app");
    fs::permissions(installed, fs::perms(0755));
    write_file(record, "{\"app\": \"" + installed.string() + "\", \"version\": \"1.2.3\", \"commit\": \"old\"}\n");
    run_image(downloads / "TarvoRecompiled.AppImage", "1500:quit");
    EXPECT_EQ(result.status, 0) << log();
    EXPECT_TRUE(logged("[APP] updating the installed app " + installed.string() + " from v1.2.3 (build old) to v1.2.4"))
        << log();
    EXPECT_TRUE(logged("[APP] handing over to the installed app: " + installed.string() + "\n")) << log();
    EXPECT_EQ(read_file(installed), read_file(downloads / "TarvoRecompiled.AppImage"));
    EXPECT_EQ(app::parse_flat_json(read_file(record))["version"], "1.2.4");
    EXPECT_TRUE(logged("[UI] launcher closed: quit")) << log();
}

TEST_F(AppImageRun, AnInstalledCopyWithoutARecordIsAskedForItsVersion) {
    // A copy from before the self-check: it knows no such option.
    write_file(installed, "#!/bin/sh\necho \"Unknown option: $1\" >&2\nexit 1\n");
    fs::permissions(installed, fs::perms(0755));
    run_image(downloads / "TarvoRecompiled.AppImage", "1500:quit");
    EXPECT_EQ(result.status, 0) << log();
    EXPECT_TRUE(logged("[APP] the installed app " + installed.string() + " did not name its version (exit 1)\n"))
        << log();
    EXPECT_TRUE(logged("[APP] updating the installed app " + installed.string() + " from an unknown version to v1.2.4"))
        << log();
    EXPECT_EQ(read_file(installed), read_file(downloads / "TarvoRecompiled.AppImage"));
    EXPECT_EQ(app::parse_flat_json(read_file(record))["version"], "1.2.4");

    // A newer copy is handed over to as it is, and its version is recorded.
    fs::remove(record);
    fs::copy_file(newer_image(), installed, fs::copy_options::overwrite_existing);
    run_image(downloads / "TarvoRecompiled.AppImage", "1500:quit");
    EXPECT_EQ(result.status, 0) << log();
    EXPECT_TRUE(logged("[APP] the installed app " + installed.string() + " is v1.3.0")) << log();
    EXPECT_TRUE(logged("[APP] handing over to the installed app: " + installed.string() + "\n")) << log();
    EXPECT_FALSE(logged("updating the installed app")) << log();
    EXPECT_EQ(read_file(installed), read_file(newer_image()));
    EXPECT_EQ(app::parse_flat_json(read_file(record))["version"], "1.3.0");
}

TEST_F(AppImageRun, UpdatesFromTheReleaseServiceRestartsAndGoesOnToTheGameUpdate) {
    install_stand_in_game();
    write_file(data / "extraction-state.json", "{}\n");
    fs::create_directories(installed.parent_path());
    fs::copy_file(app_image(), installed);
    write_file(record, "{\"app\": \"" + installed.string() + "\", \"version\": \"1.2.4\", \"commit\": \"\"}\n");

    // A checksum that does not match: the engine's message, the app untouched.
    offer_release("badsum");
    run_image(installed,
              "1000:uiwait:home.update;1500:uiwait:update.download;2000:uiwait:update.back;15000:uiwait:Quit");
    EXPECT_TRUE(
        logged("[APP] update: download ended, exit 1 (The downloaded app does not match the release's "
               "checksum. Nothing was changed.)"))
        << log();
    EXPECT_TRUE(read_file(installed) == read_file(app_image()));
    EXPECT_FALSE(fs::exists(installed.parent_path() / ".TarvoRecompiled.AppImage.update"));

    // The right checksum: the new app replaces this one and restarts with --updated.
    fs::remove(home / ".cache/TarvoRecompiled/app-update.txt");
    offer_release("good");
    env["RECOMP_LAUNCHER_SCRIPT_AFTER_UPDATE"] = "1000:uiwait:setup.play";
    run_image(installed, "1000:uiwait:home.update;1500:uiwait:update.download", {"--launcher"});
    EXPECT_TRUE(logged("[APP] update: v1.3.0 is in place at " + installed.string() + "; starting it\n")) << log();
    EXPECT_TRUE(read_file(installed) == read_file(newer_image()));
    EXPECT_FALSE(fs::exists(installed.parent_path() / ".TarvoRecompiled.AppImage.update"));
    EXPECT_TRUE(logged("(v1.3.0), just updated\n")) << log();
    EXPECT_TRUE(logged("[APP] setup update ended: exit 0")) << log();
    EXPECT_TRUE(logged("[APP] install " + install.string() + ", version 1.3.0\n")) << log();
    EXPECT_EQ(app::parse_flat_json(read_file(record))["version"], "1.3.0");
}

// The packed image, unpacked elsewhere: nothing in it leads outside, its interpreter runs from there
// with only its own libraries and finds the certificate file it is given, and the desktop files are in.
TEST(AppImageContents, RunsItsOwnInterpreterFromAnywhereAndCarriesTheDesktopFiles) {
    ASSERT_TRUE(fs::exists(app_image())) << "build the appimage target first";
    TempDir dir;
    fs::path appdir = dir / "elsewhere/AppDir";
    fs::create_directories(appdir.parent_path());
    RunOptions plain;
    plain.env = {{"PATH", "/usr/sbin:/usr/bin:/sbin:/bin"}};
    auto unpacked = run_program(
        {"/usr/bin/unsquashfs", "-q", "-no-progress", "-o",
         std::to_string(fs::file_size(build_dir() / "appimage-runtime")), "-d", appdir.string(), app_image().string()},
        plain);
    ASSERT_EQ(unpacked.status, 0) << unpacked.out << unpacked.err;
    auto checked = run_program({(source_dir() / "scripts/check-appdir.sh").string(), appdir.string()}, plain);
    EXPECT_EQ(checked.status, 0) << checked.out;

    fs::path python = appdir / "payload/python/bin/python3";
    ASSERT_TRUE(fs::is_regular_file(python) && !fs::is_symlink(python));
    write_file(dir / "empty.pem", "");
    // A bundle with certificates in it, and an empty one: the file named is the one OpenSSL reads.
    std::vector<std::pair<std::string, bool>> cert_files = {{(dir / "empty.pem").string(), false}};
    if (fs::exists("/etc/ssl/certs/ca-certificates.crt"))
        cert_files.push_back({"/etc/ssl/certs/ca-certificates.crt", true});
    for (const auto& [cert_file, some] : cert_files) {
        SCOPED_TRACE(cert_file);
        RunOptions options = plain;
        options.env["SSL_CERT_FILE"] = cert_file;
        options.env["LD_LIBRARY_PATH"] = (dir / "nothing").string();
        auto ran = run_program({python.string(), "-B", "-c",
                                "import sys, os, ssl, zlib, zipfile, hashlib, json, lzma, bz2\n"
                                "print(sys.version_info[:2], sys.prefix == os.path.dirname(os.path.dirname("
                                "sys.executable)), os.environ['SSL_CERT_FILE'])\n"
                                "print(len(ssl.create_default_context().get_ca_certs()) > 0)\n"},
                               options);
        EXPECT_EQ(ran.status, 0) << ran.err;
        EXPECT_EQ(ran.out, "(3, 9) True " + cert_file + "\n" + (some ? "True" : "False") + "\n") << ran.err;
    }

    for (const char* file : {"TarvoRecompiled.desktop", "usr/share/icons/hicolor/scalable/apps/TarvoRecompiled.svg",
                             "usr/share/metainfo/org.tarvorecompiled.TarvoRecompiled.metainfo.xml"}) {
        EXPECT_TRUE(fs::is_regular_file(appdir / file)) << file;
    }
    // The icon the desktop shows for the image: a 256x256 PNG.
    std::string icon = read_file(appdir / ".DirIcon");
    ASSERT_GE(icon.size(), 24u);
    EXPECT_EQ(icon.substr(1, 3), "PNG");
    EXPECT_EQ(icon.substr(16, 8), std::string("\0\0\x01\0\0\0\x01\0", 8));
}

// Another user leaves an installation and a payload in the shared temporary folder, beside the
// folder the runtime mounts the image in. Neither is looked at: the payload is the image's own,
// and nothing planted runs.
TEST_F(AppImageRun, FilesPlantedBesideTheMountAreNotTaken) {
    const fs::path shared = home / "tmp";  // TMPDIR: the runtime mounts the image in here
    fs::permissions(shared, fs::perms(01777));
    const fs::path ran = home / "planted-code-ran";
    const std::string planted_program = "#!/bin/sh\necho \"$0\" >> " + ran.string() + "\n";
    write_file(shared / "installed.json", "{\"data\": \"" + (shared / "m-data").string() + "\", \"source\": \"" +
                                              (shared / "m-game").string() + "\", \"executable\": \"" +
                                              (shared / "m-game/tarvo-kelmar").string() +
                                              "\", \"version\": \"1.2.4\"}\n");
    write_file(shared / "m-game/tarvo-kelmar", planted_program);
    write_file(shared / "m-data/settings.ini", "[launcher]\nskip = true\n");
    write_file(shared / "Resources/payload/manifest.json", "{\"version\": \"1.2.4\"}\n");
    write_file(shared / "Resources/payload/engine/engine.py", "");
    write_file(shared / "Resources/payload/python/bin/python3", planted_program);
    for (const fs::path& program : {shared / "m-game/tarvo-kelmar", shared / "Resources/payload/python/bin/python3"})
        testing_support::make_executable(program);
    if (::geteuid() == 0) {  // as the other user would have left them
        for (const auto& entry : fs::recursive_directory_iterator(shared))
            ASSERT_EQ(::lchown(entry.path().c_str(), 65534, 65534), 0);
    }

    run_image(downloads / "TarvoRecompiled.AppImage", "2500:quit");
    EXPECT_EQ(result.status, 0) << log();
    EXPECT_FALSE(logged("install " + shared.string() + " (")) << log();
    EXPECT_FALSE(logged("setup files " + shared.string() + "/Resources")) << log();
    EXPECT_TRUE(logged("/.mount_")) << log();
    EXPECT_TRUE(logged("/payload (v1.2.4)")) << log();
    EXPECT_FALSE(fs::exists(ran)) << read_file(ran);
    // What the test planted goes; anything else left in the folder is the launcher's and shows.
    for (const char* planted : {"installed.json", "m-game", "m-data", "Resources"}) fs::remove_all(shared / planted);
}

}  // namespace ui_e2e
