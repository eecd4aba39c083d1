// wizard: the state and rules of the three-step setup wizard (dump, experience, locations), the
// free-space review that runs in the background, and the hand-over from the system file dialogs.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "setup/space_review.h"

namespace app {

constexpr size_t kPathBufferSize = 2048;

// One free-space review on a thread of its own, shared by that thread and the wizard. Nothing ever
// waits for the thread: quitting during a long walk of the dump ends the process at once.
struct ReviewTask {
    std::atomic<bool> done{false};
    std::atomic<bool> stop{false};  // the wizard went away: the walk ends early
    SpaceReview result;             // written before `done` is set
};

struct SetupWizard {
    char dump_path[kPathBufferSize] = {};
    char install_path[kPathBufferSize] = {};
    char data_path[kPathBufferSize] = {};
    int wizard_step = 0;
    int experience_modern = 1;
    bool hd_textures = false;
    bool apply_experience_after_install = false;
    std::string found_for_install;
    std::string found_version;
    std::shared_ptr<ReviewTask> review_task;    // the review running or finished, not yet taken
    SpaceReviewFunction review = review_space;  // tests put a slow review in its place
    std::string review_requested_key;
    std::string review_done_key;
    bool review_ok = false;
    std::string review_message;

    SetupWizard() = default;
    SetupWizard(const SetupWizard&) = delete;
    SetupWizard& operator=(const SetupWizard&) = delete;
    ~SetupWizard();  // asks a running review to stop, without waiting for it
};

SetupWizard& setup_wizard();

// Copies `text` into a wizard buffer, cut to 2047 characters.
void set_path_buffer(char (&buffer)[kPathBufferSize], const std::string& text);

// Fills the three buffers from the start-up choices (first frame of the setup screens).
void fill_wizard_from_choices();

// Keeps `found_version` in step with the installation folder field.
void update_found_installation(SetupWizard& wizard);

// One frame of the review: takes a finished result for the current key, starts a review when none
// is done or running for it, and returns the review line to show.
std::string review_frame(SetupWizard& wizard);
bool review_running(const SetupWizard& wizard);

// "Use existing game" / "Update existing game": what came of it (an update runs in the background;
// a refusal or an unusable installation leaves its reason in setup_error).
enum class ExistingGame { refused, needs_repair, updating, ready };
ExistingGame use_existing_installation();
// "Set up game".
bool start_install_from_wizard();

// The pick slot: system file dialogs hand their result over from any thread.
void on_path_picked(char* target, const char* const* paths);
void apply_picked_path();

}  // namespace app
