// save_import: bringing Story profiles over from Xbox and PS2 exports through the payload's save
// importer. A check (dry run) returns a preview and a token; the import passes the token back so that
// only what was previewed is applied. The launcher finds the importer and an interpreter, gives the run
// a private result folder, starts it without a shell and reads its result.ini. No drawing here: the
// "Import saves" popup lives in saves/pages/.
#pragma once

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace app {

namespace fs = std::filesystem;

inline constexpr size_t kImportSourceSize = 32768;  // bytes of the source buffer, with its NUL
inline constexpr int kMaxPreviewRows = 256;
inline constexpr size_t kResultIniMaxBytes = 65536;
inline constexpr size_t kResultIniMaxLine = 8192;

// Every text the launcher itself shows for a save import.
namespace save_import_text {
inline constexpr const char* kMissing = "The save importer is missing. Repair this installation and try again.";
inline constexpr const char* kUnavailable = "The save importer is unavailable. Repair this installation and try again.";
inline constexpr const char* kNoTempFolder = "Could not find a temporary folder for save import.";
inline constexpr const char* kNoWorkFolder = "Could not create a temporary folder for save import.";
inline constexpr const char* kNotProtected = "Could not protect the save import result folder.";
inline constexpr const char* kNotStarted =
    "Could not start the save importer. Repair the app, or check Python in a source build.";
inline constexpr const char* kNoResult =
    "The save importer stopped without a result. Check the launcher log and try again.";
inline constexpr const char* kChecking = "Checking saves...";
inline constexpr const char* kImporting = "Importing saves...";
}  // namespace save_import_text

struct PreviewRow {
    std::string profile;  // the profile's name
    std::string from;     // the platform it comes from
    std::string action;   // what the importer will do or did
};

// The save import state (process-wide, UI thread).
struct SaveImportState {
    char import_source[kImportSourceSize] = {};
    bool include_options = false;
    bool replace_profiles = false;
    bool import_running = false;
    int import_pid = -1;           // -1: none
    bool import_applying = false;  // the run changes the saves (not a check)
    fs::path import_work_dir;      // the private result folder of the current run
    std::string import_message;
    bool import_failed = false;
    std::string preview_token;  // lower-case hexadecimal; empty: no preview
    int preview_count = 0;      // 0..256
    std::vector<PreviewRow> preview_rows;
    bool popup_open = false;  // the "Import saves" popup is wanted open
};

SaveImportState& save_import_state();

//--------------------------------------------------------------------------------------------------
// [SECTION] result.ini
//--------------------------------------------------------------------------------------------------

// Sections by name, keys by name; lines before the first section are in the section "".
using ResultIni = std::map<std::string, std::map<std::string, std::string>>;

// Reads result.ini text: LF lines, a trailing CR removed, a line over 8192 characters ends the
// reading, "[name]" starts a section, "key=value" sets a key (the last line wins), other lines ignored.
ResultIni parse_result_ini(std::string_view text);

// The file at `path` when it is a regular file (not a link) of at most 64 KiB; empty otherwise.
ResultIni read_result_ini(const fs::path& path);

// A token is accepted only when it is made of "0123456789abcdef" (and not empty).
bool is_preview_token(std::string_view token);

// "count" as a number of profiles: decimal, clamped to 0..256; anything not a number is 0.
int preview_count_of(std::string_view count);

// The numbered "profile.N" sections from 0 up to the first missing one, at most 256.
std::vector<PreviewRow> preview_rows_of(const ResultIni& ini);

// What a finished run leaves for the page: `ok` is true when the importer exited with status 0.
struct ImportOutcome {
    std::string message;
    bool failed = false;
    std::string token;
    int count = 0;
    std::vector<PreviewRow> rows;
};
ImportOutcome import_outcome(const ResultIni& ini, bool ok);

//--------------------------------------------------------------------------------------------------
// [SECTION] Finding and starting the importer
//--------------------------------------------------------------------------------------------------

// Where the importer may be found.
struct ImporterPlaces {
    fs::path working_folder;      // the current working folder
    fs::path payload;             // the setup payload, empty when this copy has none
    fs::path built_source;        // the source folder compiled into source builds (may be empty)
    std::string save_python;      // TARVO_SAVE_PYTHON ("" when unset or empty)
    bool installed_copy = false;  // TARVO_INSTALL_DIR is set
};

// The places of this process.
ImporterPlaces current_importer_places();

// The script and its interpreter, or `error` (one of the texts above) when there is none. An
// interpreter without "/" is looked up in PATH when started.
struct ImporterChoice {
    fs::path script;
    std::string interpreter;
    const char* error = nullptr;
};
ImporterChoice find_save_importer(const ImporterPlaces& places);

// The importer's argument vector, in its fixed order.
std::vector<std::string> save_import_command(const ImporterChoice& importer, const std::string& source,
                                             const fs::path& save_dir, const fs::path& work_dir, bool include_options,
                                             bool replace_profiles, bool apply, const std::string& token);

// "tarvo-save-import-<pid>-<clock ticks>".
std::string save_import_work_name(long pid, long long clock_ticks);

// Makes a new folder, mode 0700, in `parent`: `name`, or when anything already has that name,
// `name` with a fresh suffix. Empty with `problem` set to the text of what failed.
fs::path make_save_work_folder(const fs::path& parent, const std::string& name, const char*& problem);

// Starts a check (apply false) or an import (apply true). False when it did not start; the reason is
// then in import_message (nothing at all happens while running, for an empty source, or for an import
// without a preview).
bool start_save_import(SaveImportState& state, const ImporterPlaces& places, const fs::path& save_dir,
                       const std::string& source, bool include_options, bool replace_profiles, bool apply);
bool start_save_import(const std::string& source, bool include_options, bool replace_profiles, bool apply);

// Reaps a finished importer without waiting and takes its result; removes the result folder.
void poll_save_import(SaveImportState& state);
void poll_save_import();

bool save_import_busy();

// The window closes while the importer runs: its result will never be read, so the result folder
// goes now. The importer is left to finish (stopping it could cut a profile in half) and is reaped
// in the background.
void abandon_save_import(SaveImportState& state);
void abandon_save_import();

// Forgets the message, the preview and the failure; does nothing while the importer runs.
void reset_save_preview(SaveImportState& state);
void reset_save_preview();

// What "Check saves" and "Import" need to be enabled.
bool can_check_saves(const SaveImportState& state);
bool can_import_saves(const SaveImportState& state);

//--------------------------------------------------------------------------------------------------
// [SECTION] The pick slot: the file and folder dialogs hand their path over from any thread
//--------------------------------------------------------------------------------------------------

struct SavePickSlot {
    std::mutex mutex;
    std::string chosen;
    bool pending = false;
};
SavePickSlot& save_pick_slot();

// The dialogs' completion: keeps the first chosen path (none: nothing).
void store_picked_save_path(SavePickSlot& slot, const char* const* paths);

// Once a frame: a pending path goes into import_source (cut to 32767 bytes) and drops the preview.
// Held back while the importer runs. True when a path was taken.
bool take_picked_save_path(SavePickSlot& slot, SaveImportState& state);

}  // namespace app
