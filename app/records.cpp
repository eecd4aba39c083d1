/*
 * Reads and writes the launcher's small JSON records: installed.json in the installation folder,
 * the record of the remembered install folder, app-location.txt and the payload's manifest.json.
 * Every read goes through read_record, with its size cap, and then parse_flat_json and value_of,
 * so a missing or oversized file gives empty values. load_install_state fills the process-wide
 * InstallState from installed.json. Its install field must be set beforehand, because every path
 * is built from it and take_play_lock uses the same folder.
 */
#include "app/records.h"

#include <strings.h>
#include <sys/stat.h>
#include <cerrno>

#include "app/app_image.h"
#include "app/durable_file.h"
#include "app/entry.h"
#include "app/flat_json.h"
#include "app/locations.h"
#include "app/process.h"
#include "app/trusted_path.h"
#include "settings/launcher_settings.h"

#include <cstdio>

namespace app {

namespace {

// Reads a record whole; an oversized one is refused with a line in the log and reads as missing.
bool read_record(const fs::path& path, std::string& text) {
    // errno is looked at only after a failed read. Only EFBIG, the size-limit case, is logged; a
    // missing file stays silent.
    if (read_whole_file(path, text, kRecordSizeLimit)) return true;
    if (errno == EFBIG)
        std::fprintf(stderr, "[APP] %s was not read: %s\n", path.c_str(),
                     read_error_text(EFBIG, kRecordSizeLimit).c_str());
    return false;
}

std::map<std::string, std::string> read_json_record(const fs::path& path) {
    std::string text;
    // The read's success is not checked; the parse of whatever text holds decides which keys come
    // back.
    read_record(path, text);
    return parse_flat_json(text);
}

// The error_code overload makes an unreachable folder count as not holding the file, instead of
// throwing.
bool holds_installed_json(const fs::path& folder) {
    std::error_code ec;
    return fs::is_regular_file(folder / "installed.json", ec);
}

// True only when both paths name the same existing file or folder; when either is missing or
// cannot be examined, the result is false.
bool same_object(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    return fs::equivalent(a, b, ec) && !ec;
}

}  // namespace

// Function-local static: created on first use and shared by every caller in the process.
InstallState& install_state() {
    static InstallState state;
    return state;
}

bool load_install_state() {
    InstallState& state = install_state();
    // Reset first so that a failed reload does not leave an earlier success visible.
    state.installed = false;
    state.problem.clear();

    std::string text;
    // A missing or oversized installed.json returns false with an empty problem, which means
    // nothing is installed.
    if (!read_record(state.install / "installed.json", text)) return false;
    auto record = parse_flat_json(text);
    state.data = value_of(record, "data");
    state.source = value_of(record, "source");
    state.executable = value_of(record, "executable");
    state.version = value_of(record, "version");
    state.source_commit = value_of(record, "source_commit");

    struct stat st;
    // An entry named .setup-transaction, of any type (lstat does not follow a link), takes
    // precedence over every other check.
    if (::lstat((state.install / ".setup-transaction").c_str(), &st) == 0) {
        state.problem = "An update was interrupted. Select Repair to recover the installation.";
    } else if (!state.source.empty() && !state.data.empty() && !state.executable.empty() &&
               is_executable(state.executable)) {
        // Changing into the game folder is also the test that it exists. On success the launcher's
        // working directory is now `source`.
        if (!change_directory(state.source))
            state.problem = "The installed game folder is missing. Select Repair to fix it.";
    } else {
        state.problem = "The installation is incomplete. Select Repair to fix it.";
    }
    if (!state.problem.empty()) return false;

    // Set only for a usable installation, so children started later see these values.
    set_env("TARVO_DATA", state.data.string());
    set_env("TARVO_INSTALL_DIR", state.install.string());
    open_settings(settings_file_for(state.data));
    state.installed = true;
    record_app_location();
    return true;
}

// The remembered folder counts only while it still holds installed.json. The default is returned
// even when it holds none.
fs::path find_install_folder(const std::string& from_command_line) {
    if (!from_command_line.empty()) return absolute_folder(from_command_line);
    std::string from_env = env_value("TARVO_INSTALL_DIR");
    if (!from_env.empty()) return absolute_folder(from_env);
    fs::path beside = installation_beside(executable_path().parent_path(), !app_image_path().empty());
    if (!beside.empty()) return beside;
    fs::path remembered = remembered_install_folder();
    if (!remembered.empty() && holds_installed_json(remembered)) return remembered;
    return default_locations().install;
}

fs::path installation_beside(const fs::path& program_folder, bool app_image) {
    if (app_image) return {};
    fs::path folder = program_folder;
    // Checks program_folder (i == 0) and up to five parents, and stops early at the root, whose
    // parent_path is itself. From /a/b/bin it checks /a/b/bin, then /a/b, /a and /, and each
    // parent also has to pass trusted_candidate.
    for (int i = 0; i < 6 && !folder.empty(); ++i) {
        if (holds_installed_json(folder) && (i == 0 || trusted_candidate(folder / "installed.json"))) return folder;
        if (folder == folder.parent_path()) break;
        folder = folder.parent_path();
    }
    return {};
}

std::string settings_file_for(const fs::path& data) {
    // An unset RECOMP_SETTINGS and an empty one both fall back to the data folder's file; "none",
    // "NONE" or "None" give an empty name.
    const char* chosen = std::getenv("RECOMP_SETTINGS");
    if (chosen) {
        if (strcasecmp(chosen, "none") == 0) return {};
        if (*chosen) return chosen;
    }
    return (data / data_entry::settings).string();
}

std::string installed_version(const fs::path& folder) {
    return value_of(read_json_record(folder / "installed.json"), "version");
}

fs::path remembered_install_folder() { return value_of(read_json_record(install_record_path()), "install"); }

void remember_install_folder(const fs::path& folder) {
    fs::path record = install_record_path();
    std::error_code ec;
    // The default folder is not written down. Removing the record lets find_install_folder fall
    // through to the default.
    if (same_object(folder, default_locations().install)) {
        fs::remove(record, ec);
        return;
    }
    fs::create_directories(record.parent_path(), ec);
    // json_quoted escapes the folder; the record is a single-key JSON object followed by a
    // newline.
    std::string line = "{" + json_quoted("install") + ": " + json_quoted(folder.string()) + "}\n";
    std::string error;
    // Written through a ".new" temporary file. The log line appears only when the write succeeded;
    // a failure is silent.
    if (write_file_durably(record, line, ".new", error))
        std::fprintf(stderr, "[APP] remembering the install folder %s\n", folder.c_str());
}

void forget_install_folder() {
    std::error_code ec;
    fs::remove(install_record_path(), ec);
}

void record_app_location() {
    fs::path app_image = app_image_path();
    const fs::path& install = install_state().install;
    std::error_code ec;
    // Only a copy running from an app image, with an existing install folder, records its
    // location.
    if (app_image.empty() || !fs::is_directory(install, ec)) return;
    fs::path record = install / "app-location.txt";
    std::string text;
    read_record(record, text);
    // Only the first line is compared. When the text has no newline, find returns npos and substr
    // takes the whole text.
    std::string first_line = text.substr(0, text.find('\n'));
    if (!text.empty() && first_line == app_image.string()) return;
    std::string error;
    write_file_durably(record, app_image.string() + "\n", ".pending", error);
}

std::string payload_manifest_value(const std::string& name) {
    const fs::path& payload = entry_state().setup_payload_dir;
    // Without a payload folder there is nothing to read, so every name gives empty.
    if (payload.empty()) return {};
    return value_of(read_json_record(payload / "manifest.json"), name.c_str());
}

}  // namespace app
