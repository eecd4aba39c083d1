// save_import.cpp: the save import's rules and its child process.
//
// Index
// [SECTION] result.ini
// [SECTION] Finding the importer and its command line
// [SECTION] Starting, polling, resetting
// [SECTION] Pick slot

#include "saves/save_import.h"

#include <signal.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/activities.h"
#include "app/entry.h"
#include "app/locations.h"
#include "app/private_dir.h"
#include "app/process.h"

namespace app {

namespace txt = save_import_text;

// Runs an external save importer as a child process and turns its report into state for the page.
// start_save_import finds the script and an interpreter, makes a private work folder in the
// temporary folder, builds the argument vector and spawns the child. poll_save_import, called
// repeatedly, notices the end, reads result.ini from that folder through parse_result_ini and
// import_outcome, and removes the folder. A check leaves a token and a count that a later import
// must send back. All of this shares the one process-wide SaveImportState returned here, built on
// first use.
SaveImportState& save_import_state() {
    static SaveImportState state;
    return state;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] result.ini
//--------------------------------------------------------------------------------------------------

ResultIni parse_result_ini(std::string_view text) {
    ResultIni ini;
    // Null until a header or the first key line; keys seen before any header land in the unnamed
    // section.
    std::map<std::string, std::string>* section = nullptr;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(start, end - start);
        // Moving past the newline before the checks means a last line without '\n' is still read,
        // and text ending in '\n' yields no extra empty line.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        // An overlong line stops parsing altogether, so every line after it is dropped too.
        if (line.size() > kResultIniMaxLine) break;
        // A header needs both brackets on a line of at least two characters. A repeated header
        // reopens the same map and merges its keys.
        if (line.size() >= 2 && line.front() == '[' && line.back() == ']') {
            section = &ini[std::string(line.substr(1, line.size() - 2))];
            continue;
        }
        // Splits at the first '=', so "a=b=c" sets key "a" to "b=c". Keys and values are not
        // trimmed, and a later duplicate key overwrites the earlier one.
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) continue;
        if (!section) section = &ini[std::string()];
        (*section)[std::string(line.substr(0, eq))] = std::string(line.substr(eq + 1));
    }
    return ini;
}

ResultIni read_result_ini(const fs::path& path) {
    // No link is followed, and a FIFO in its place cannot make the launcher wait.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    // Any open failure, a symbolic link in the final component included, yields an empty ini,
    // which import_outcome reports as no result.
    if (fd < 0) return {};
    struct stat st {};
    // The opened descriptor is checked, not the path, so the file judged is the one read;
    // non-regular files and anything over 65536 bytes are refused.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size > off_t(kResultIniMaxBytes)) {
        ::close(fd);
        return {};
    }
    // One byte past the limit is read, so a file that grew after fstat is noticed below.
    std::string bytes(kResultIniMaxBytes + 1, '\0');
    size_t got = 0;
    // read may return fewer bytes than asked, so it loops; EINTR retries, while end of file or any
    // other error stops with what was read.
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += size_t(n);
    }
    ::close(fd);
    if (got > kResultIniMaxBytes) return {};  // grew after it was measured
    bytes.resize(got);
    return parse_result_ini(bytes);
}

