#include "ui/script.h"

#include <cstdio>
#include <cstring>

#include "app/text.h"
#include "imgui.h"
#include "settings/key_names.h"
#include "imgui_internal.h"

namespace pcui {

//--------------------------------------------------------------------------------------------------
// [SECTION] Parsing
//--------------------------------------------------------------------------------------------------

namespace {

// The one step a piece describes, or false when the piece does not match.
bool parse_piece(const std::string& piece, ScriptStep& step) {
    const char* text = piece.c_str();
    unsigned long long due = 0;
    char word[16] = {};
    float x = 0, y = 0;
    if (std::sscanf(text, "%llu:%15[a-z]:%f:%f", &due, word, &x, &y) < 2) return false;
    step.due_ms = due;

    char value[512] = {};
    const std::string w = word;
    if (w == "ui" || w == "uiopt" || w == "uiwait" || w == "uiready" || w == "hover") {
        if (std::sscanf(text, "%llu:%*[^:]:%511[^;]", &due, value) < 2) return false;
        step.kind = w == "hover" ? StepKind::hover_target : StepKind::click_target;
        step.optional = w == "uiopt";
        step.try_limit = w == "uiwait" || w == "uiready" ? kWaitStepTryLimit : kStepTryLimit;
        step.needs_enabled = w == "uiready";
        step.text = value;
        return true;
    }
    if (w == "pad") {
        // "none" is not a button: only the names of real controls count.
        if (std::sscanf(text, "%llu:pad:%511[^;]", &due, value) < 2) return false;
        const int control = app::parse_pad_control_name(value);
        if (control <= 0) return false;
        step.kind = StepKind::pad;
        step.pad_control = control;
        step.text = value;
        return true;
    }
    if (w == "text" || w == "shot" || w == "drop") {
        const char* format = w == "text"   ? "%llu:text:%511[^;]"
                             : w == "shot" ? "%llu:shot:%511[^;]"
                                           : "%llu:drop:%511[^;]";
        if (std::sscanf(text, format, &due, value) < 2) return false;
        step.kind = w == "text" ? StepKind::text : w == "shot" ? StepKind::shot : StepKind::drop;
        step.text = value;
        return true;
    }
    static const struct {
        const char* word;
        StepKind kind;
    } point_steps[] = {
        {"resize", StepKind::resize}, {"click", StepKind::click_point}, {"move", StepKind::move},
        {"play", StepKind::play},     {"quit", StepKind::quit},
    };
    for (const auto& p : point_steps) {
        if (w == p.word) {
            step.kind = p.kind;
            step.x = x;
            step.y = y;
            return true;
        }
    }
    return false;
}

}  // namespace

std::vector<ScriptStep> parse_script(const std::string& script) {
    std::vector<ScriptStep> steps;
    for (std::string_view piece : app::split_list(script, ';', "", "")) {
        ScriptStep step;
        if (parse_piece(std::string(piece), step)) steps.push_back(std::move(step));
    }
    return steps;
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Running
//--------------------------------------------------------------------------------------------------

namespace {

// Looks a step's control up; false (and the step rescheduled or dropped) when no click reaches it.
// `may_scroll` is false while an earlier step is still waiting for its control: that step keeps
// the page where it is (two waiting steps asking for controls far apart would otherwise scroll
// the page back and forth, each finding its control in view only every other frame).
bool find_target(ScriptState& state, ScriptStep& step, uint64_t now_ms, bool may_scroll, ScriptTarget& target) {
    auto it = state.targets.find(step.text);
    if (it != state.targets.end() && it->second.clickable && (!step.needs_enabled || it->second.enabled)) {
        target = it->second;
        if (state.pending_scroll == step.text) state.pending_scroll.clear();
        return true;
    }
    // A control in view that is only disabled needs no scrolling: moving the page under it would
    // move every other control a waiting step is about to click.
    if (may_scroll && (it == state.targets.end() || !it->second.clickable)) state.pending_scroll = step.text;
    step.tries++;
    if (step.tries < step.try_limit) {
        step.due_ms = now_ms + kRetryDelayMs;
        return false;
    }
    step.done = true;
    if (!step.optional) std::fprintf(stderr, "[UI] script target missing: %s\n", step.text.c_str());
    return false;
}

void schedule_click(SyntheticClick& click, float x, float y, uint64_t now_ms) {
    click = SyntheticClick{true, false, x, y, now_ms + kClickDownDelayMs, now_ms + kClickUpDelayMs};
}

// Presses and releases what is left of a pending click, so no click is cut short by the next.
void finish_click(SyntheticClick& click, ScriptActions& actions) {
    if (!click.pending) return;
    if (!click.down_sent) actions.left_button(true);
    actions.left_button(false);
    click.pending = false;
}

void release_pad(SyntheticPadPress& pad, ScriptActions& actions) {
    if (pad.control == 0) return;
    actions.pad_control(pad.control, false);
    pad.control = 0;
}

}  // namespace

void run_due_steps(ScriptState& state, uint64_t now_ms, int frames_drawn, ScriptActions& actions) {
    if (state.pad.control != 0 && state.pad.up_ms <= now_ms) release_pad(state.pad, actions);
    bool earlier_waiting = false;
    for (auto& step : state.steps) {
        if (step.done || step.due_ms > now_ms) {
            // A step retried later is still waiting for its control.
            earlier_waiting = earlier_waiting || (!step.done && step.tries > 0);
            continue;
        }
        if (step.kind == StepKind::shot && frames_drawn <= 2) continue;

        float x = step.x, y = step.y;
        if (step.kind == StepKind::click_target || step.kind == StepKind::hover_target) {
            ScriptTarget target;
            if (!find_target(state, step, now_ms, !earlier_waiting, target)) {
                earlier_waiting = earlier_waiting || !step.done;
                continue;
            }
            x = target.x;
            y = target.y;
        }
        switch (step.kind) {
        case StepKind::click_point:
        case StepKind::click_target:
            finish_click(state.click, actions);
            actions.move_pointer(x, y);
            schedule_click(state.click, x, y, now_ms);
            state.click_target = step.kind == StepKind::click_target ? step.text : std::string();
            break;
        case StepKind::hover_target:
        case StepKind::move: actions.move_pointer(x, y); break;
        case StepKind::resize: actions.resize(int(x), int(y)); break;
        case StepKind::shot: actions.request_shot(step.text); break;
        case StepKind::text: actions.type_text(step.text); break;
        case StepKind::drop: actions.drop_file(step.text); break;
        case StepKind::pad:
            release_pad(state.pad, actions);
            actions.pad_control(step.pad_control, true);
            state.pad = SyntheticPadPress{step.pad_control, now_ms + kPadHoldMs};
            break;
        case StepKind::play: actions.finish(1); break;
        case StepKind::quit: actions.finish(0); break;
        }
        step.done = true;
    }
}

uint64_t next_script_due_ms(const ScriptState& state) {
    uint64_t due = UINT64_MAX;
    for (const ScriptStep& step : state.steps) {
        if (!step.done && step.due_ms < due) due = step.due_ms;
    }
    if (state.click.pending) {
        const uint64_t change = state.click.down_sent ? state.click.up_ms : state.click.down_ms;
        if (change < due) due = change;
    }
    if (state.pad.control != 0 && state.pad.up_ms < due) due = state.pad.up_ms;
    return due;
}

void follow_click_target(ScriptState& state, ScriptActions& actions) {
    SyntheticClick& click = state.click;
    if (!click.pending || state.click_target.empty()) return;
    const auto it = state.targets.find(state.click_target);
    if (it == state.targets.end() || !it->second.clickable) return;
    if (it->second.x == click.x && it->second.y == click.y) return;
    click.x = it->second.x;
    click.y = it->second.y;
    actions.move_pointer(click.x, click.y);
}

void advance_click(SyntheticClick& click, uint64_t now_ms, ScriptActions& actions) {
    if (!click.pending) return;
    if (!click.down_sent) {
        if (now_ms < click.down_ms) return;
        click.down_sent = true;
        actions.left_button(true);
        return;
    }
    if (now_ms < click.up_ms) return;
    click.pending = false;
    actions.left_button(false);
}

//--------------------------------------------------------------------------------------------------
// [SECTION] Process-wide state and target registration
//--------------------------------------------------------------------------------------------------

namespace {
ScriptState g_script;
bool g_script_active = false;
}  // namespace

void start_script(std::vector<ScriptStep> steps) {
    g_script = ScriptState{};
    g_script.steps = std::move(steps);
    g_script_active = true;
}

bool script_active() { return g_script_active; }
ScriptState& script_state() { return g_script; }
void clear_script_targets() { g_script.targets.clear(); }

void register_script_target(const std::string& id) {
    if (!g_script_active) return;
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    // The part of the control that takes clicks: a combo or slider without its label.
    const ImVec2 centre = ImGui::GetCurrentContext()->LastItemData.NavRect.GetCenter();
    // A window is hidden while it is first laid out (a popup's first frame): its items are not
    // where they will be shown yet.
    const bool shown = !window->Hidden && !window->RootWindow->Hidden;
    const bool clickable = shown && ImGui::IsItemVisible() && window->InnerClipRect.Contains(centre);
    const bool enabled = !(ImGui::GetCurrentContext()->LastItemData.ItemFlags & ImGuiItemFlags_Disabled);
    g_script.targets[id] = ScriptTarget{centre.x, centre.y, clickable, enabled};
    if (!clickable && id == g_script.pending_scroll) ImGui::SetScrollFromPosY(centre.y - window->Pos.y, 0.5f);
}

}  // namespace pcui
