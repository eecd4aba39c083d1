// operation_pages: the progress page while the setup engine runs and the result page after it.
#pragma once

#include <cstdint>
#include <string>

#include "setup/runner.h"
#include "ui/widgets.h"

namespace app {

// One line of the step list: the mark, its colour and the text "%s %s%s".
struct StepLine {
    const char* mark;
    float r, g, b, a;
    std::string text;
};

// The line for step `index` of `run`; `running` tells whether the engine is still running.
StepLine step_line(const SetupRun& run, int index, bool running);

// "%u:%02u": whole minutes, then seconds.
std::string format_elapsed(uint64_t ms);

// The result page's title for an ended run.
const char* result_title(const SetupRun& run);

void draw_step_list(const SetupRun& run);
void draw_progress_page(float width, float height);
void draw_result_page(pcui::frame_request& request, float width, float height);

}  // namespace app
