/*
 * Holds the one process-wide setup wizard: three fixed-size path buffers, the choices around them,
 * and a free-space review that runs on a detached thread and is tied to the exact inputs it was
 * started for. The frame loop calls review_frame each frame; it takes a finished result, drops it
 * if the inputs changed meanwhile, and starts the next review only when none is running.
 * use_existing_installation and start_install_from_wizard pass the buffers on to the install
 * state. File dialogs post their choice into a mutex-guarded slot from any thread, and
 * apply_picked_path copies it into the chosen buffer on the thread that owns the wizard.
 */
#include "setup/wizard.h"

#include <cstdio>
#include <cstring>
#include <thread>

#include "app/entry.h"
#include "app/frame_wake.h"
#include "app/process.h"
#include "app/records.h"
#include "app/versions.h"
#include "setup/repair.h"
#include "setup/runner.h"

namespace app {

namespace {

// The latest unapplied dialog result; a second pick before apply_picked_path replaces the first.
struct PickSlot {
    std::mutex mutex;
    char* target = nullptr;
    std::string chosen;
};

PickSlot& pick_slot() {
    static PickSlot slot;
    return slot;
}

// The acquire load pairs with the release store on the review thread, so `result` is fully visible
// once `done` reads true.
bool task_finished(const std::shared_ptr<ReviewTask>& task) {
    return task && task->done.load(std::memory_order_acquire);
}

}  // namespace

// The review thread holds its own shared_ptr, so the task outlives the wizard and the flag stays
// valid.
SetupWizard::~SetupWizard() {
    if (review_task) review_task->stop = true;
}

SetupWizard& setup_wizard() {
    static SetupWizard wizard;
    return wizard;
}

void set_path_buffer(char (&buffer)[kPathBufferSize], const std::string& text) {
    // A 3000-character text keeps its first 2047 characters and a NUL in slot 2047.
    size_t n = std::min(text.size(), kPathBufferSize - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

void fill_wizard_from_choices() {
    SetupWizard& wizard = setup_wizard();
    const SetupChoices& choices = entry_state().setup_choices;
    set_path_buffer(wizard.dump_path, choices.dump);
    set_path_buffer(wizard.install_path, choices.install);
    set_path_buffer(wizard.data_path, choices.data);
}

void update_found_installation(SetupWizard& wizard) {
    // Caches by the folder text, so installed_version runs only when the field changes; an empty
    // field gives an empty version without a lookup.
    if (wizard.found_for_install == wizard.install_path) return;
    wizard.found_for_install = wizard.install_path;
    wizard.found_version =
        wizard.found_for_install.empty() ? std::string() : installed_version(wizard.found_for_install);
}

bool review_running(const SetupWizard& wizard) { return wizard.review_task != nullptr; }

std::string review_frame(SetupWizard& wizard) {
    const char* const checking = "Checking selected locations and free space...";
    std::string key = review_key(wizard.dump_path, wizard.install_path, wizard.data_path, wizard.hd_textures);
    if (task_finished(wizard.review_task)) {
        const SpaceReview result = wizard.review_task->result;
        wizard.review_task.reset();
        // The result counts only if the inputs still match the ones the review was started for; a
        // result for folders the user has since edited is dropped, and the code below starts one
        // for the new key.
        if (wizard.review_requested_key == key) {
            wizard.review_ok = result.ok;
            wizard.review_message = result.message;
            wizard.review_done_key = key;
        }
    }
    if (wizard.review_done_key == key) return wizard.review_message;
    // A review still running for an older key is left to finish; the new one starts on a later
    // frame.
    if (review_running(wizard)) return checking;
    wizard.review_ok = false;
    wizard.review_message.clear();
    wizard.review_requested_key = key;
    auto task = std::make_shared<ReviewTask>();
    wizard.review_task = task;
    // The thread gets copies of the buffers and of the review function, so edits to the wizard
    // while it runs cannot reach it.
    std::thread([task, review = wizard.review, dump = std::string(wizard.dump_path),
                 install = std::string(wizard.install_path), data = std::string(wizard.data_path),
                 hd = wizard.hd_textures] {
        task->result = review(dump, install, data, hd, &task->stop);
        task->done.store(true, std::memory_order_release);
        // Wakes the frame loop so the finished result is taken without waiting for other input.
        wake_frame_loop();
    }).detach();
    return checking;
}

ExistingGame use_existing_installation() {
    SetupSession& session = setup_session();
    SetupWizard& wizard = setup_wizard();
    session.setup_error.clear();
    // The lock held for the previous folder is let go before trying to lock the one now chosen.
    release_play_lock();
    InstallState& state = install_state();
    state.install = wizard.install_path;
    if (!take_play_lock()) {
        session.setup_error = "The game in this folder is running. Close it, then try again.";
        return ExistingGame::refused;
    }
    bool usable = load_install_state();
    remember_install_folder(wizard.install_path);
    std::fprintf(stderr, "[APP] using the installation in %s (v%s) %s\n", wizard.install_path, state.version.c_str(),
                 state.problem.c_str());
    // The folder is remembered even when its installation needs repair.
    if (!usable) {
        session.setup_error = state.problem;
        return ExistingGame::needs_repair;
    }
    if (!update_available(state)) return ExistingGame::ready;
    // Ready when no update applies; a failed update start is reported as needs_repair.
    return start_game_update() ? ExistingGame::updating : ExistingGame::needs_repair;
}

bool start_install_from_wizard() {
    SetupWizard& wizard = setup_wizard();
    wizard.apply_experience_after_install = true;
    setup_session().setup_error.clear();
    install_state().install = wizard.install_path;
    return start_setup_operation("install", "SETTING UP YOUR GAME", wizard.install_path, wizard.data_path,
                                 wizard.dump_path, wizard.hd_textures);
}

void on_path_picked(char* target, const char* const* paths) {
    // A cancelled dialog or an empty list leaves the slot as it was; only the first path is kept.
    if (!paths || !paths[0]) return;
    PickSlot& slot = pick_slot();
    std::lock_guard lock(slot.mutex);
    slot.chosen = paths[0];
    slot.target = target;
}

void apply_picked_path() {
    PickSlot& slot = pick_slot();
    std::lock_guard lock(slot.mutex);
    // Nothing is pending unless a pick arrived since the last call.
    if (!slot.target) return;
    size_t n = std::min(slot.chosen.size(), kPathBufferSize - 1);
    std::memcpy(slot.target, slot.chosen.data(), n);
    slot.target[n] = '\0';
    // Clearing the target makes each pick land exactly once.
    slot.target = nullptr;
}

}  // namespace app
