/*
 * Builds the table of saved-file kinds that the crash, full-disk, read-only and link tests iterate
 * over, one row per kind of file. Each row bundles four parts: a prepare step that points
 * process-wide state (environment variables, the settings table) at the test folder, a save of
 * version 0 or 1, the file's path, and a reads_back check that goes through the launcher's own
 * reader. save and reads_back rely on what prepare set, so prepare comes first in each process
 * that saves. The vector is built once and shared, and tests address rows by their position in it.
 */
#include "reliability/save_kinds.h"

#include <cctype>
#include <cstdlib>
#include <memory>

#include "app/durable_file.h"
#include "app/flat_json.h"
#include "app/records.h"
#include "app/self_install.h"
#include "settings/catalogue.h"
#include "settings/store.h"
#include "songs/library.h"
#include "songs/playlists.h"

namespace reliability {

namespace {

// settings.ini: one Int key flips between two values.
SaveKind settings_kind() {
    // Static so the array outlives settings_kind's return; the lambdas reach it without capturing
    // it. Each prepare allocates a fresh array and installs it, so a kind prepared again starts
    // from a new table.
    static std::unique_ptr<app::SettingEntry[]> table;
    auto path = [](const fs::path& dir) { return dir / "settings.ini"; };
    return {
        "settings.ini",
        [](const fs::path&) {
            table.reset(new app::SettingEntry[app::kSettingsCatalogueSize]);
            app::settings_set_log_sink(nullptr);
            app::settings_install(table.get(), app::build_settings_catalogue(table.get()));
        },
        [path](const fs::path& dir, int version) {
            // The two versions differ only in this one value: 1600 for version 1 and 1280 for
            // version 0.
            app::settings_set_int("display", "window_width", version ? 1600 : 1280);
            return app::settings_save(path(dir).c_str()) == 0;
        },
        path,
        [path](const fs::path& dir, int version) {
            // reads_back demands that settings_load report at least kSettingsCatalogueSize, not
            // merely a non-negative result. The -1 default then makes a missing key fail for both
            // versions.
            if (app::settings_load(path(dir).c_str()) < app::kSettingsCatalogueSize) return false;
            return app::settings_get_int("display", "window_width", -1) == (version ? 1600 : 1280);
        },
    };
}

// install.json in the app user base: the remembered installation folder.
SaveKind install_record_kind() {
    auto path = [](const fs::path& dir) { return dir / "Games/TarvoRecompiled/install.json"; };
    auto folder = [](int version) { return std::string(version ? "/games/second/App" : "/games/first/App"); };
    return {
        "install.json",
        [](const fs::path& dir) { ::setenv("TARVO_APP_USER_BASE", dir.c_str(), 1); },
        [path, folder](const fs::path& dir, int version) {
            app::remember_install_folder(folder(version));
            // The result of remember_install_folder is not used. Success instead means the record
            // on disk, read under the record size limit, contains the folder just remembered.
            std::string text;
            return app::read_whole_file(path(dir), text, app::kRecordSizeLimit) &&
                   text.find(folder(version)) != std::string::npos;
        },
        path,
        [folder](const fs::path&, int version) { return app::remembered_install_folder() == folder(version); },
    };
}

// song-state/library.txt: one song switched on or off.
SaveKind library_kind() {
    // Both versions share the two paths and the ids derived from them. Only the second song's on
    // and interactive flags follow the version.
    auto entries = [](int version) {
        std::vector<app::SongEntry> songs(2);
        songs[0].path = "/music/one.mp3";
        songs[1].path = "/music/two.ogg";
        for (app::SongEntry& song : songs) song.id = app::song_id(song.path);
        songs[1].on = version == 1;
        songs[1].interactive = version == 1;
        return songs;
    };
    return {
        "library.txt",
        [](const fs::path& dir) { fs::create_directories(dir / "song-state"); },
        [entries](const fs::path& dir, int version) {
            std::string error;
            return app::save_song_library(dir, entries(version), error);
        },
        [](const fs::path& dir) { return app::library_file(dir); },
        [entries](const fs::path& dir, int version) {
            // Starts from the opposite version's entries, so the flags can match only if
            // apply_library_file really overwrote them from the file. For example, checking
            // version 1 starts with on=false and must end with true.
            std::vector<app::SongEntry> songs = entries(1 - version);
            app::apply_library_file(app::library_file(dir), songs);
            return songs[1].on == (version == 1) && songs[1].interactive == (version == 1);
        },
    };
}

// song-state/<profile>.txt: a profile's Beatbox with its two entries in one order or the other.
SaveKind beatbox_kind() {
    auto beatbox = [](int version) {
        app::Beatbox b;
        b.retail_line = "retail 3 1 0";
        b.entries = {{"u1a2b3c4d", 3, "Mine - Me"}, {"BB_07", 6, ""}};
        // Version 1 swaps the two entries, so the versions differ only in order, and reads_back
        // tells them apart by the first id.
        if (version) std::swap(b.entries[0], b.entries[1]);
        return b;
    };
    // The trailing false sets follows_own_links, so the link test expects any link standing in
    // this file's place to be replaced rather than written through.
    return {
        "beatbox",
        [](const fs::path& dir) { fs::create_directories(dir / "song-state"); },
        [beatbox](const fs::path& dir, int version) {
            std::string error;
            return app::save_beatbox(dir, "Kel", beatbox(version), error);
        },
        [](const fs::path& dir) { return app::beatbox_file(dir, "Kel"); },
        [](const fs::path& dir, int version) {
            app::Beatbox read;
            // Requires exactly two entries before comparing the first id; a file that lost or
            // duplicated an entry fails even if its order matches.
            return app::read_beatbox_file(app::beatbox_file(dir, "Kel"), read) && read.entries.size() == 2 &&
                   read.entries[0].id == (version ? "BB_07" : "u1a2b3c4d");
        },
        false,
    };
}

// location.json in the app's data folder: where the installed app is.
SaveKind app_record_kind() {
    // Only the app path changes between versions; the other two fields passed to write_app_record
    // stay fixed.
    auto app_path = [](int version) { return std::string(version ? "/apps/new/T.AppImage" : "/apps/old/T.AppImage"); };
    // prepare clears TARVO_APP_USER_BASE, which install_record_kind sets in the same process, and
    // points XDG_DATA_HOME at the folder where file() expects TarvoRecompiled/location.json. This
    // kind also ends in false, so links here are always replaced.
    return {
        "location.json",
        [](const fs::path& dir) {
            ::unsetenv("TARVO_APP_USER_BASE");
            ::setenv("XDG_DATA_HOME", dir.c_str(), 1);
        },
        [app_path](const fs::path&, int version) { return app::write_app_record(app_path(version), "1.2.4", "c1"); },
        [](const fs::path& dir) { return dir / "TarvoRecompiled/location.json"; },
        [app_path](const fs::path&, int version) { return app::read_app_record()["app"] == app_path(version); },
        false,
    };
}

}  // namespace

const std::vector<SaveKind>& save_kinds() {
    // Built on first call, including the call INSTANTIATE_TEST_SUITE_P makes to size its range. A
    // row's position here is its test parameter, so reordering rows renames nothing but changes
    // which index means which kind.
    static const std::vector<SaveKind> kinds = {settings_kind(), install_record_kind(), library_kind(), beatbox_kind(),
                                                app_record_kind()};
    return kinds;
}

std::string save_kind_test_name(size_t index) {
    std::string name = save_kinds()[index].name;
    for (char& c : name) {
        // The cast to unsigned char is needed because isalnum is undefined for negative char
        // values. "install.json" becomes "install_json" and "location.json" becomes
        // "location_json".
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    return name;
}

}  // namespace reliability
