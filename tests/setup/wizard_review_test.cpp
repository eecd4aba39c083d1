// The wizard's free-space review in the background: quitting during a long walk of the dump
// never waits for it.
#include "setup/wizard.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace {

std::atomic<bool> g_wizard_gone{false};
std::atomic<bool> g_review_ended{false};
std::atomic<bool> g_saw_wizard_gone{false};

// A walk of a slow drive: it lasts until the wizard is gone (or, should the wizard wait for it,
// until a fallback that keeps a broken build from hanging), and notes which came first.
app::SpaceReview slow_review(const std::string&, const std::string&, const std::string&, bool,
                             const std::atomic<bool>*) {
    for (int i = 0; i < 5000 && !g_wizard_gone; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    g_saw_wizard_gone = g_wizard_gone.load();
    g_review_ended = true;
    return {true, "done"};
}

TEST(WizardReview, GoingAwayDuringTheReviewDoesNotWaitForIt) {
    {
        app::SetupWizard wizard;
        wizard.review = slow_review;
        app::set_path_buffer(wizard.dump_path, "/dump");
        EXPECT_EQ(app::review_frame(wizard), "Checking selected locations and free space...");
        EXPECT_TRUE(app::review_running(wizard));
    }  // as at exit, when the launcher's wizard is destroyed
    g_wizard_gone = true;
    while (!g_review_ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(g_saw_wizard_gone) << "the wizard waited for the whole review before going away";
}

}  // namespace
