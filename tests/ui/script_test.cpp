// The automation script: parsing every word and format, and running steps with their retries.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/script.h"

namespace {

using pcui::ScriptStep;
using pcui::StepKind;

TEST(ScriptParse, ReadsEveryWordWithItsFields) {
    const auto steps = pcui::parse_script(
        "500:ui:setup.start;600:uiopt:Dismiss error;700:uiwait:Play;800:hover:Back;900:resize:800:600;"
        "1000:click:12.5:40;1100:move:3:4;1200:shot:/tmp/a b.bmp;1300:text:hello: world;1400:play;9000:quit;"
        "9100:drop:/tmp/my pack.zip;9200:pad:East");
    ASSERT_EQ(steps.size(), 13u);
    struct Expect {
        uint64_t due;
        StepKind kind;
        std::string text;
        float x, y;
        bool optional;
        int limit;
    };
    const Expect expected[] = {
        {500, StepKind::click_target, "setup.start", 0, 0, false, 12},
        {600, StepKind::click_target, "Dismiss error", 0, 0, true, 12},
        {700, StepKind::click_target, "Play", 0, 0, false, 9000},
        {800, StepKind::hover_target, "Back", 0, 0, false, 12},
        {900, StepKind::resize, "", 800, 600, false, 12},
        {1000, StepKind::click_point, "", 12.5f, 40, false, 12},
        {1100, StepKind::move, "", 3, 4, false, 12},
        {1200, StepKind::shot, "/tmp/a b.bmp", 0, 0, false, 12},
        {1300, StepKind::text, "hello: world", 0, 0, false, 12},
        {1400, StepKind::play, "", 0, 0, false, 12},
        {9000, StepKind::quit, "", 0, 0, false, 12},
        {9100, StepKind::drop, "/tmp/my pack.zip", 0, 0, false, 12},
        {9200, StepKind::pad, "East", 0, 0, false, 12},
    };
    for (size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(steps[i].due_ms, expected[i].due);
        EXPECT_EQ(steps[i].kind, expected[i].kind);
        EXPECT_EQ(steps[i].text, expected[i].text);
        EXPECT_FLOAT_EQ(steps[i].x, expected[i].x);
        EXPECT_FLOAT_EQ(steps[i].y, expected[i].y);
        EXPECT_EQ(steps[i].optional, expected[i].optional);
        EXPECT_EQ(steps[i].try_limit, expected[i].limit);
        EXPECT_FALSE(steps[i].done);
        EXPECT_EQ(steps[i].tries, 0);
    }
    EXPECT_EQ(steps[12].pad_control, 2);  // the [gamepad] values' number of "east", in any case
}

TEST(ScriptParse, IgnoresPiecesThatDoNotMatch) {
    const std::vector<std::string> garbage = {
        "",
        "500quit",                // no colon after the time
        "500:abcdefghijklmnopq",  // a word of more than 15 letters
        "abc:quit",               // no time
        "500:Quit",               // upper case is no word
        "500:jump:1:2",           // unknown word
        "500:ui",                 // a control step without its id
        "500:shot",               // a shot without its path
        "500:text",               // nothing to type
        "500:pad",                // no button
        "500:pad:none",           // a binding's "none" is no button to press
        "500:pad:trampoline",     // not a pad control's name
        "\x01\xff:::;;;",
    };
    for (const auto& piece : garbage) {
        SCOPED_TRACE(piece);
        EXPECT_TRUE(pcui::parse_script(piece).empty());
    }
    // Pieces are read on their own: garbage around a good piece leaves the good piece.
    const auto steps = pcui::parse_script("junk;;500quit;700:quit;x");
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(steps[0].kind, StepKind::quit);
}

TEST(ScriptParse, MissingNumbersAreZeroAndLongTextsAreCut) {
    const auto steps = pcui::parse_script("5:resize:640;6:click;7:ui:" + std::string(600, 'x'));
    ASSERT_EQ(steps.size(), 3u);
    EXPECT_FLOAT_EQ(steps[0].x, 640);
    EXPECT_FLOAT_EQ(steps[0].y, 0);
    EXPECT_FLOAT_EQ(steps[1].x, 0);
    EXPECT_EQ(steps[2].text, std::string(511, 'x'));
}

TEST(ScriptParse, TenThousandSteps) {
    std::string script;
    for (int i = 0; i < 10000; ++i) script += std::to_string(i) + ":move:1:2;";
    const auto steps = pcui::parse_script(script);
    ASSERT_EQ(steps.size(), 10000u);
    EXPECT_EQ(steps.back().due_ms, 9999u);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Running
//--------------------------------------------------------------------------------------------------

struct RecordedActions : pcui::ScriptActions {
    std::vector<std::string> log;
    void move_pointer(float x, float y) override { log.push_back("move " + num(x) + " " + num(y)); }
    void left_button(bool down) override { log.push_back(down ? "down" : "up"); }
    void resize(int w, int h) override { log.push_back("resize " + std::to_string(w) + " " + std::to_string(h)); }
    void type_text(const std::string& text) override { log.push_back("text " + text); }
    void request_shot(const std::string& path) override { log.push_back("shot " + path); }
    void finish(int result) override { log.push_back("finish " + std::to_string(result)); }
    void drop_file(const std::string& path) override { log.push_back("drop " + path); }
    void pad_control(int control, bool down) override {
        log.push_back("pad " + std::to_string(control) + (down ? " down" : " up"));
    }
    static std::string num(float v) { return std::to_string(int(v)); }
};

pcui::ScriptState state_for(const std::string& script) {
    pcui::ScriptState state;
    state.steps = pcui::parse_script(script);
    return state;
}

TEST(ScriptRun, ClicksARegisteredControlAndSchedulesTheButton) {
    auto state = state_for("500:ui:setup.start;9000:quit");
    state.targets["setup.start"] = {100, 50, true};
    RecordedActions actions;
    pcui::run_due_steps(state, 499, 5, actions);
    EXPECT_TRUE(actions.log.empty());
    pcui::run_due_steps(state, 500, 5, actions);
    EXPECT_EQ(actions.log, std::vector<std::string>{"move 100 50"});
    EXPECT_TRUE(state.steps[0].done);

    // Button down at +60 ms, up at +160 ms, each once.
    for (uint64_t t : {559, 560, 600, 660, 700}) pcui::advance_click(state.click, t, actions);
    EXPECT_EQ(actions.log, (std::vector<std::string>{"move 100 50", "down", "up"}));

    pcui::run_due_steps(state, 9000, 6, actions);
    EXPECT_EQ(actions.log.back(), "finish 0");
}

// A pad step holds its button for a while so the hub and a frame see it; a second press releases
// the first one before it goes down, and the release is a time the loop wakes for.
TEST(ScriptRun, PadStepsPressThenRelease) {
    auto state = state_for("500:pad:south;550:pad:dpad_down;2000:quit");
    RecordedActions actions;
    pcui::run_due_steps(state, 500, 5, actions);
    EXPECT_EQ(actions.log, std::vector<std::string>{"pad 1 down"});
    EXPECT_EQ(pcui::next_script_due_ms(state), 550u);
    pcui::run_due_steps(state, 550, 5, actions);
    EXPECT_EQ(actions.log, (std::vector<std::string>{"pad 1 down", "pad 1 up", "pad 13 down"}));
    EXPECT_EQ(pcui::next_script_due_ms(state), 550 + pcui::kPadHoldMs);
    pcui::run_due_steps(state, 550 + pcui::kPadHoldMs - 1, 5, actions);
    EXPECT_EQ(actions.log.size(), 3u);
    pcui::run_due_steps(state, 550 + pcui::kPadHoldMs, 5, actions);
    EXPECT_EQ(actions.log.back(), "pad 13 up");
    EXPECT_EQ(pcui::next_script_due_ms(state), 2000u);
}

TEST(ScriptRun, AClickFollowsItsControlWhenThePageMovesIt) {
    // The page lays itself out again between aiming and pressing (a status line above the control
    // goes away): the button goes down and up where the control is now drawn.
    auto state = state_for("500:ui:mod.install;9000:quit");
    state.targets["mod.install"] = {100, 448, true};
    RecordedActions actions;
    pcui::run_due_steps(state, 500, 5, actions);
    state.targets["mod.install"] = {100, 468, true};
    pcui::follow_click_target(state, actions);
    pcui::advance_click(state.click, 560, actions);
    pcui::follow_click_target(state, actions);  // unchanged: no move
    pcui::advance_click(state.click, 660, actions);
    EXPECT_EQ(actions.log, (std::vector<std::string>{"move 100 448", "move 100 468", "down", "up"}));

    // Scrolled out of reach, or a click on a point: the pointer stays.
    auto point = state_for("0:click:5:5");
    point.targets["5"] = {1, 1, true};
    RecordedActions still;
    pcui::run_due_steps(point, 0, 5, still);
    pcui::follow_click_target(point, still);
    state = state_for("0:ui:x");
    state.targets["x"] = {1, 1, true};
    pcui::run_due_steps(state, 0, 5, still);
    state.targets["x"] = {1, 900, false};
    pcui::follow_click_target(state, still);
    EXPECT_EQ(still.log, (std::vector<std::string>{"move 5 5", "move 1 1"}));
}

TEST(ScriptRun, TheEarliestWaitingStepKeepsThePageWhereItScrolledIt) {
    // Two steps wait at once for controls out of view: only the first asks for scrolling, until it
    // has clicked; then the second may.
    auto state = state_for("100:uiready:far.below;200:ui:top.tab");
    RecordedActions actions;
    state.targets["far.below"] = {10, 900, false};
    state.targets["top.tab"] = {10, -50, false};
    pcui::run_due_steps(state, 100, 5, actions);
    EXPECT_EQ(state.pending_scroll, "far.below");
    pcui::run_due_steps(state, 200, 5, actions);
    EXPECT_EQ(state.pending_scroll, "far.below");
    state.targets["far.below"] = {10, 400, true};
    pcui::run_due_steps(state, 300, 5, actions);  // clicks it
    EXPECT_EQ(actions.log, std::vector<std::string>{"move 10 400"});
    pcui::run_due_steps(state, 400, 5, actions);
    EXPECT_EQ(state.pending_scroll, "top.tab");
}

TEST(ScriptRun, AClickIsFinishedBeforeTheNextOneMovesThePointer) {
    // Frames so slow that the second click comes before the first one's button went up.
    auto state = state_for("0:click:1:1;100:click:9:9");
    RecordedActions actions;
    pcui::run_due_steps(state, 0, 5, actions);
    pcui::advance_click(state.click, 70, actions);
    pcui::run_due_steps(state, 100, 5, actions);
    for (uint64_t t : {160, 260}) pcui::advance_click(state.click, t, actions);
    const std::vector<std::string> expected = {"move 1 1", "down", "up", "move 9 9", "down", "up"};
    EXPECT_EQ(actions.log, expected);
}

TEST(ScriptRun, MissingControlsAreRetriedThenDropped) {
    struct Case {
        const char* script;
        int tries;
        bool logged;
    };
    const Case cases[] = {
        {"0:ui:nowhere", 12, true},
        {"0:uiopt:nowhere", 12, false},
        {"0:hover:nowhere", 12, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.script);
        auto state = state_for(c.script);
        state.targets["nowhere"] = {10, 10, false};  // drawn but scrolled out of view
        RecordedActions actions;
        testing::internal::CaptureStderr();
        uint64_t now = 0;
        int runs = 0;
        while (!state.steps[0].done && runs < 100) {
            pcui::run_due_steps(state, now, 5, actions);
            EXPECT_EQ(state.pending_scroll, "nowhere");
            now = state.steps[0].due_ms;  // jump to the retry time
            ++runs;
        }
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(runs, c.tries);
        EXPECT_EQ(now, uint64_t(200 * (c.tries - 1)));
        EXPECT_TRUE(actions.log.empty());
        EXPECT_EQ(err, c.logged ? "[UI] script target missing: nowhere\n" : "");
    }
}

TEST(ScriptRun, WaitStepsKeepTryingUntilTheControlShows) {
    auto state = state_for("0:uiwait:late");
    RecordedActions actions;
    for (int i = 0; i < 100; ++i) pcui::run_due_steps(state, uint64_t(i) * 200, 5, actions);
    EXPECT_FALSE(state.steps[0].done);
    EXPECT_EQ(state.pending_scroll, "late");
    state.targets["late"] = {7, 8, true};
    pcui::run_due_steps(state, 100 * 200, 5, actions);
    EXPECT_TRUE(state.steps[0].done);
    EXPECT_EQ(state.pending_scroll, "");
    EXPECT_EQ(actions.log, std::vector<std::string>{"move 7 8"});
}

TEST(ScriptRun, ReadyStepsWaitUntilTheControlIsUsable) {
    auto state = state_for("0:uiready:busy;0:ui:other");
    state.targets["busy"] = {7, 8, true, false};
    state.targets["other"] = {1, 2, true, false};
    RecordedActions actions;
    pcui::run_due_steps(state, 0, 5, actions);
    EXPECT_FALSE(state.steps[0].done);
    EXPECT_EQ(state.pending_scroll, "");  // in view, only disabled: nothing to scroll to
    EXPECT_EQ(state.steps[0].try_limit, pcui::kWaitStepTryLimit);
    EXPECT_TRUE(state.steps[1].done);  // a plain step clicks a disabled control as it is
    state.targets["busy"].enabled = true;
    pcui::run_due_steps(state, 400, 5, actions);
    EXPECT_TRUE(state.steps[0].done);
    EXPECT_EQ(actions.log, (std::vector<std::string>{"move 1 2", "down", "up", "move 7 8"}));
}

TEST(ScriptRun, ShotsWaitForThreeFrames) {
    auto state = state_for("0:shot:/tmp/x.bmp");
    RecordedActions actions;
    for (int frames = 0; frames <= 2; ++frames) pcui::run_due_steps(state, 10, frames, actions);
    EXPECT_TRUE(actions.log.empty());
    pcui::run_due_steps(state, 10, 3, actions);
    EXPECT_EQ(actions.log, std::vector<std::string>{"shot /tmp/x.bmp"});
}

TEST(ScriptRun, RunsEveryDueStepInOrderAndEachOnce) {
    auto state = state_for("0:resize:640:480;0:move:1:2;0:text:ab;0:drop:/a.zip;0:play;0:click:5:6;99:quit");
    RecordedActions actions;
    pcui::run_due_steps(state, 0, 5, actions);
    pcui::run_due_steps(state, 1, 5, actions);
    const std::vector<std::string> expected = {"resize 640 480", "move 1 2", "text ab",
                                               "drop /a.zip",    "finish 1", "move 5 6"};
    EXPECT_EQ(actions.log, expected);
    EXPECT_TRUE(state.click.pending);
}

TEST(ScriptRun, NextDueTimeIsTheEarliestStepOrButtonChange) {
    pcui::ScriptState state;
    EXPECT_EQ(pcui::next_script_due_ms(state), UINT64_MAX);
    state.steps = pcui::parse_script("900:quit;300:move:1:1;5:shot:/x");
    state.steps[2].done = true;
    EXPECT_EQ(pcui::next_script_due_ms(state), 300u);
    state.click = pcui::SyntheticClick{true, false, 0, 0, 260, 360};
    EXPECT_EQ(pcui::next_script_due_ms(state), 260u);  // the button goes down first
    state.click.down_sent = true;
    EXPECT_EQ(pcui::next_script_due_ms(state), 300u);
    state.steps[1].done = true;
    EXPECT_EQ(pcui::next_script_due_ms(state), 360u);  // then up
    state.click.pending = false;
    EXPECT_EQ(pcui::next_script_due_ms(state), 900u);
}

}  // namespace
