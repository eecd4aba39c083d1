/*
 * Keeps one copy of the app image in a chosen place. It reads and writes a JSON record of the
 * installed copy's path, version and commit, decides whether this copy is the installed one, needs
 * installing, should update it or should hand over to it, copies the image durably, checks a
 * folder the user chooses, and runs the install on a background thread. settle_app_location
 * gathers SettleFacts, runs the installed copy's self-check when the record names no version, asks
 * decide_app_location for a step and carries it out, setting restart_command when control should
 * pass to the installed copy. Install progress lives in the process-wide SelfInstall:
 * press_install starts a worker, the worker posts its result under mutex and sets done, and
 * take_install_result collects it once.
 */
#include "app/self_install.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/app_image.h"
#include "app/durable_file.h"
#include "app/entry.h"
#include "app/flat_json.h"
#include "app/locations.h"
#include "app/process.h"
#include "app/self_check.h"
#include "app/trusted_path.h"
#include "app/versions.h"

namespace app {

//--------------------------------------------------------------------------------------------------
// [SECTION] The app record
//--------------------------------------------------------------------------------------------------

fs::path app_record_path() {
    // Empty when app_data_dir is empty; every caller takes an empty path to mean there is no
    // record.
    fs::path dir = app_data_dir();
    return dir.empty() ? fs::path() : dir / "location.json";
}

fs::path default_installed_app() { return app_user_base() / "Applications" / kAppFileName; }

// Only `app` goes through json_quoted; version and commit are placed between quotes as they are,
// so they must hold no quote or backslash.
std::string app_record_text(const std::string& app, const std::string& version, const std::string& commit) {
    return "{\"app\": " + json_quoted(app) + ", \"version\": \"" + version + "\", \"commit\": \"" + commit + "\"}\n";
}

std::map<std::string, std::string> read_app_record() {
    fs::path path = app_record_path();
    std::error_code ec;
    // Only a regular file of a record's size is ours; a link, a folder or a huge file is not read.
    if (path.empty() || !fs::is_regular_file(fs::symlink_status(path, ec))) return {};
    std::string text;
    read_whole_file(path, text, kRecordSizeLimit);
    return parse_flat_json(text);
}

bool write_app_record(const std::string& app, const std::string& version, const std::string& commit) {
    fs::path path = app_record_path();
    // Without a data folder nothing is written and the result is false.
    if (path.empty()) return false;
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    std::string error;
    // read_app_record refuses links, so a link here is replaced rather than written through.
    return write_file_durably(path, app_record_text(app, version, commit), ".pending", error, LinkPolicy::replace);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Settling the app's location
//--------------------------------------------------------------------------------------------------

fs::path installed_app_of(const std::map<std::string, std::string>& record, const fs::path& default_app) {
    // A missing or relative app path falls back to default_app.
    fs::path app = value_of(record, "app");
    return !app.empty() && app.is_absolute() ? app : default_app;
}

// Reads only `facts` and touches no file or process. Cases in order: no image, running the
// installed copy, no installed copy, and then the comparison of versions.
SettleDecision decide_app_location(const SettleFacts& facts) {
    SettleDecision decision;
    if (facts.app_image.empty()) return decision;
    std::string version = value_of(facts.record, "version");
    std::string commit = value_of(facts.record, "commit");
    // Running the installed copy itself: the record is rewritten only when its version or commit
    // differs from this copy's setup files.
    if (facts.running_is_installed) {
        decision.step = SettleStep::installed_copy;
        decision.rewrite_record = version != facts.version || commit != facts.commit;
        return decision;
    }
    if (!facts.installed_exists) {
        decision.step = SettleStep::install_needed;
        return decision;
    }
    // A copy that cannot name its version predates the self-check, or does not run at all.
    bool older = facts.installed_unknown || version_newer(facts.version, version) ||
                 (!facts.commit.empty() && facts.version == version && facts.commit != commit);
    // This copy replaces the installed one when the installed copy is unknown, when version_newer
    // holds for this copy's version over the recorded one, or when the versions are equal but the
    // commits differ. The commit case needs this copy to know its commit, and it applies whichever
    // commit is later.
    if (!older) {
        decision.step = SettleStep::hand_over;
        return decision;
    }
    decision.step = SettleStep::update_then_hand_over;
    decision.log_line = "[APP] updating the installed app " + facts.installed.string() + " from " +
                        (facts.installed_unknown ? std::string("an unknown version") : version_label(version, commit)) +
                        " to " + version_label(facts.version, facts.commit) + "\n";
    return decision;
}

// Installed "/opt/apps/x" with kept {"--install", "/g"} gives {"/opt/apps/x", "--install", "/g"}.
std::vector<std::string> handover_command(const fs::path& installed, const std::vector<std::string>& kept) {
    std::vector<std::string> command{installed.string()};
    command.insert(command.end(), kept.begin(), kept.end());
    return command;
}

namespace {

void ask_for_install(const fs::path& folder, const std::string& message) {
    SelfInstall& install = self_install();
    // Keeps at most 1023 bytes of the folder, the same cap that take_install_folder and
    // press_install apply.
    install.folder = folder.string().substr(0, 1023);
    install.message = message;
    install.needed = true;
}

// Without a recorded version the installed copy is asked for its own through its self-check.
void ask_installed_copy(SettleFacts& facts) {
    AppIdentity identity;
    std::string why;
    // Fills the version and commit only in the local facts; settle_app_location writes them to the
    // record if it hands over.
    if (check_app_copy(facts.installed, kSelfCheckSeconds, identity, why)) {
        std::fprintf(stderr, "[APP] the installed app %s is %s\n", facts.installed.c_str(),
                     version_label(identity.version, identity.commit).c_str());
        facts.record["version"] = identity.version;
        facts.record["commit"] = identity.commit;
    } else {
        std::fprintf(stderr, "[APP] the installed app %s did not name its version (%s)\n", facts.installed.c_str(),
                     why.c_str());
        // A failed check makes the installed copy count as older, so it is replaced by this one.
        facts.installed_unknown = true;
    }
}

}  // namespace

AppPlacement settle_app_location() { return settle_app_location(app_image_path()); }

AppPlacement settle_app_location(const fs::path& app_image) {
    EntryState& entry = entry_state();
    SettleFacts facts;
    facts.app_image = app_image;
    // Outside an app image there is nothing to settle, so no record is read.
    if (facts.app_image.empty()) return AppPlacement::not_app_image;
    facts.record = read_app_record();
    facts.installed = installed_app_of(facts.record, default_installed_app());
    std::error_code ec;
    // equivalent compares the files themselves, so another path to the same image still counts as
    // running the installed copy. An error counts as not equal.
    facts.running_is_installed = fs::equivalent(facts.app_image, facts.installed, ec) && !ec;
    facts.installed_exists = fs::is_regular_file(facts.installed, ec);
    facts.version = entry.setup_files_version;
    facts.commit = entry.setup_files_commit;
    const bool unrecorded = value_of(facts.record, "version").empty();
    // The self-check runs only when it can change the decision: no version is recorded, this is a
    // different copy and the installed one exists. It can take up to kSelfCheckSeconds.
    if (unrecorded && !facts.running_is_installed && facts.installed_exists) ask_installed_copy(facts);

    SettleDecision decision = decide_app_location(facts);
    switch (decision.step) {
    // decide_app_location gives this step only for an empty image, which has already returned
    // above.
    case SettleStep::not_app_image: return AppPlacement::not_app_image;
    case SettleStep::installed_copy:
        if (decision.rewrite_record) write_app_record(facts.installed.string(), facts.version, facts.commit);
        return AppPlacement::installed_copy;
    case SettleStep::install_needed:
        // An empty message: no error is reported, only the suggested folder.
        ask_for_install(facts.installed.parent_path(), "");
        return AppPlacement::install_needed;
    case SettleStep::update_then_hand_over: {
        std::fputs(decision.log_line.c_str(), stderr);
        // copy_file_to replaces the target only by renaming a complete temporary file, so a failed
        // copy leaves the old one in place.
        std::string error = copy_file_to(facts.app_image, facts.installed);
        if (!error.empty()) {
            ask_for_install(facts.installed.parent_path(),
                            "Could not update the installed app: " + error +
                                " Retry installation below. The existing copy was kept.");
            return AppPlacement::install_needed;
        }
        // The record changes only after the new copy is in place.
        write_app_record(facts.installed.string(), facts.version, facts.commit);
        break;
    }
    case SettleStep::hand_over:
        // Reaching here with no recorded version means the self-check succeeded, so the record
        // gets the installed copy's own version and commit.
        if (unrecorded)
            write_app_record(facts.installed.string(), value_of(facts.record, "version"),
                             value_of(facts.record, "commit"));
        break;
    }
    // Every hand-over path ends here: restart_command tells the caller to start the installed copy
    // with the kept arguments.
    entry.restart_command = handover_command(facts.installed, entry.kept_arguments);
    std::fprintf(stderr, "[APP] handing over to the installed app: %s\n", facts.installed.c_str());
    std::fflush(stderr);
    return AppPlacement::hand_over;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Copying the app
//--------------------------------------------------------------------------------------------------

namespace {

// Copies source to `temp`; the system's words on failure (and `temp` removed).
std::string copy_to_temp(const fs::path& source, const fs::path& temp) {
    int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return std::strerror(errno);
    ::unlink(temp.c_str());  // a leftover, or a link put there: never written through
    // O_EXCL with O_NOFOLLOW makes the open fail, instead of writing through, if anything
    // reappeared at temp after the unlink.
    int out = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0755);
    if (out < 0) {
        int err = errno;
        ::close(in);
        return std::strerror(err);
    }
    // Flushed before the rename (the folder is synced after it): a power cut then leaves the old
    // app or the whole new one, never an empty file under the app's name.
    bool ok = copy_file_contents(in, out) && ::fsync(out) == 0;
    // Taken right after the copy and fsync. When they failed without setting errno, err may be 0,
    // and EIO is reported instead.
    int err = errno;
    ::close(in);
    // A failed close also fails the copy, since the written data may not have been stored.
    if (::close(out) != 0 && ok) {
        ok = false;
        err = errno;
    }
    if (ok) return {};
    ::unlink(temp.c_str());
    return std::strerror(err ? err : EIO);
}

}  // namespace

// Creates the folder, checks that it is writable, copies to target+".new", makes the copy
// executable, then replaces the target durably. Any failure removes the temporary file and leaves
// the target as it was. The result is a sentence for the user, or empty on success.
std::string copy_file_to(const fs::path& source, const fs::path& target) {
    fs::path dir = target.parent_path();
    std::error_code ec;
    fs::create_directories(dir, ec);
    // access checks with the real ids; the folder that create_directories may have just made must
    // accept new files.
    if (!is_writable(dir)) return "Files cannot be created in " + dir.string() + ".";
    fs::path temp = target;
    temp += ".new";
    std::string error = copy_to_temp(source, temp);
    if (!error.empty()) return "The app could not be copied to " + dir.string() + " (" + error + ").";
    std::string reason;
    // The mode is set again because open's 0755 was reduced by the umask.
    if (::chmod(temp.c_str(), 0755) != 0) {
        reason = std::strerror(errno);
        ::unlink(temp.c_str());
    } else if (!replace_file_durably(temp, target, reason)) {
        ::unlink(temp.c_str());
    }
    if (!reason.empty()) return "The app could not be put in place in " + dir.string() + " (" + reason + ").";
    return {};
}

std::string copy_app_to(const fs::path& target) { return copy_file_to(app_image_path(), target); }

//--------------------------------------------------------------------------------------------------
// [SECTION] The install folder
//--------------------------------------------------------------------------------------------------

std::optional<MountFlags> mount_flags_of(const fs::path& path) {
    struct statvfs info;
    if (::statvfs(path.c_str(), &info) != 0) return std::nullopt;
    // Only two mount flags matter here: read-only and noexec.
    return MountFlags{(info.f_flag & ST_RDONLY) != 0, (info.f_flag & ST_NOEXEC) != 0};
}

FolderCheck check_install_folder(const std::string& text, const MountFlagsOf& flags_of) {
    FolderCheck check;
    fs::path folder(text);
    if (text.empty() || !folder.is_absolute()) {
        check.problem = "Choose a full folder path.";
        return check;
    }
    folder = folder.lexically_normal();
    // "/home/u/Apps/" has an empty filename after normalizing, so taking the parent gives
    // "/home/u/Apps". "/" stays "/".
    if (folder.has_parent_path() && !folder.has_filename()) folder = folder.parent_path();
    check.folder = folder;
    // The trailing slash lets the prefix tests refuse the folders themselves: "/run" becomes
    // "/run/" and is refused, while "/running/" is not.
    std::string with_slash = folder.string() + "/";
    if (with_slash.rfind("/tmp/.mount_", 0) == 0 || with_slash.rfind("/run/", 0) == 0) {
        check.problem = "Choose a folder of your own: this one goes away when the app closes.";
        return check;
    }
    // The nearest existing ancestor is examined, because the folder may not exist yet. The loop
    // ends at the root, which has no relative path.
    fs::path existing = folder;
    std::error_code ec;
    while (!fs::exists(existing, ec) && existing.has_relative_path()) existing = existing.parent_path();
    const std::string others = others_can_change(existing);
    if (!others.empty()) {
        check.problem = "Choose a folder only you can change: " + others + ".";
        return check;
    }
    std::optional<MountFlags> flags = flags_of(existing);
    // When the mount flags cannot be read, the folder is accepted.
    if (!flags) return check;
    if (flags->read_only)
        check.problem = "That drive is read-only. Choose another folder.";
    else if (flags->no_exec)
        check.problem =
            "Programs cannot run from that drive (it is mounted noexec). Choose a folder in your home folder.";
    return check;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] The install page's state
//--------------------------------------------------------------------------------------------------

SelfInstall& self_install() {
    // Function-local static shared by the page, the worker thread and the dialog callback.
    static SelfInstall install;
    return install;
}

void post_install_folder(const std::string& folder) {
    SelfInstall& install = self_install();
    // dialog_mutex guards dialog_folder and dialog_ready, which the folder dialog posts, possibly
    // from another thread.
    std::lock_guard<std::mutex> lock(install.dialog_mutex);
    install.dialog_folder = folder;
    install.dialog_ready = true;
}

void take_install_folder(SelfInstall& install) {
    std::lock_guard<std::mutex> lock(install.dialog_mutex);
    // Takes a posted folder once; with nothing posted, `folder` is left unchanged.
    if (!install.dialog_ready) return;
    install.dialog_ready = false;
    install.folder = install.dialog_folder.substr(0, 1023);
}

InstallOutcome take_install_result(SelfInstall& install) {
    // exchange(false) makes each finished install be reported once. running is cleared before the
    // result is read under the mutex the worker wrote it with.
    if (!install.done.exchange(false)) return InstallOutcome::none;
    install.running = false;
    std::lock_guard<std::mutex> lock(install.mutex);
    if (!install.result.empty()) {
        install.message = install.result;
        std::fprintf(stderr, "[APP] installing the app: %s\n", install.message.c_str());
        return InstallOutcome::failed;
    }
    // The installed path is rebuilt from `folder`, which press_install set to the checked folder.
    fs::path installed = fs::path(install.folder) / kAppFileName;
    std::fprintf(stderr, "[APP] installed the app as %s\n", installed.c_str());
    std::fflush(stderr);
    entry_state().restart_command = handover_command(installed, entry_state().kept_arguments);
    return InstallOutcome::installed;
}

bool press_install(SelfInstall& install, const MountFlagsOf& flags_of) {
    FolderCheck check = check_install_folder(install.folder, flags_of);
    // A bad folder changes only the message, and no thread starts.
    if (!check.problem.empty()) {
        install.message = check.problem;
        return false;
    }
    install.message.clear();
    install.folder = check.folder.string().substr(0, 1023);
    install.running = true;
    // done is cleared before the worker starts, so an earlier completion is not taken for this
    // install.
    install.done = false;
    start_install(check.folder);
    return true;
}

std::string install_app_into(const fs::path& folder, const fs::path& app) {
    fs::path target = folder / kAppFileName;
    std::string error = copy_file_to(app, target);
    if (!error.empty()) return error;
    const EntryState& entry = entry_state();
    // The record is written only after the copy is in place; a failure here leaves the copy but
    // reports an error.
    if (!write_app_record(target.string(), entry.setup_files_version, entry.setup_files_commit))
        return "The app's location could not be recorded in " + app_record_path().string() + ".";
    return {};
}

void start_install(const fs::path& folder) {
    // folder is captured by value. The worker stores result under mutex before setting done, so a
    // reader that sees done also sees the result.
    std::thread([folder] {
        std::string error = install_app_into(folder, app_image_path());
        SelfInstall& install = self_install();
        {
            std::lock_guard<std::mutex> lock(install.mutex);
            install.result = error;
        }
        install.done = true;
    }).detach();
}

bool self_install_busy() { return self_install().running; }

void poll_self_install() {
    SelfInstall& install = self_install();
    // installed is only ever set here, never cleared, so it stays true after the first successful
    // install.
    if (take_install_result(install) == InstallOutcome::installed) install.installed = true;
}

bool self_install_pending() { return self_install().needed; }

}  // namespace app
