// script: the launcher's automation script (RECOMP_LAUNCHER_SCRIPT) and the script targets.
//
// A script is a list of timed steps ("500:ui:Back;9000:quit") that click, hover, type, resize,
// take screenshots, press Play or quit. Pages register every control a script may address under a
// stable id right after drawing it (register_script_target); the runner looks those ids up.
// Parsing and running are plain functions over plain data; the window supplies the actions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pcui {

enum class StepKind : int {
    click_point = 0,   // "click"
    click_target = 1,  // "ui", "uiopt", "uiwait", "uiready"
    hover_target = 2,  // "hover"
    resize = 3,        // "resize"
    move = 4,          // "move"
    shot = 5,          // "shot"
    text = 6,          // "text"
    play = 7,          // "play"
    quit = 8,          // "quit"
    drop = 9,          // "drop": a file dropped on the window
    pad = 10,          // "pad": a button of the first virtual test pad pressed and released
};

inline constexpr int kStepTryLimit = 12;        // tries of a step that names a control
inline constexpr int kWaitStepTryLimit = 9000;  // tries of a "uiwait" step
inline constexpr uint64_t kRetryDelayMs = 200;
inline constexpr uint64_t kClickDownDelayMs = 60;
inline constexpr uint64_t kClickUpDelayMs = 160;
inline constexpr uint64_t kPadHoldMs = 120;  // how long a "pad" step holds its button down

struct ScriptStep {
    uint64_t due_ms = 0;  // milliseconds since the loop started
    StepKind kind = StepKind::click_point;
    float x = 0, y = 0;
    std::string text;  // target id, text to type, screenshot path, or pad control name
    int pad_control = 0;  // "pad": the physical control (the [gamepad] value names' number)
    bool done = false;
    int tries = 0;
    bool optional = false;       // "uiopt": dropped silently when the control never shows
    bool needs_enabled = false;  // "uiready": waits, like "uiwait", until the control is also usable
    int try_limit = kStepTryLimit;
};

// Parses a script: pieces separated by ";", each read on its own; pieces that do not match are
// ignored.
std::vector<ScriptStep> parse_script(const std::string& script);

struct ScriptTarget {
    float x = 0, y = 0;      // centre of the control on screen, in window points
    bool clickable = false;  // visible, and its centre inside the visible part of its window
    bool enabled = true;     // not drawn disabled
};

// What running a step does to the window. The frame loop implements it; tests record it.
struct ScriptActions {
    virtual ~ScriptActions() = default;
    virtual void move_pointer(float x, float y) = 0;
    virtual void left_button(bool down) = 0;  // at the pointer's position
    virtual void resize(int width, int height) = 0;
    virtual void type_text(const std::string& text) = 0;
    virtual void request_shot(const std::string& path) = 0;
    virtual void finish(int result) = 0;                             // 1 Play, 0 quit
    virtual void drop_file(const std::string& path) { (void)path; }  // as the window system delivers it
    virtual void pad_control(int control, bool down) = 0;            // of the first virtual test pad
};

// A "pad" step's button, held until its release time.
struct SyntheticPadPress {
    int control = 0;  // 0: none held
    uint64_t up_ms = 0;
};

// A synthetic left click: button down and up at fixed delays after it was scheduled.
struct SyntheticClick {
    bool pending = false;
    bool down_sent = false;
    float x = 0, y = 0;
    uint64_t down_ms = 0, up_ms = 0;
};

// Everything the runner keeps between frames.
struct ScriptState {
    std::vector<ScriptStep> steps;
    std::map<std::string, ScriptTarget> targets;  // controls drawn in the current page frame
    std::string pending_scroll;                   // id asked for that was not clickable
    SyntheticClick click;
    std::string click_target;  // the control the pending click aims at (none for a point)
    SyntheticPadPress pad;
};

// Runs every step that is not done and is due at `now_ms`, in list order. `frames_drawn` holds
// "shot" steps back until more than two frames exist. Missing targets are retried every 200 ms
// until the step's try limit, then dropped with "[UI] script target missing: %s" (unless optional).
// A click that finds an earlier click unfinished completes that one first, where it was aimed.
// A "pad" step holds its button for kPadHoldMs; a later one releases an earlier one first.
void run_due_steps(ScriptState& state, uint64_t now_ms, int frames_drawn, ScriptActions& actions);

// Presses or releases the left button when the pending synthetic click's time has come (one
// change a frame).
void advance_click(SyntheticClick& click, uint64_t now_ms, ScriptActions& actions);

// Keeps the pending click on its control: when the control was drawn elsewhere since the click
// was aimed (the page laid itself out again: a line above it came or went, the scroll limit
// moved), the pointer moves with it, so the button goes down and up on the control and not on
// whatever took its old place. Called before advance_click, after a frame has registered the
// controls.
void follow_click_target(ScriptState& state, ScriptActions& actions);

// When the script next has something to do: the earliest due time of a step not done (a step held
// back for frames is due already) or of the pending click's next button change. UINT64_MAX when
// nothing is left. The frame loop may wait for events until then, never past it.
uint64_t next_script_due_ms(const ScriptState& state);

//--------------------------------------------------------------------------------------------------
// [SECTION] Process-wide script state, used by the frame loop and the pages
//--------------------------------------------------------------------------------------------------

// Turns script targets on (only when RECOMP_LAUNCHER_SCRIPT is set) and installs the steps.
void start_script(std::vector<ScriptStep> steps);
bool script_active();
ScriptState& script_state();

// Forgets the targets of the previous page frame.
void clear_script_targets();

// Records `id` for the control drawn last (its centre and whether a click can reach it). When `id`
// is the pending scroll request and the control is out of view, its window scrolls to centre it.
void register_script_target(const std::string& id);

}  // namespace pcui
