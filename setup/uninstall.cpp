/*
 * Runs the uninstall on a detached worker thread and shares its progress with the UI through one
 * process-wide Uninstall record. The UI first calls prepare_uninstall, which picks a backup folder
 * and measures in the background what would be deleted. start_uninstall checks the refusals,
 * builds an UninstallJob and starts run_uninstall, which moves stage to done or stopped. Each step
 * writes its step text, and on failure the reason, under the mutex before the stage changes.
 * retry_uninstall returns a stopped run to idle, and settle_uninstall lets go of the installation
 * once the run is done.
 */
#include "setup/uninstall.h"

#include <SDL3/SDL.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/activities.h"
#include "app/durable_file.h"
#include "app/engine.h"
#include "app/entry.h"
#include "app/locations.h"
#include "app/process.h"
#include "app/records.h"
#include "settings/launcher_settings.h"
#include "setup/runner.h"
#include "steam/steam.h"

namespace app {

namespace {

const char* const kNotMadeBySetup = "The data folder is not one setup made on its own, so it is left as it is.";
const char* const kNoExtractionState =
    "The data folder has no extraction-state.json, so it was not made by setup and is left as it is.";
const char* const kNoSetupFiles =
    "This copy of the app has no setup files. Start it with --payload <setup payload folder>.";

// Absolute, with existing links resolved; when either call fails it falls back to the lexical
// form, so a comparison still has a path to use.
fs::path resolved(const fs::path& path) {
    std::error_code ec;
    fs::path absolute = fs::absolute(path, ec);
    if (ec) return path.lexically_normal();
    fs::path canonical = fs::weakly_canonical(absolute, ec);
    return ec ? absolute.lexically_normal() : canonical;
}

std::string local_time(const char* format) {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buffer[64];
    std::strftime(buffer, sizeof buffer, format, &local);
    return buffer;
}

void set_step(const std::string& step) {
    Uninstall& u = uninstall_state();
    {
        std::lock_guard<std::mutex> lock(u.mutex);
        u.report.step = step;
    }
    std::fprintf(stderr, "[APP] uninstall: %s\n", step.c_str());
    std::fflush(stderr);
}

// The failure is stored before stage becomes stopped, so a thread that sees the stopped stage and
// then reads the report finds the reason.
void stop(const std::string& failure) {
    Uninstall& u = uninstall_state();
    {
        std::lock_guard<std::mutex> lock(u.mutex);
        u.report.failure = failure;
    }
    std::fprintf(stderr, "[APP] uninstall stopped: %s\n", failure.c_str());
    std::fflush(stderr);
    u.stage.store(kUninstallStopped);
}

// Sets one of the report's fields under the mutex.
template <typename Field, typename Value>
void report_set(Field UninstallReport::*field, const Value& value) {
    Uninstall& u = uninstall_state();
    std::lock_guard<std::mutex> lock(u.mutex);
    u.report.*field = value;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Steps
//--------------------------------------------------------------------------------------------------

// The mount table has a line of a few hundred bytes per mount; even thousands of mounts fit.
constexpr size_t kMountTableSizeLimit = 16 << 20;

// Before anything changes: no other file system may be mounted where the data folder's own
// entries are deleted, since a recursive delete would empty it.
bool check_mounts(const UninstallJob& job) {
    set_step("Checking the data folder");
    std::string table;
    if (!read_whole_file(job.mountinfo, table, kMountTableSizeLimit)) {
        stop("Could not read the list of mounted file systems (" + std::string(std::strerror(errno)) +
             "). Nothing was changed.");
        return false;
    }
    // The data path is resolved the same way delete_data_folder resolves it, so the mounts
    // compared are the ones the delete would reach.
    std::vector<fs::path> mounts = mounts_inside_own_entries(resolved(job.data), table);
    if (mounts.empty()) return true;
    std::string names;
    for (const fs::path& mount : mounts) names += (names.empty() ? "" : ", ") + mount.string();
    stop("Other file systems are mounted inside the data folder (" + names +
         "). Unmount them, then try again. Nothing was changed.");
    return false;
}

bool remove_shortcut(const UninstallJob& job) {
    set_step("Removing it from Steam");
    std::string message;
    bool running = false;
    // remove_steam_shortcut reports a running Steam through `running`; that case sets
    // steam_running, and start_uninstall accepts a stopped run again only with close_steam set.
    if (remove_steam_shortcut(message, job.close_steam, &running)) return true;
    if (running) {
        report_set(&UninstallReport::steam_running, true);
        stop("Steam is running, so the game's shortcut was not removed. Nothing else was changed.");
        return false;
    }
    // The message is a sentence of its own; its closing period gives way to the one added here.
    if (!message.empty() && message.back() == '.') message.pop_back();
    stop("The Steam shortcut could not be removed" + (message.empty() ? std::string() : ": " + message) +
         ". Nothing else was changed.");
    return false;
}

// One folder of the data folder ("save" or "songs") into backup_dir, checked; false after a stop.
// Links into the data folder are backed up as what they point to, since that goes too.
bool back_up_folder(const UninstallJob& job, const char* name, const std::string& noun,
                    bool UninstallReport::*backed_up, const std::function<void(const fs::path&)>& after_copy) {
    fs::path folder = job.data / name;
    std::error_code ec;
    fs::file_status status = fs::status(folder, ec);
    // A missing folder is not an error; there is nothing to back up, and is_directory on that
    // status returns false below.
    if (ec && ec != std::errc::no_such_file_or_directory) {
        stop("Could not inspect your " + noun + ". Your data was not deleted.");
        return false;
    }
    if (!fs::is_directory(status)) return true;
    set_step("Copying your " + noun + " to " + job.backup_dir.string());
    fs::path copy = job.backup_dir / name;
    std::string error;
    fs::create_directories(job.backup_dir, ec);
    // The backup folder is created only when there is something to copy, so an item that is absent
    // adds no folder.
    if (ec)
        error = job.backup_dir.string() + ": " + ec.message();
    else
        copy_tree(folder, copy, error, resolved(job.data));
    if (!error.empty()) {
        stop("Your " + noun + " could not be copied (" + error + "). Your game and data were not deleted.");
        return false;
    }
    // after_copy runs before the comparison, so a hook that alters the copy makes trees_match fail
    // and the run stops with the data intact.
    if (after_copy) after_copy(copy);
    if (!trees_match(folder, copy, resolved(job.data))) {
        stop("The copy of your " + noun + " does not match them. Your game and data were not deleted.");
        return false;
    }
    report_set(backed_up, true);
    return true;
}

// settings.ini into backup_dir, checked; false after a stop.
bool back_up_settings(const UninstallJob& job) {
    fs::path settings = job.data / data_entry::settings;
    std::error_code ec;
    fs::file_status status = fs::status(settings, ec);
    if (ec && ec != std::errc::no_such_file_or_directory) {
        stop("Could not inspect your settings. Your data was not deleted.");
        return false;
    }
    // Only a regular file is backed up; a settings link or folder of that name is skipped without
    // a stop.
    if (!fs::is_regular_file(status)) return true;
    fs::path copy = job.backup_dir / data_entry::settings;
    std::string error;
    fs::create_directories(job.backup_dir, ec);
    if (ec)
        error = job.backup_dir.string() + ": " + ec.message();
    else
        copy_file_replacing(settings, copy, error);
    if (!error.empty()) {
        stop("Your settings could not be copied (" + error + "). Your data was not deleted.");
        return false;
    }
    if (!files_match(settings, copy)) {
        stop("The settings backup could not be verified. Your data was not deleted.");
        return false;
    }
    report_set(&UninstallReport::settings_backed_up, true);
    return true;
}

bool back_up_data(const UninstallJob& job) {
    // Saves, then songs, then settings; the first failure short-circuits the rest, and stop has
    // already been called by then.
    return back_up_folder(job, data_entry::saves, "saves", &UninstallReport::saves_backed_up, job.after_saves_copy) &&
           back_up_folder(job, data_entry::songs, "songs", &UninstallReport::songs_backed_up, job.after_songs_copy) &&
           back_up_settings(job);
}

// The engine's uninstall, waited for; false after a stop.
bool run_engine_uninstall(const UninstallJob& job) {
    set_step("Uninstalling the game");
    // An empty payload gives an empty command, and so does an empty result from
    // engine_uninstall_command; both stop with kNoSetupFiles.
    std::vector<std::string> argv = job.payload.empty()
                                        ? std::vector<std::string>{}
                                        : engine_uninstall_command(job.payload, job.install, job.log_file);
    if (argv.empty()) {
        stop(kNoSetupFiles);
        return false;
    }
    std::error_code ec;
    // The log folder is created so the engine has somewhere to write its log; a failure here is
    // ignored.
    fs::create_directories(job.log_file.parent_path(), ec);
    int pid = 0;
    std::string error;
    if (!spawn_child(argv, nullptr, pid, error)) {
        stop("Setup could not start: " + error);
        return false;
    }
    // The worker blocks until the engine exits; any nonzero status stops the run and reports the
    // log's path.
    int status = wait_child(pid);
    if (status != 0) {
        stop("Setup's uninstall stopped (exit " + std::to_string(status) + "); its log is in " + job.log_file.string() +
             ".");
        return false;
    }
    return true;
}

void remove_install_leftovers(const fs::path& install) {
    std::error_code ec;
    // Each removal's error is dropped, so a missing file does not keep the others or the folder
    // from going.
    for (const char* name : {"setup.lock", "play.lock", "app-location.txt", "setup-owner.json"})
        fs::remove(install / name, ec);
    fs::remove(install, ec);  // only when it is empty now
}

// Removes the entry `name` of the folder open at `dir` (shown as `shown`) without following links
// and without going below a folder of another device than `device`. The first problem goes to
// `error`; the walk goes on with the other entries.
void remove_entry(int dir, const std::string& name, const fs::path& shown, dev_t device, std::string& error) {
    auto note = [&](const std::string& problem) {
        if (error.empty()) error = problem;
    };
    struct stat st {};
    // AT_SYMLINK_NOFOLLOW makes a link to a folder count as a link, so the link itself is unlinked
    // and its target is never entered.
    if (::fstatat(dir, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return note(std::strerror(errno));
    if (S_ISDIR(st.st_mode)) {
        // Returns before unlinkat, so neither the mount nor the folder it sits on is touched; the
        // parent's later removal then fails, and note keeps only the first problem.
        if (st.st_dev != device) return note("another file system is mounted at " + shown.string());
        // Opening relative to the parent's descriptor with O_NOFOLLOW means a name that has become
        // a link fails to open instead of leading elsewhere.
        int sub = ::openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) return note(std::strerror(errno));
        std::vector<std::string> names;
        // A listing failure is noted, but removal goes on with whatever names were listed.
        if (!list_folder(sub, names)) note(std::strerror(errno));
        for (const std::string& child : names) remove_entry(sub, child, shown / child, device, error);
        ::close(sub);
    }
    // Children are removed first so that AT_REMOVEDIR can succeed; any child left makes it fail,
    // and that error is recorded only if none came before.
    if (::unlinkat(dir, name.c_str(), S_ISDIR(st.st_mode) ? AT_REMOVEDIR : 0) != 0) note(std::strerror(errno));
}

// Deletes the app's own entries of the data folder, and the folder itself when nothing else is in
// it. What the app did not make stays, and the page says so.
void delete_data_folder(const fs::path& data) {
    set_step("Deleting the data folder");
    fs::path folder = resolved(data);
    std::string error;
    std::vector<std::string> names, kept;
    struct stat st {};
    int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // When open or fstat fails, list_folder is never called, so names stays empty, nothing is
    // removed and only the error is reported.
    if (dir < 0 || ::fstat(dir, &st) != 0 || !list_folder(dir, names)) error = std::strerror(errno);
    for (const std::string& name : names) {
        // Only names that is_data_folder_entry accepts are removed; every other name goes to kept,
        // and any kept name stops the folder itself from being removed.
        if (is_data_folder_entry(name))
            remove_entry(dir, name, folder / name, st.st_dev, error);
        else
            kept.push_back(name);
    }
    if (dir >= 0) ::close(dir);
    // The folder goes only when nothing was kept and every removal succeeded; rmdir still fails if
    // something appeared in the meantime.
    if (kept.empty() && error.empty() && ::rmdir(folder.c_str()) != 0) error = std::strerror(errno);
    const std::string kept_text = kept_items_text(kept, data);
    const std::string note = error.empty()
                                 ? std::string()
                                 : "Some of the data folder could not be deleted (" + error + "): " + data.string();
    report_set(&UninstallReport::kept, kept_text);
    report_set(&UninstallReport::note, note);
    for (const std::string* line : {&kept_text, &note})
        if (!line->empty()) std::fprintf(stderr, "[APP] uninstall: %s\n", line->c_str());
    std::fflush(stderr);
}

// Setup makes Games/TarvoRecompiled for the default folders; it goes too once it is empty.
void remove_empty_default_root(const UninstallJob& job) {
    const DefaultLocations defaults = default_locations();
    const fs::path root = defaults.install.parent_path();
    // Goes on when either the install folder or the data folder is at its default place; the root
    // is the default install folder's parent.
    if (resolved(job.install) != resolved(defaults.install) && resolved(job.data) != resolved(defaults.data)) return;
    std::error_code ec;
    fs::remove(root, ec);  // only when it is empty
}

std::vector<std::string> folder_names(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // An unreadable folder gives an empty list; sorting gives a stable order.
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

Uninstall& uninstall_state() {
    // Function-local static: created on first use and shared by the UI and the worker for the life
    // of the process.
    static Uninstall state;
    return state;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Rules
//--------------------------------------------------------------------------------------------------

fs::path backup_folder_for(const fs::path& documents, const fs::path& user_base, const std::tm& local) {
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H.%M", &local);
    // Local time 14:05 gives a stamp ending " 14.05"; an empty `documents` puts the folder under
    // user_base instead.
    return (documents.empty() ? user_base : documents) / (std::string("Tarvo Recompiled saves ") + stamp);
}

fs::path fresh_backup_folder(const fs::path& wanted) {
    fs::path candidate = wanted;
    std::error_code ec;
    // symlink_status makes a dangling link count as taken; when "X" and "X (2)" both exist, the
    // result is "X (3)".
    for (int n = 2; fs::exists(fs::symlink_status(candidate, ec)); ++n)
        candidate = wanted.string() + " (" + std::to_string(n) + ")";
    return candidate;
}

std::string data_folder_refusal(const fs::path& data, const fs::path& install, const fs::path& user_base,
                                const fs::path& backup_dir) {
    if (data.empty()) return kNotMadeBySetup;
    fs::path folder = resolved(data);
    if (folder == folder.root_path()) return kNotMadeBySetup;
    // The user base (normally the home folder) and everything above it.
    if (!user_base.empty() && path_within(folder, resolved(user_base))) return kNotMadeBySetup;
    if (!install.empty() && path_within(folder, resolved(install))) return kNotMadeBySetup;
    // The backup would be deleted with the folder it was meant to outlive.
    if (!backup_dir.empty() && path_within(folder, resolved(backup_dir))) return kNotMadeBySetup;
    std::error_code ec;
    // symlink_status means extraction-state.json must be a regular file itself; a link to one is
    // refused.
    if (!fs::is_regular_file(fs::symlink_status(folder / data_entry::extraction_state, ec))) return kNoExtractionState;
    return {};
}

std::vector<fs::path> mounts_inside_own_entries(const fs::path& data, std::string_view mountinfo) {
    std::vector<fs::path> found;
    while (!mountinfo.empty()) {
        size_t end = mountinfo.find('\n');
        std::string_view line = mountinfo.substr(0, end);
        // The last line may lack a newline; the remainder then becomes empty and the loop ends
        // after that line.
        mountinfo = end == std::string_view::npos ? std::string_view() : mountinfo.substr(end + 1);
        // Fields: id, parent id, major:minor, root, mount point, ...
        size_t at = 0;
        // Skips four space-separated fields. `at` ends at the first character of the mount point,
        // or at npos for a short line, which is skipped.
        for (int field = 0; field < 4 && at != std::string_view::npos; ++field) {
            at = line.find(' ', at);
            if (at != std::string_view::npos) ++at;
        }
        if (at == std::string_view::npos) continue;
        // When the mount point is the last field, find returns npos and the subtraction wraps
        // around, so substr takes the rest of the line.
        std::string_view raw = line.substr(at, line.find(' ', at) - at);
        std::string point;
        for (size_t i = 0; i < raw.size(); ++i) {  // \040 and friends: octal escapes
            if (raw[i] == '\\' && i + 3 < raw.size() && std::isdigit((unsigned char)raw[i + 1]) &&
                std::isdigit((unsigned char)raw[i + 2]) && std::isdigit((unsigned char)raw[i + 3])) {
                // Three octal digits make one byte: \040 is 4·8 + 0 = 32, a space.
                point += char((raw[i + 1] - '0') * 64 + (raw[i + 2] - '0') * 8 + (raw[i + 3] - '0'));
                i += 3;
            } else {
                point += raw[i];
            }
        }
        fs::path mount(point);
        // A mount at the data folder itself is skipped; only mounts strictly below it are checked.
        if (mount == data || !path_within(data, mount)) continue;
        // The first component of the relative path is the data folder entry holding the mount;
        // data /d with mount /d/save/x gives "save", which is then tested.
        fs::path first = *mount.lexically_relative(data).begin();
        if (is_data_folder_entry(first.string())) found.push_back(mount);
    }
    return found;
}

std::string kept_items_text(const std::vector<std::string>& names, const fs::path& data, const char* lead) {
    if (names.empty()) return {};
    std::vector<std::string> sorted = names;
    std::sort(sorted.begin(), sorted.end());
    std::string list;
    for (const std::string& name : sorted) list += (list.empty() ? "" : ", ") + name;
    return std::string(lead) + " " + std::to_string(sorted.size()) + (sorted.size() == 1 ? " item" : " items") +
           " that the app did not make: " + list + ". They stay in " + data.string() + ".";
}

std::string size_text(const TreeCount& count) {
    const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    char amount[32];
    if (count.bytes < 1024) {
        std::snprintf(amount, sizeof amount, "%llu bytes", (unsigned long long)count.bytes);
    } else {
        double value = double(count.bytes) / 1024.0;
        int unit = 0;
        // Divides by 1024 until the value is below 1024 or the unit is TiB; 1,610,612,736 bytes
        // gives 1,572,864 KiB, then 1536 MiB, then "1.5 GiB".
        while (value >= 1024.0 && unit < 3) {
            value /= 1024.0;
            ++unit;
        }
        std::snprintf(amount, sizeof amount, "%.1f %s", value, units[unit]);
    }
    return std::string(amount) + " in " + std::to_string(count.files) + (count.files == 1 ? " file" : " files");
}

DeletionSizes measure_deletion(const fs::path& install, const fs::path& data) {
    DeletionSizes sizes;
    count_tree(install, sizes.install);
    fs::path folder = resolved(data);
    for (const std::string& name : folder_names(folder)) {
        // Entries the app did not make are listed, not measured, the same split delete_data_folder
        // uses.
        if (!is_data_folder_entry(name)) {
            sizes.data_kept.push_back(name);
            continue;
        }
        struct stat st {};
        // lstat keeps a link from being followed, so neither a link nor its target's size is
        // counted; a name that has vanished is skipped.
        if (::lstat((folder / name).c_str(), &st) != 0) continue;
        TreeCount part;
        if (S_ISREG(st.st_mode))
            part = {1, uint64_t(st.st_size)};
        else if (S_ISDIR(st.st_mode))
            count_tree(folder / name, part);
        sizes.data.files += part.files;
        sizes.data.bytes += part.bytes;
    }
    return sizes;
}

UninstallReport uninstall_report() {
    Uninstall& u = uninstall_state();
    std::lock_guard<std::mutex> lock(u.mutex);
    return u.report;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Running
//--------------------------------------------------------------------------------------------------

void run_uninstall(const UninstallJob& job) {
    // The order matters: the mount check and Steam come before anything changes, the backups are
    // verified before the engine runs, and data is deleted only after the engine succeeded. Each
    // early return has already set stage to stopped through stop.
    if (job.delete_data && !check_mounts(job)) return;
    if (!remove_shortcut(job)) return;
    if (job.delete_data && !back_up_data(job)) return;
    if (!run_engine_uninstall(job)) return;
    remove_install_leftovers(job.install);
    if (job.delete_data) delete_data_folder(job.data);
    // The steps from here never call stop; problems in the deletion go to the report's note, and
    // the stage always ends at done.
    forget_install_folder();
    remove_empty_default_root(job);
    set_step("Done");
    uninstall_state().stage.store(kUninstallDone);
}

namespace {

void choose_backup_folder(Uninstall& u) {
    // A null result means there is no Documents folder, and the empty path then puts the backup
    // under app_user_base.
    const char* documents = SDL_GetUserFolder(SDL_FOLDER_DOCUMENTS);
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    u.backup_dir =
        fresh_backup_folder(backup_folder_for(documents ? fs::path(documents) : fs::path(), app_user_base(), local));
}

void start_measuring(Uninstall& u) {
    // A measurement still in flight is not restarted; otherwise the old sizes are cleared so no
    // stale result is shown while the new one runs.
    if (u.measuring.valid()) return;
    u.sizes.reset();
    u.measuring =
        std::async(std::launch::async, measure_deletion, game_path(GamePath::installation), game_path(GamePath::data));
}

}  // namespace

void prepare_uninstall() {
    Uninstall& u = uninstall_state();
    // Only while idle, so a running or stopped uninstall keeps its backup folder.
    if (u.stage.load() != kUninstallIdle) return;
    choose_backup_folder(u);
    start_measuring(u);
}

bool start_uninstall(const std::string& busy_elsewhere, bool close_steam) {
    Uninstall& u = uninstall_state();
    SetupSession& session = setup_session();
    session.setup_error.clear();
    const int stage = u.stage.load();
    // Starts from idle, or from stopped only when the user agreed to close Steam, which reruns
    // every step from the start.
    if (stage != kUninstallIdle && !(close_steam && stage == kUninstallStopped)) return false;
    if (!busy_elsewhere.empty()) {
        session.setup_error = busy_elsewhere;
        return false;
    }
    // Checked again, since a folder of that name may have appeared after prepare_uninstall chose
    // it.
    u.backup_dir = fresh_backup_folder(u.backup_dir);
    UninstallJob job;
    job.install = game_path(GamePath::installation);
    job.data = game_path(GamePath::data);
    job.backup_dir = u.backup_dir;
    job.delete_data = u.delete_data;
    job.payload = entry_state().setup_payload_dir;
    job.log_file = log_dir() / ("uninstall-" + local_time("%Y%m%d-%H%M%S") + ".log");
    job.close_steam = close_steam;
    if (job.delete_data) {
        // The data folder's refusal is checked only when the data folder is to be deleted.
        std::string refusal = data_folder_refusal(job.data, job.install, app_user_base(), job.backup_dir);
        if (!refusal.empty()) {
            session.setup_error = refusal;
            return false;
        }
    }
    claim_installation(true);
    release_play_lock();
    std::error_code ec;
    // The working directory moves to the temp folder, so it does not lie inside a folder the run
    // deletes.
    change_directory(fs::temp_directory_path(ec));
    {
        std::lock_guard<std::mutex> lock(u.mutex);
        // The report is emptied before stage becomes running, so the worker starts from a clean
        // report.
        u.report = {};
    }
    u.steam_question_closed = false;
    u.stage.store(kUninstallRunning);
    // The thread gets its own copy of the job; nothing joins it, and the UI follows it only
    // through stage and the report.
    std::thread(run_uninstall, job).detach();
    return true;
}

void retry_uninstall() {
    Uninstall& u = uninstall_state();
    if (u.stage.load() != kUninstallStopped) return;
    {
        std::lock_guard<std::mutex> lock(u.mutex);
        u.report = {};
    }
    // The stage returns to idle before a new backup folder is chosen and a new measurement
    // started, the same state prepare_uninstall requires.
    u.stage.store(kUninstallIdle);
    claim_installation(false);
    // The stopped run may have changed the game (the engine's uninstall can stop part way).
    if (take_play_lock()) load_install_state();
    choose_backup_folder(u);
    start_measuring(u);
}

bool uninstall_measuring_busy() { return uninstall_state().measuring.valid(); }

void poll_uninstall_measuring() {
    Uninstall& u = uninstall_state();
    // A zero-second wait only checks readiness; get runs once, after which measuring is no longer
    // valid and uninstall_measuring_busy turns false.
    if (u.measuring.valid() && u.measuring.wait_for(std::chrono::seconds(0)) == std::future_status::ready)
        u.sizes = u.measuring.get();
}

void settle_uninstall() {
    Uninstall& u = uninstall_state();
    // settled makes the rest run only once per process after a finished uninstall.
    if (u.settled || u.stage.load() != kUninstallDone) return;
    u.settled = true;
    load_install_state();
    install_state().installed = false;
    open_settings("");  // nothing writes settings.ini back into a deleted data folder
}

bool uninstall_busy() { return uninstall_state().stage.load() == kUninstallRunning; }

}  // namespace app