bool is_preview_token(std::string_view token) {
    // Only lower-case hexadecimal digits pass; "ABC" or "12g" fail and import_outcome then leaves
    // the token empty.
    return !token.empty() && token.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

// "12" gives 12, "+3" gives 3, "1e3" or "" give 0. Digits are added one at a time and 256 is
// returned as soon as the value passes it, at the third digit of "999", so a long run of digits
// cannot overflow.
int preview_count_of(std::string_view count) {
    bool negative = false;
    if (!count.empty() && (count.front() == '-' || count.front() == '+')) {
        negative = count.front() == '-';
        count.remove_prefix(1);
    }
    if (count.empty() || count.find_first_not_of("0123456789") != std::string_view::npos) return 0;
    // The sign is parsed only so that negative numbers, "-0" among them, come out as 0 rather than
    // as not-a-number.
    if (negative) return 0;
    long long value = 0;
    for (char c : count) {
        value = value * 10 + (c - '0');
        if (value > kMaxPreviewRows) return kMaxPreviewRows;
    }
    return int(value);
}

namespace {

// Returns a static empty string when the section or key is absent, so callers always get a valid
// reference; otherwise the reference points into `ini` and must not outlive it.
const std::string& value_of(const ResultIni& ini, const std::string& section, const std::string& key) {
    static const std::string none;
    auto s = ini.find(section);
    if (s == ini.end()) return none;
    auto k = s->second.find(key);
    return k == s->second.end() ? none : k->second;
}

}  // namespace

std::vector<PreviewRow> preview_rows_of(const ResultIni& ini) {
    std::vector<PreviewRow> rows;
    // Stops at the first gap: with profile.0, profile.1 and profile.3 present, only two rows come
    // back.
    for (int i = 0; i < kMaxPreviewRows; ++i) {
        auto s = ini.find("profile." + std::to_string(i));
        if (s == ini.end()) break;
        const std::string name = s->first;
        rows.push_back({value_of(ini, name, "name"), value_of(ini, name, "platform"), value_of(ini, name, "action")});
    }
    return rows;
}

// A missing message always counts as failure, even after exit status 0. Token, count and rows come
// only from a successful run whose status is "preview", so copying an outcome without them clears
// any earlier preview.
ImportOutcome import_outcome(const ResultIni& ini, bool ok) {
    ImportOutcome out;
    out.message = value_of(ini, "import", "message");
    out.failed = !ok;
    if (out.message.empty()) {
        out.message = txt::kNoResult;
        out.failed = true;
    }
    if (ok && value_of(ini, "import", "status") == "preview") {
        const std::string& token = value_of(ini, "import", "token");
        // An invalid token is dropped while the count and rows are still kept, so the rows show
        // but can_import_saves keeps Import off.
        if (is_preview_token(token)) out.token = token;
        out.count = preview_count_of(value_of(ini, "import", "count"));
        out.rows = preview_rows_of(ini);
    }
    return out;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Finding the importer and its command line
//--------------------------------------------------------------------------------------------------

ImporterPlaces current_importer_places() {
    // A failed current_path leaves working_folder empty rather than throwing.
    ImporterPlaces places;
    std::error_code ec;
    places.working_folder = fs::current_path(ec);
    places.payload = entry_state().setup_payload_dir;
#ifdef TARVO_BUILT_SOURCE_DIR
    // Only builds that define this macro get a fallback source folder.
    places.built_source = fs::path(TARVO_BUILT_SOURCE_DIR) / "payload" / "source";
#endif
    places.save_python = env_value("TARVO_SAVE_PYTHON");
    // Only the variable's presence counts; an empty value still marks an installed copy.
    places.installed_copy = std::getenv("TARVO_INSTALL_DIR") != nullptr;
    return places;
}

namespace {

bool regular_file(const fs::path& path) {
    std::error_code ec;
    // An empty path is refused before any filesystem call, and an error from is_regular_file
    // counts as false.
    return !path.empty() && fs::is_regular_file(path, ec);
}

fs::path importer_script(const fs::path& root) { return root / "scripts" / "save-import.py"; }

}  // namespace

// The script is searched under payload/source when a payload is set, else under the working
// folder, then under the built source folder. The interpreter is python/bin/python3 beside that
// root, else TARVO_SAVE_PYTHON, else python3 unless this is an installed copy, which gets
// kUnavailable. A payload /p gives /p/source/scripts/save-import.py with /p/python/bin/python3.
ImporterChoice find_save_importer(const ImporterPlaces& places) {
    ImporterChoice choice;
    fs::path root = places.payload.empty() ? places.working_folder : places.payload / "source";
    if (!regular_file(importer_script(root))) {
        root = places.built_source;
        if (root.empty() || !regular_file(importer_script(root))) {
            choice.error = txt::kMissing;
            return choice;
        }
    }
    choice.script = importer_script(root);
    const fs::path own = root.parent_path() / "python" / "bin" / "python3";
    if (regular_file(own))
        choice.interpreter = own.string();
    else if (!places.save_python.empty())
        choice.interpreter = places.save_python;
    else if (places.installed_copy)
        choice.error = txt::kUnavailable;
    else
        choice.interpreter = "python3";
    return choice;
}

std::vector<std::string> save_import_command(const ImporterChoice& importer, const std::string& source,
                                             const fs::path& save_dir, const fs::path& work_dir, bool include_options,
                                             bool replace_profiles, bool apply, const std::string& token) {
    // -B keeps Python from writing bytecode files; --report points into the run's own work folder,
    // where poll_save_import reads it back.
    std::vector<std::string> argv = {
        importer.interpreter, "-B",       importer.script.string(),          source, "--save-dir",
        save_dir.string(),    "--report", (work_dir / "result.ini").string()};
    if (include_options) argv.push_back("--include-options");
    if (replace_profiles) argv.push_back("--force");
    // An import sends the previewed token after --expect; a check sends --dry-run and no token.
    if (apply) {
        argv.push_back("--expect");
        argv.push_back(token);
    } else {
        argv.push_back("--dry-run");
    }
    return argv;
}

std::string save_import_work_name(long pid, long long clock_ticks) {
    // pid 4321 and 17 ticks give "tarvo-save-import-4321-17".
    return "tarvo-save-import-" + std::to_string(pid) + "-" + std::to_string(clock_ticks);
}

fs::path make_save_work_folder(const fs::path& parent, const std::string& name, const char*& problem) {
    std::string why;
    fs::path work = make_private_dir(fresh_names(name), why, parent);
    // A reason starting with "could not protect" maps to kNotProtected, any other to
    // kNoWorkFolder; the full reason goes to stderr, and `problem` is left untouched on success.
    if (work.empty()) {
        problem = why.starts_with("could not protect") ? txt::kNotProtected : txt::kNoWorkFolder;
        std::fprintf(stderr, "[SAVE-IMPORT] %s\n", why.c_str());
    }
    return work;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Starting, polling, resetting
//--------------------------------------------------------------------------------------------------

namespace {

// The failure flag is cleared too, but import_message is left for the caller to set or clear.
void clear_preview(SaveImportState& state) {
    state.preview_token.clear();
    state.preview_rows.clear();
    state.preview_count = 0;
    state.import_failed = false;
}

// Returns false so each start path can end in `return fail_start(...)`; the message is both shown
// on the page and logged.
bool fail_start(SaveImportState& state, const char* message) {
    clear_preview(state);
    state.import_message = message;
    state.import_failed = true;
    std::fprintf(stderr, "[SAVE-IMPORT] %s\n", message);
    std::fflush(stderr);
    return false;
}

// Clearing the path afterwards makes a second call do nothing.
void remove_work_folder(SaveImportState& state) {
    if (!state.import_work_dir.empty()) remove_private_dir(state.import_work_dir);
    state.import_work_dir.clear();
}

}  // namespace

bool start_save_import(SaveImportState& state, const ImporterPlaces& places, const fs::path& save_dir,
                       const std::string& source, bool include_options, bool replace_profiles, bool apply) {
    // The guards run before anything is created. An import with no token or a count of 0 returns
    // false and leaves the message as it was.
    if (state.import_running || source.empty()) return false;
    if (apply && (state.preview_token.empty() || state.preview_count <= 0)) return false;

    const ImporterChoice importer = find_save_importer(places);
    if (importer.error) return fail_start(state, importer.error);

    std::error_code ec;
    const fs::path temp = fs::temp_directory_path(ec);
    if (ec || temp.empty()) return fail_start(state, txt::kNoTempFolder);
    // Clock ticks in the clock's own unit; together with the pid they give each run its own folder
    // name.
    const long long ticks = std::chrono::system_clock::now().time_since_epoch().count();
    const char* problem = nullptr;
    const fs::path work = make_save_work_folder(temp, save_import_work_name(long(::getpid()), ticks), problem);
    if (work.empty()) return fail_start(state, problem);

    // The token is read here, before clear_preview below empties it; the argument vector carries
    // the copy.
    const std::string token = state.preview_token;
    const std::vector<std::string> argv =
        save_import_command(importer, source, save_dir, work, include_options, replace_profiles, apply, token);
    int pid = 0;
    std::string error;
    if (!spawn_closed_child(argv, pid, error)) {
        std::fprintf(stderr, "[SAVE-IMPORT] could not start %s: %s\n", argv[0].c_str(), error.c_str());
        // The folder made above is removed when the spawn fails, so a failed start leaves nothing
        // behind.
        remove_private_dir(work);
        return fail_start(state, txt::kNotStarted);
    }
    state.import_work_dir = work;
    state.import_pid = pid;
    state.import_running = true;
    state.import_applying = apply;
    // The run is marked before the preview is cleared, so Import stays off until this run's result
    // arrives.
    clear_preview(state);
    state.import_message = apply ? txt::kImporting : txt::kChecking;
    return true;
}

bool start_save_import(const std::string& source, bool include_options, bool replace_profiles, bool apply) {
    if (installation_claimed()) return false;  // the saves are being backed up and removed
    return start_save_import(save_import_state(), current_importer_places(), game_path(GamePath::saves), source,
                             include_options, replace_profiles, apply);
}

// Returns early while the child runs. A non-positive pid ends the run at once with
// kChildSignalled, and only result 0 counts as ok, so that case reads as a failure.
void poll_save_import(SaveImportState& state) {
    if (!state.import_running) return;
    int result = kChildSignalled;
    if (state.import_pid > 0) {
        int pid = state.import_pid;
        result = poll_child(pid);
        if (result == kChildRunning && pid != 0) return;
    }
    state.import_pid = -1;
    state.import_running = false;
    const bool ok = result == 0;

    // The report is read before remove_work_folder below deletes it; a missing or refused file
    // gives the kNoResult message.
    const ImportOutcome outcome = import_outcome(read_result_ini(state.import_work_dir / "result.ini"), ok);
    state.import_message = outcome.message;
    state.import_failed = outcome.failed;
    state.preview_token = outcome.token;
    state.preview_count = outcome.count;
    state.preview_rows = outcome.rows;
    std::fprintf(stderr, "[SAVE-IMPORT] %s\n", state.import_message.c_str());
    std::fflush(stderr);
    remove_work_folder(state);
}

void poll_save_import() { poll_save_import(save_import_state()); }

bool save_import_busy() { return save_import_state().import_running; }

// Does nothing unless a run is going. Whichever branch is taken, the pid and running flag are
// cleared and the work folder removed now, since nothing will read the report.
void abandon_save_import(SaveImportState& state) {
    if (!state.import_running) return;
    std::fprintf(stderr, "[SAVE-IMPORT] the launcher closed while the importer ran; its result is not read\n");
    std::fflush(stderr);
    if (state.import_pid > 0 && !state.import_applying) {
        // A check only reads: it is ended rather than left running behind the closed window.
        ::kill(pid_t(state.import_pid), SIGKILL);
        // Reaped at once after the kill, so no zombie is left for the closing launcher.
        wait_child(state.import_pid);
    } else if (state.import_pid > 0) {
        // An import changing the saves is left to finish, so no profile is left half replaced.
        const int pid = state.import_pid;
        // The detached thread reaps the import without blocking the caller; it only captures the
        // pid by value, not the state.
        std::thread([pid] {
            int status = 0;
            // Retries only when interrupted; any other return ends the thread.
            while (::waitpid(pid_t(pid), &status, 0) < 0 && errno == EINTR) {}
        }).detach();
    }
    state.import_pid = -1;
    state.import_running = false;
    remove_work_folder(state);
}

void abandon_save_import() { abandon_save_import(save_import_state()); }

// Ignored while running so the run's "Checking" or "Importing" message stays.
void reset_save_preview(SaveImportState& state) {
    if (state.import_running) return;
    state.import_message.clear();
    clear_preview(state);
}

void reset_save_preview() { reset_save_preview(save_import_state()); }

// import_source[0] tests for a non-empty path without scanning the whole buffer.
bool can_check_saves(const SaveImportState& state) { return !state.import_running && state.import_source[0]; }

bool can_import_saves(const SaveImportState& state) {
    // Needs both a token and a positive count, the same pair start_save_import checks again for an
    // import.
    return !state.import_running && !state.preview_token.empty() && state.preview_count > 0;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Pick slot
//--------------------------------------------------------------------------------------------------

SavePickSlot& save_pick_slot() {
    // Built on first use; its mutex is what the dialog callback and the UI thread share.
    static SavePickSlot slot;
    return slot;
}

// Only paths[0] is kept, and a later pick overwrites one not yet taken.
void store_picked_save_path(SavePickSlot& slot, const char* const* paths) {
    if (!paths || !paths[0]) return;
    std::lock_guard lock(slot.mutex);
    slot.chosen = paths[0];
    slot.pending = true;
}

bool take_picked_save_path(SavePickSlot& slot, SaveImportState& state) {
    // Checked before locking, so a picked path waits in the slot until the run ends.
    if (state.import_running) return false;
    std::lock_guard lock(slot.mutex);
    if (!slot.pending) return false;
    // A 40000-byte path copies 32767 bytes and puts the NUL at index 32767.
    const size_t n = std::min(slot.chosen.size(), kImportSourceSize - 1);
    std::memcpy(state.import_source, slot.chosen.data(), n);
    state.import_source[n] = '\0';
    slot.pending = false;
    // Dropping the preview here matches what editing the field by hand does.
    reset_save_preview(state);
    return true;
}

}  // namespace app
