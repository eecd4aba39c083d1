/*
 * Decides whether setup may start with the chosen game copy, installation folder and data folder.
 * review_space resolves the three paths, refuses any pair where one equals or lies inside another,
 * and checks that the dump exists. It then measures the dump, counting zero when the data folder
 * already has an extraction-state file, and reads each destination drive's free space and device
 * id into SpaceFacts. space_verdict does the arithmetic alone, so it can run on given sizes, and
 * builds the message; any exception becomes a refused review carrying the error text.
 */
#include "setup/space_review.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <cstdio>
#include <filesystem>

#include "app/locations.h"

namespace app {

namespace fs = std::filesystem;

namespace {

// Formats a byte count as GiB with one decimal; for example 3 × 2^30 + 2^29 bytes gives "3.5".
std::string gib(uint64_t bytes) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%.1f", double(bytes) / double(kGiB));
    return buffer;
}

// The sum of the regular files below `folder`; linked folders are not followed, linked files
// count with their target's size. Ends early once `stop` is set.
uint64_t folder_size(const fs::path& folder, const std::atomic<bool>* stop) {
    uint64_t total = 0;
    for (fs::recursive_directory_iterator it(folder), end; it != end; ++it) {
        // The flag is checked once per entry, so a stopped walk returns the partial total counted
        // so far.
        if (stop && stop->load(std::memory_order_relaxed)) break;
        std::error_code ec;
        if (it->is_regular_file(ec)) total += uint64_t(it->file_size(ec));
    }
    return total;
}

// The nearest folder of `path` that exists (the path itself when it does).
fs::path nearest_existing(fs::path path) {
    std::error_code ec;
    while (!fs::exists(path, ec) && path.has_parent_path() && path != path.parent_path()) path = path.parent_path();
    return path;
}

// Free space and device id of the drive that will hold a folder; device_known stays false when
// stat fails, so two unknown devices never count as one.
struct Drive {
    uint64_t available = 0;
    bool device_known = false;
    dev_t device = 0;
};

Drive read_drive(const fs::path& folder) {
    Drive drive;
    fs::path existing = nearest_existing(folder);
    drive.available = uint64_t(fs::space(existing).available);
    struct stat st;
    if (::stat(existing.c_str(), &st) == 0) {
        drive.device_known = true;
        drive.device = st.st_dev;
    }
    return drive;
}

}  // namespace

SpaceReview space_verdict(const SpaceFacts& facts, bool hd) {
    SpaceReview review;
    // The working space is the dump size plus 16 GiB with HD or 1 GiB without; an 8 GiB dump with
    // HD needs 24 GiB here.
    uint64_t need = facts.dump_size + (hd ? 16 : 1) * kGiB;
    std::string text;
    if (facts.same_device) {
        // On one device the 12 GiB for the installation joins the same total, so the 8 GiB HD
        // example needs 36 GiB on that drive.
        need += 12 * kGiB;
        text = "Setup working space: " + gib(need) + " GiB required; " + gib(facts.install_available) +
               " GiB available on the destination drive. Includes the game-copy space and temporary build files" +
               (hd ? " and optional HD generation" : "") + ".";
        review.ok = facts.install_available >= need;
    } else {
        text = "Install drive: 12 GiB required, " + gib(facts.install_available) +
               " GiB available. Data drive: " + gib(need) + " GiB required, " + gib(facts.data_available) +
               " GiB available. Includes temporary working space.";
        // On separate devices each drive is checked alone: 12 GiB on the install drive and the
        // working space on the data drive.
        review.ok = facts.install_available >= 12 * kGiB && facts.data_available >= need;
    }
    review.message = review.ok ? text : "Not enough free space. " + text;
    return review;
}

bool path_within(const std::string& inner, const std::string& outer) {
    auto trimmed = [](const std::string& text) {
        fs::path p = fs::path(text).lexically_normal();
        // lexically_normal keeps a trailing separator as an empty last component; without dropping
        // it, "/a/b/" as the outer path would fail to contain "/a/b/c", because "" does not equal
        // "c".
        return p.has_filename() || p == p.root_path() ? p : p.parent_path();  // drop a trailing "/"
    };
    fs::path a = trimmed(inner), b = trimmed(outer);
    auto ai = a.begin();
    // Each of outer's components must match inner's in the same place, and inner may have more.
    // "/a/bc" is not within "/a/b", because whole components are compared.
    for (auto bi = b.begin(); bi != b.end(); ++bi, ++ai)
        if (ai == a.end() || *ai != *bi) return false;
    return true;
}

std::string review_key(const std::string& dump, const std::string& install, const std::string& data, bool hd) {
    // Newlines separate the three paths, and the HD choice is appended as a final "1" or "0".
    return dump + "\n" + install + "\n" + data + (hd ? "1" : "0");
}

SpaceReview review_space(const std::string& dump, const std::string& install, const std::string& data, bool hd,
                         const std::atomic<bool>* stop) {
    try {
        // Each path is made absolute and its existing links resolved, so a link to another chosen
        // folder counts as nesting.
        const fs::path paths[3] = {fs::weakly_canonical(fs::absolute(dump)).lexically_normal(),
                                   fs::weakly_canonical(fs::absolute(install)).lexically_normal(),
                                   fs::weakly_canonical(fs::absolute(data)).lexically_normal()};
        // Both orders are tried because path_within only asks whether one path is inside the
        // other; equal paths are refused either way.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                if (i != j && path_within(paths[i].string(), paths[j].string()))
                    return {false,
                            "Choose separate, non-nested folders for your game copy, installation and game data."};
        const fs::path& dump_path = paths[0];
        if (!fs::exists(dump_path)) return {false, "The selected game copy was not found."};

        SpaceFacts facts;
        // An extraction-state file in the data folder means the dump was already extracted there,
        // so no space is counted for it.
        if (fs::is_regular_file(paths[2] / data_entry::extraction_state)) {
            facts.dump_size = 0;
        } else if (fs::is_directory(dump_path)) {
            if (!fs::is_regular_file(dump_path / "default.xbe"))
                return {false, "Choose the extracted Xbox folder containing default.xbe."};
            facts.dump_size = folder_size(dump_path, stop);
        } else {
            facts.dump_size = uint64_t(fs::file_size(dump_path));
        }
        Drive install_drive = read_drive(paths[1]);
        Drive data_drive = read_drive(paths[2]);
        facts.install_available = install_drive.available;
        facts.data_available = data_drive.available;
        // The single-drive formula is used only when both stats succeeded and their device ids are
        // equal.
        facts.same_device =
            install_drive.device_known && data_drive.device_known && install_drive.device == data_drive.device;
        return space_verdict(facts, hd);
    } catch (const std::exception& e) {
        return {false, std::string("Could not check locations: ") + e.what()};
    }
}

}  // namespace app
