// space_review: the check that runs before setup may start. The three locations must be separate
// and not nested, the dump must be usable, and the drives must hold the game copy and the working
// space. The arithmetic is apart from the file system so it can be checked with given sizes.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

namespace app {

struct SpaceReview {
    bool ok = false;
    std::string message;
};

constexpr uint64_t kGiB = uint64_t(1) << 30;

// What the file system said about the two destinations.
struct SpaceFacts {
    uint64_t dump_size = 0;  // 0 when the data folder already holds the extracted dump
    uint64_t install_available = 0;
    uint64_t data_available = 0;
    bool same_device = false;  // both devices were read and are the same
};

// The verdict and its message for the given facts.
SpaceReview space_verdict(const SpaceFacts& facts, bool hd);

// True when `inner` equals `outer` or lies inside it, component by component.
bool path_within(const std::string& inner, const std::string& outer);

// The review key: the three paths and the HD choice; a result counts only for its own key.
std::string review_key(const std::string& dump, const std::string& install, const std::string& data, bool hd);

// The whole review, reading the file system. Never throws. The walk of a dump folder ends early,
// with a result nobody reads, once `stop` (when given) is set.
SpaceReview review_space(const std::string& dump, const std::string& install, const std::string& data, bool hd,
                         const std::atomic<bool>* stop = nullptr);

using SpaceReviewFunction = SpaceReview (*)(const std::string& dump, const std::string& install,
                                            const std::string& data, bool hd, const std::atomic<bool>* stop);

}  // namespace app
