// Rules of the window that need no window: fitting to the display, frame pacing, key positions.
#include <gtest/gtest.h>

#include <SDL3/SDL.h>

#include "ui/frame_pacing.h"
#include "ui/input_events.h"
#include "ui/window_fit.h"

namespace {

using pcui::Borders;
using pcui::Rect;

TEST(WindowFit, FirstSizeIsCentredInTheUsableArea) {
    struct Case {
        Rect usable;
        Borders borders;
        Rect expected;
        int min_w, min_h;
    };
    const Case cases[] = {
        // Large display: 1100 x 720, centred.
        {{0, 0, 1920, 1080}, {}, {410, 180, 1100, 720}, 640, 400},
        // 800 x 600: 784 wide and 600 - 16 high.
        {{0, 0, 800, 600}, {}, {8, 8, 784, 584}, 640, 400},
        // Borders come off the room and are kept inside the area.
        {{0, 0, 800, 600}, {30, 2, 2, 2}, {10, 38, 780, 552}, 640, 400},
        // A small area lowers the minimum width and height.
        {{100, 50, 500, 300}, {}, {108, 58, 484, 284}, 484, 284},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.usable.w);
        const auto fit = pcui::fit_window(c.usable, c.borders, Rect{}, true);
        EXPECT_EQ(fit.window.x, c.expected.x);
        EXPECT_EQ(fit.window.y, c.expected.y);
        EXPECT_EQ(fit.window.w, c.expected.w);
        EXPECT_EQ(fit.window.h, c.expected.h);
        EXPECT_EQ(fit.min_w, c.min_w);
        EXPECT_EQ(fit.min_h, c.min_h);
    }
}

TEST(WindowFit, LaterFitsOnlyShrinkAndKeepThePosition) {
    // A window that fits stays where and as it is.
    auto fit = pcui::fit_window({0, 0, 1920, 1080}, {}, {300, 200, 1400, 700}, false);
    EXPECT_EQ(fit.window.x, 300);
    EXPECT_EQ(fit.window.y, 200);
    EXPECT_EQ(fit.window.w, 1400);
    EXPECT_EQ(fit.window.h, 700);

    // Moved to a smaller display: shrunk, then pulled 8 points inside.
    fit = pcui::fit_window({1920, 0, 1024, 768}, {}, {2500, 500, 1400, 900}, false);
    EXPECT_EQ(fit.window.w, 1008);
    EXPECT_EQ(fit.window.h, 752);
    EXPECT_EQ(fit.window.x, 1920 + 1024 - 8 - 1008);
    EXPECT_EQ(fit.window.y, 8);
}

TEST(WindowFit, TinyAreasKeepEverySizePositive) {
    const auto fit = pcui::fit_window({0, 0, 10, 10}, {5, 5, 5, 5}, {}, true);
    EXPECT_GE(fit.window.w, 1);
    EXPECT_GE(fit.window.h, 1);
    EXPECT_GE(fit.min_w, 1);
    EXPECT_GE(fit.min_h, 1);
    // The left and top edges win over the right and bottom ones.
    EXPECT_EQ(fit.window.x, 13);
    EXPECT_EQ(fit.window.y, 13);
}

TEST(FramePacing, NeverSleepsWhilePresentingWaitsForTheDisplay) {
    auto pacer = pcui::make_frame_pacer(60);
    uint64_t now = 1'000'000'000;
    for (int i = 0; i < 200; ++i) {
        EXPECT_EQ(pcui::frame_done(pacer, now, true), 0u);
        now += 16'600'000 + (i % 3) * 300'000;  // vsync with jitter
    }
    EXPECT_FALSE(pacer.pacing);
}

TEST(FramePacing, HoldsFramesToTheRefreshWhenPresentingDoesNotWait) {
    auto pacer = pcui::make_frame_pacer(0);  // unknown refresh: 60 Hz
    EXPECT_EQ(pacer.period_ns, 1'000'000'000ull / 60);
    uint64_t now = 1'000'000'000;
    uint64_t slept = 0;
    for (int i = 0; i < 100; ++i) {
        slept = pcui::frame_done(pacer, now, true);
        now += slept + 1'000'000;  // a frame costs 1 ms
    }
    EXPECT_TRUE(pacer.pacing);
    EXPECT_EQ(slept, pacer.period_ns - 1'000'000);
    // A slow frame is not followed by a sleep.
    EXPECT_EQ(pcui::frame_done(pacer, now + 40'000'000, true), 0u);
}

TEST(FramePacing, FramesNotPresentedAreHeldToTheDisplaysRefreshRate) {
    auto pacer = pcui::make_frame_pacer(144);
    uint64_t now = 5;
    EXPECT_EQ(pcui::frame_done(pacer, now, false), 0u);  // nothing to measure from yet
    now += 2'000'000;
    EXPECT_EQ(pcui::frame_done(pacer, now, false), 1'000'000'000ull / 144 - 2'000'000);
    EXPECT_FALSE(pacer.pacing);  // only presented frames tell whether vsync works
}

TEST(FramePacing, IdleFramesDoNotTurnPacingOnForPresentedOnes) {
    auto pacer = pcui::make_frame_pacer(60);
    uint64_t now = 1'000'000'000;
    for (int i = 0; i < 100; ++i) {
        const bool presented = i % 10 == 0;       // mostly unchanged frames, now and then a new one
        now += presented ? 16'700'000 : 500'000;  // a present waits for the display
        now += pcui::frame_done(pacer, now, presented);
    }
    EXPECT_FALSE(pacer.pacing);
}

TEST(IdleWait, WaitsOnlyOnceTheScreenHasSettledAndNeverPastTheScriptsNextStep) {
    struct Case {
        const char* what;
        pcui::IdleInputs in;
        uint64_t wait;
    };
    constexpr uint64_t none = UINT64_MAX;
    const Case cases[] = {
        {"settled, nothing due: the longest wait", {10'000, 1'000, 3, false, none}, pcui::kMaxIdleWaitMs},
        {"a frame still changed lately", {10'000, 1'000, 2, false, none}, 0},
        {"something live (a busy activity, a cursor)", {10'000, 1'000, 50, true, none}, 0},
        {"input shortly before", {10'000, 9'600, 50, false, none}, 0},
        {"input just long enough ago", {10'000, 9'500, 50, false, none}, pcui::kMaxIdleWaitMs},
        {"the script's next step comes first", {10'000, 1'000, 50, false, 10'040}, 40},
        {"a script step is due now (or held back)", {10'000, 1'000, 50, false, 10'000}, 0},
        {"a step overdue", {10'000, 1'000, 50, false, 9'000}, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(pcui::idle_wait_ms(c.in), c.wait) << c.what;
}

TEST(IdleWait, LiveFramesRequestLastsOneFrame) {
    pcui::take_live_frames_request();
    EXPECT_FALSE(pcui::take_live_frames_request());
    pcui::request_live_frames();
    EXPECT_TRUE(pcui::take_live_frames_request());
    EXPECT_FALSE(pcui::take_live_frames_request());
}

TEST(KeysByPosition, MapPhysicalKeys) {
    const struct {
        SDL_Scancode scancode;
        ImGuiKey key;
    } cases[] = {
        {SDL_SCANCODE_A, ImGuiKey_A},
        {SDL_SCANCODE_Z, ImGuiKey_Z},
        {SDL_SCANCODE_1, ImGuiKey_1},
        {SDL_SCANCODE_9, ImGuiKey_9},
        {SDL_SCANCODE_0, ImGuiKey_0},
        {SDL_SCANCODE_F1, ImGuiKey_F1},
        {SDL_SCANCODE_F12, ImGuiKey_F12},
        {SDL_SCANCODE_ESCAPE, ImGuiKey_Escape},
        {SDL_SCANCODE_RETURN, ImGuiKey_Enter},
        {SDL_SCANCODE_KP_ENTER, ImGuiKey_KeypadEnter},
        {SDL_SCANCODE_LEFT, ImGuiKey_LeftArrow},
        {SDL_SCANCODE_RGUI, ImGuiKey_RightSuper},
        {SDL_SCANCODE_F13, ImGuiKey_None},
        {SDL_SCANCODE_UNKNOWN, ImGuiKey_None},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.scancode);
        EXPECT_EQ(pcui::ui_key_for_scancode(c.scancode), c.key);
    }
}

TEST(DroppedFiles, OneSlotLaterDropWins) {
    EXPECT_FALSE(pcui::take_dropped_file().has_value());
    pcui::post_dropped_file("/a.zip");
    pcui::post_dropped_file("/b.zip");
    EXPECT_EQ(pcui::take_dropped_file(), "/b.zip");
    EXPECT_FALSE(pcui::take_dropped_file().has_value());
}

}  // namespace

namespace {

// Builds one UI frame without a window and returns its signature.
std::vector<unsigned char> signature_of(const char* text, float x) {
    ImGuiIO& io = ImGui::GetIO();
    io.DisplaySize = ImVec2(400, 300);
    io.DeltaTime = 1.0f / 60;
    ImGui::NewFrame();
    ImGui::SetNextWindowPos(ImVec2(x, 10));
    ImGui::Begin("w");
    ImGui::TextUnformatted(text);
    ImGui::End();
    ImGui::Render();
    std::vector<unsigned char> out;
    pcui::frame_signature(*ImGui::GetDrawData(), out);
    return out;
}

TEST(FrameSignature, EqualOnlyForFramesThatLookTheSame) {
    ImGui::CreateContext();
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasTextures;  // textures stay pending
    signature_of("warm-up", 10);                                           // the first frames create the font texture
    signature_of("warm-up", 10);
    const auto a = signature_of("Ready", 10);
    EXPECT_EQ(signature_of("Ready", 10), a);
    EXPECT_NE(signature_of("Reads", 10), a);
    EXPECT_NE(signature_of("Ready", 11), a);
    EXPECT_EQ(signature_of("Ready", 10), a);
    ImGui::DestroyContext();
}

}  // namespace
